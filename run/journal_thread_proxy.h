#pragma once

#include "run/evaluation.h"

#include "journal/journal.h"

#include <QNetworkInformation>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QTimer;

namespace orvant {

// The journal record of an evaluation: every figure of it, the base file's path, this
// computer and its user. baseSha256 is left empty; JournalThreadProxy fills it.
orvant::JournalRecord journalRecordOf(const Evaluation &evaluation);
// The plain texts of every question of the base, as the journal keeps them per version.
std::vector<orvant::JournalQuestion> journalQuestionsOf(const orvant::BaseDocument &document);

// The test program's results journal, a proxy of an orvant::Journal that lives on a thread of
// its own. A result is kept in the station's local store (on
// disk, synced) by record() itself, before the caller shows it; everything that may wait
// for a server (delivery, reading the table, clearing) is posted to a thread of its own, so
// a slow or silent journal never holds up a window. What came of the work comes back as
// signals on the caller's thread. While results wait, delivery is tried again by itself:
// every minute and when the network comes back. No widgets.
class JournalThreadProxy : public QObject {
    Q_OBJECT
public:
    // location: the journal (file or postgresql:// URI); spoolFile: the local store.
    JournalThreadProxy(const QString &location, const QString &spoolFile,
                       QObject *parent = nullptr);
    // Waits at most closeWait for the journal's thread (every result is in the local store
    // already); a thread still stuck after that is left to the end of the process.
    ~JournalThreadProxy() override;

    static constexpr int closeWaitMs = 3000;
    // Whether some journal thread was left running at close: the program then ends without
    // running the static destructors that thread might still use.
    static bool leftRunning();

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
    // A base was opened from memory (a test from the journal) under the name source, which
    // baseOpened and the records then take for it: hash and texts are known already.
    void baseOpenedFromMemory(const QString &source, const QString &hash,
                              std::vector<orvant::JournalQuestion> texts);
    // Records the evaluation (or, when not recording, keeps it as an unrecorded row): kept
    // in the local store before this returns, then delivered on the journal's thread.
    void record(const Evaluation &evaluation);
    void record(const orvant::JournalRecord &record);
    // Sends what waits in the spool.
    void deliver();

    // A run began: a mark of it is kept in the local store now (synced), under the uid its
    // record will have, so that a run cut off by a crash or a power loss is on record at the
    // next start. Nothing while not recording.
    void runBegun(const Evaluation &sofar);
    // The run answered another question: its mark follows, on the journal's thread.
    void runProgressed(const Evaluation &sofar);
    // Marks that programs left behind (they ended during a run) become records ending
    // "прервано", each once however many programs start at once; then delivered.
    void recoverInterrupted();
    // The uid of the run on record now by its mark; empty when none.
    const QString &runUid() const { return m_runUid; }
    // Reads the rows of the table; rowsRead() brings them.
    void readRows();
    // Deletes these rows; removed() says how it went. Unrecorded rows go at once.
    void remove(const QStringList &uids);
    // The same for rows given by uid or by their row id in the journal.
    void remove(const QStringList &uids, const std::vector<qint64> &rows);
    // Runs work with the journal on the journal's thread, then done on this object's thread
    // (unless the program is closing by then): for readings of the caller's own.
    void call(std::function<void(orvant::Journal &)> work, std::function<void()> done);

    // The results of this session that were not written because recording was off.
    const std::vector<orvant::JournalRow> &unrecorded() const { return m_unrecorded; }
    // The results of this session that could be saved nowhere, with their positions, for
    // "Сохранить результат в файл…".
    const std::vector<orvant::JournalRecord> &lost() const { return m_lost; }
    // Writes them as a JSON array of records (otbtool journal deliver --file reads it back).
    orvant::Status saveLost(const QString &fileName) const;

    // Where results go and whether they are recorded, in a line for the status bar, and the
    // details for its tooltip.
    QString stateText() const;
    QString stateDetails() const;
    // Records waiting in the local store for this journal, as last counted.
    int waiting() const { return m_waiting; }

    // How often delivery is tried again while records wait (a minute by default).
    void setRetryInterval(int msecs);
    // What the system says of the network: once it can reach anything again, what waits is
    // delivered at once rather than at the next minute. Connected to QNetworkInformation
    // when a backend of it loads.
    void networkChanged(QNetworkInformation::Reachability reachability);

    // Returns once the work posted so far is done and its signals have been delivered.
    void waitForIdle();

signals:
    // What became of a result: delivered (Journal), kept and waiting (Spool), or Lost.
    void recorded(const orvant::RecordOutcome &outcome);
    // stateText() or stateDetails() changed.
    void stateChanged();
    void delivered(const orvant::Delivery &delivery);
    void rowsRead(const orvant::JournalRows &rows);
    void removed(bool ok, const QString &message);
    // Something the table shows may have changed.
    void changed();

private:
    class Worker;
    template <typename F> void post(F &&work);
    void noteOutcome(const orvant::RecordOutcome &outcome, const orvant::JournalRecord &record);
    void noteDelivery(const orvant::Delivery &delivery);

public:
    // One reading of a base file: its hash and its question texts.
    struct BaseVersion {
        QString file;
        QString hash;
        std::vector<orvant::JournalQuestion> texts;
    };

private:
    // The base as the journal's thread read it, or read now when it has not.
    BaseVersion baseVersion(const QString &fileName);
    // The record with its uid, moment, group, base version and texts, as it is kept.
    // A uid, the moment it was taken and the station's group, where the record has none.
    void stamp(orvant::JournalRecord &record) const;
    orvant::JournalRecord completed(const orvant::JournalRecord &record);

    QString m_location;
    QString m_spoolFile;
    bool m_recording = true;
    QString m_group;
    QThread *m_thread;
    Worker *m_worker;
    // Keeps results in the local store on this thread, before they are shown.
    std::unique_ptr<orvant::Journal> m_keeper;
    QTimer *m_retry;
    std::vector<orvant::JournalRow> m_unrecorded;
    std::vector<orvant::JournalRecord> m_lost;
    int m_waiting = 0;
    QString m_problem; // why the last delivery did not happen; empty when it did
    std::shared_ptr<std::atomic<bool>> m_closing;
    std::shared_ptr<std::mutex> m_hashLock;
    std::shared_ptr<BaseVersion> m_version; // under m_hashLock
    BaseVersion m_fromMemory;               // the last base opened from memory
    QString m_runUid;                       // the run whose mark is kept, if any
    QString m_runVersion;                   // its base's SHA-256 and its group
    QString m_runGroup;
};

} // namespace orvant
