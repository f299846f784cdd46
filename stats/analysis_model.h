#pragma once

// What the analysis window shows, without widgets: the journal's catalogue for the filters,
// the selection the teacher made, the figures of the selected test and its runs. The journal
// is read on a thread of the model's own, never on the caller's: a slow or silent journal
// never holds up a window. Requests made while one is read are joined into one that follows
// it, and what was read for a selection the teacher has changed meanwhile is dropped.

#include "journal/journal.h"
#include "stats/journal_stats.h"

#include <QDate>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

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
        // Also the runs that ended without an evaluation (JournalFilter::withUnevaluated).
        bool withUnevaluated = false;

        bool operator==(const Selection &) const = default;
    };

    AnalysisModel(const QString &location, const QString &spoolFile, QObject *parent = nullptr);
    // Waits at most closeWaitMs for a reading under way; one still stuck after that is left to
    // the end of the process (it touches nothing of this object).
    ~AnalysisModel() override;
    static constexpr int closeWaitMs = 3000;

    QString location() const { return m_location; }
    // Reads everything again from that journal.
    void setLocation(const QString &location);

    // Asks for everything to be read again; changed() brings it.
    void refresh();
    // Asks for the catalogue and, when the journal has changed since the last reading, for
    // everything. Nothing while a reading is under way: a timer's looks never pile up.
    void refreshIfChanged();
    // Whether something asked for is still being read or written.
    bool loading() const { return m_busy; }

    const Selection &selection() const { return m_selection; }
    // The figures of the new selection are asked for; changed() brings them.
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
    // Asks for one run with its positions; runRead() brings it.
    void requestRun(const QString &uid);
    // Writes the workbook of the selection (every run with its answers); workbookSaved() says
    // how it went.
    void saveWorkbook(const QString &fileName);

    // The journal's filter for the selection: the test and version resolved, the students
    // whose names contain what was typed.
    JournalFilter filter() const { return filterFor(m_selection, m_catalogue); }
    static JournalFilter filterFor(const Selection &selection, const JournalCatalogue &catalogue);
    QString message() const { return m_message; }
    bool isShared() const { return isPostgresLocation(m_location); }

    // Called on the reading thread before each reading (tests hold a reading there).
    void setBeforeReading(std::function<void()> hook);

signals:
    // The catalogue, the figures or the runs were read again.
    void changed();
    void loadingChanged(bool loading);
    // The run asked for: ok false with the reason in message.
    void runRead(const QString &uid, bool ok, const orvant::JournalRecord &record,
                 const QString &message);
    void workbookSaved(bool ok, const QString &message);

public:
    // What one reading asks for and what it brought; used between the two threads.
    enum class Ask { None, Selection, IfChanged, Everything };
    struct Reading {
        bool unchanged = false; // IfChanged: the journal is as it was
        bool catalogueRead = false;
        bool catalogueFailed = false;
        JournalCatalogue catalogue;
        QString fingerprint;
        std::optional<TestStats> stats;
        std::vector<JournalRecord> runs;
        std::map<QString, std::vector<JournalQuestion>> texts;
        QString message;
    };

private:
    class Worker;
    // Posts the work to the reading thread; done() is then called on this thread.
    void ask(Ask what);
    void startReading(Ask what);
    void take(Ask what, quint64 epoch, Reading reading);
    void jobStarted();
    void jobDone();
    template <typename Work, typename Done> void post(Work work, Done done);

    QString m_location;
    QString m_spoolFile;
    QThread *m_thread;
    Worker *m_worker;
    std::shared_ptr<std::atomic<bool>> m_closing;
    Selection m_selection;
    JournalCatalogue m_catalogue;
    QString m_fingerprint;
    std::optional<TestStats> m_stats;
    std::vector<JournalRecord> m_runs;
    std::map<QString, std::vector<JournalQuestion>> m_texts;
    QString m_message;
    // Bumped whenever the selection or the journal changes: a reading of an older epoch is
    // stale.
    quint64 m_epoch = 0;
    bool m_reading = false;    // a reading of the figures is under way
    Ask m_pending = Ask::None; // what was asked meanwhile, read once that one is done
    int m_jobs = 0;            // readings, runs and workbooks under way
    bool m_busy = false;
};

} // namespace orvant
