#pragma once

#include "evaluation.h"

#include "journal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QThread;

// The journal record of an evaluation: every figure of it, the base file's path, this
// computer and its user. baseSha256 is left empty; ResultsJournal fills it.
orvant::JournalRecord JournalRecordOf(const Evaluation &evaluation);
// The plain texts of every question of the base, as the journal keeps them per version.
std::vector<orvant::JournalQuestion> JournalQuestionsOf(const orvant::BaseDocument &document);

// The test program's results journal, kept off the window thread: every call only posts the
// work to a thread of its own and returns at once, so a slow or unreachable journal server
// never holds up the student's result window. What came of the work comes back as signals
// on the caller's thread. No widgets.
class ResultsJournal : public QObject {
    Q_OBJECT
public:
    // location: the journal (file or postgresql:// URI); spoolFile: where results wait when
    // the journal cannot take them.
    ResultsJournal(const QString &location, const QString &spoolFile, QObject *parent = nullptr);
    // Waits for the work posted, so that no result is left unwritten at exit.
    ~ResultsJournal() override;

    const QString &location() const { return m_location; }
    const QString &spoolFile() const { return m_spoolFile; }
    // Further results go to this journal; the spool stays where it is.
    void setLocation(const QString &location);

    // Off: the results of this session are kept for the table only and never written.
    bool recording() const { return m_recording; }
    void setRecording(bool on);

    // The station's class or group, recorded with every result that has none.
    const QString &group() const { return m_group; }
    void setGroup(const QString &group) { m_group = group; }

    // A base was opened from fileName: its bytes are hashed now, off the window thread, so
    // that the records of its runs say which version of the test they were.
    void baseOpened(const QString &fileName);
    // Records the evaluation (or, when not recording, keeps it as an unrecorded row).
    void record(const Evaluation &evaluation);
    void record(const orvant::JournalRecord &record);
    // Sends what waits in the spool.
    void deliver();
    // Reads the rows of the table; rowsRead() brings them.
    void readRows();
    // Deletes these rows; removed() says how it went. Unrecorded rows go at once.
    void remove(const QStringList &uids);

    // The results of this session that were not written because recording was off.
    const std::vector<orvant::JournalRow> &unrecorded() const { return m_unrecorded; }

    // Returns once the work posted so far is done and its signals have been delivered.
    void waitForIdle();

signals:
    void recorded(const orvant::RecordOutcome &outcome);
    void delivered(const orvant::Delivery &delivery);
    void rowsRead(const orvant::JournalRows &rows);
    void removed(bool ok, const QString &message);
    // Something the table shows may have changed.
    void changed();

private:
    class Worker;
    template <typename F> void post(F &&work);

    QString m_location;
    QString m_spoolFile;
    bool m_recording = true;
    QString m_group;
    QThread *m_thread;
    Worker *m_worker;
    std::vector<orvant::JournalRow> m_unrecorded;
};
