#pragma once

// What the analysis window shows, without widgets: the journal's catalogue for the filters,
// the selection the teacher made, the figures of the selected test and its runs. Reads the
// journal on the calling thread with a connection of its own.

#include "journal/journal.h"
#include "stats/journal_stats.h"

#include <QDate>
#include <QObject>

#include <memory>

namespace orvant {

class AnalysisModel : public QObject {
    Q_OBJECT
public:
    struct Selection {
        QString test;    // a base name; empty: the first test of the journal
        QString version; // a SHA-256; empty: every version of the test, joined by text
        QDate since;     // both ends included; invalid: open
        QDate until;
        QString group;   // exactly; empty: every group
        QString student; // part of the name, in any case; empty: every student

        bool operator==(const Selection &) const = default;
    };

    AnalysisModel(const QString &location, const QString &spoolFile, QObject *parent = nullptr);
    ~AnalysisModel() override;

    QString location() const { return m_location; }
    void setLocation(const QString &location);

    // Reads everything again; false when the journal could not be read (message() says why).
    bool refresh();
    // Reads the catalogue only and, when the journal has changed since the last reading,
    // everything; true when it did.
    bool refreshIfChanged();

    const Selection &selection() const { return m_selection; }
    void setSelection(const Selection &selection);

    const JournalCatalogue &catalogue() const { return m_catalogue; }
    // The versions of the selected test, oldest first.
    std::vector<JournalCatalogue::Version> versionsOfTest() const;
    // The figures of the selection; null when it holds no run.
    const TestStats *stats() const { return m_stats ? &*m_stats : nullptr; }
    // The runs of the selection (without positions), oldest first.
    const std::vector<JournalRecord> &runs() const { return m_runs; }
    // The texts of the selection's versions, by SHA-256.
    const std::map<QString, std::vector<JournalQuestion>> &texts() const { return m_texts; }
    // One run with its positions; false with message() when it cannot be read.
    bool run(const QString &uid, JournalRecord *out);
    // Writes the workbook of the selection (every run with its answers).
    Status saveWorkbook(const QString &fileName);

    // The journal's filter for the selection: the test and version resolved, the students
    // whose names contain what was typed.
    JournalFilter filter() const;
    QString message() const { return m_message; }
    bool isShared() const { return isPostgresLocation(m_location); }

signals:
    // The catalogue, the figures or the runs were read again.
    void changed();

private:
    bool readSelection();

    QString m_location;
    QString m_spoolFile;
    std::unique_ptr<Journal> m_journal;
    Selection m_selection;
    JournalCatalogue m_catalogue;
    QString m_fingerprint;
    std::optional<TestStats> m_stats;
    std::vector<JournalRecord> m_runs;
    std::map<QString, std::vector<JournalQuestion>> m_texts;
    QString m_message;
};

} // namespace orvant
