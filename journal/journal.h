#pragma once

#include "journal/journal_aggregate.h"
#include "journal/journal_location.h"
#include "journal/journal_record.h"
#include "journal/journal_store.h"
#include "journal/local_store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <set>
#include <vector>

namespace orvant {

// Where a result is.
enum class RecordPlace {
    Journal, // in the journal
    Spool,   // in this computer's local store, to be delivered
    Lost,    // neither could be written: it exists only in this program's memory
};

struct RecordOutcome {
    RecordPlace place = RecordPlace::Lost;
    // Why the journal (or the local store) did not take it; empty when it did.
    QString message;
    QString uid;
};

// A row of the results table: the record (without positions) and where it is.
struct JournalRow {
    JournalRecord record;
    bool delivered = true; // in the journal
    enum class State { Delivered, Waiting, Refused, Lost };
    State state = State::Delivered;
    QString note; // Refused: the journal's reason; Lost: why it could not be kept
};

struct JournalRows {
    std::vector<JournalRow> rows;
    // False when the role may not read the journal or the journal cannot be reached: rows
    // then hold only this session's records and the spooled ones, and message says so.
    bool complete = true;
    QString message;
};

// The results table's index: every record of the journal passing a filter as its row id and
// start, in the listing's order, and the rows from elsewhere (waiting in the local store,
// refused, lost in this session; this session's own when the journal cannot be read), those
// the journal holds already left out.
struct JournalIndex {
    struct Stored {
        qint64 row = 0;
        qint64 startMs = 0; // UTC
    };
    std::vector<Stored> stored;
    std::vector<JournalRow> others; // oldest start first
    bool complete = true;           // as JournalRows::complete
    QString message;
};

struct Delivery {
    int delivered = 0; // by this call: what another program delivered meanwhile is not counted
    int waiting = 0;   // still in the local store for this journal
    int setAside = 0;  // refused by the journal for their content, now set aside
    QString journal;   // the journal, as people see it
    QString message;   // why some could not be delivered
};

// The journal a program writes to, with the station's local store. Every result is kept in
// the local store first (on disk, synced) and delivered from there, each exactly once.
// Opens a journal only for the moment of a call and closes it again, so a file replaced
// meanwhile or a server that came back is used at the next call, and no idle connection is
// held. No call throws. Any thread; one object is used by one thread at a time.
class Journal {
public:
    // location: a SQLite file or a postgresql:// URI; spoolFile: the local store (usually the
    // default journal file).
    Journal(QString location, QString spoolFile);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &location() const { return m_location; }
    // The journal as people see it (never a password).
    const QString &displayName() const { return m_address.display; }
    const JournalAddress &address() const { return m_address; }
    const QString &spoolFile() const { return m_local.fileName(); }

    // Keeps the result in the local store only, synced to disk: what a program does before
    // it shows the result. Spool when kept, Lost when the local store failed. A record
    // without uid gets one (outcome.uid).
    // With endsRun, the run's mark of the same uid (markRun) goes in the same transaction.
    RecordOutcome keep(const JournalRecord &record, bool endsRun = false) noexcept;
    // Keeps the result, then delivers what waits for this journal. Journal when this record
    // reached the journal; Spool when it waits in the local store; Lost when the local
    // store failed and the journal did not take it either.
    RecordOutcome record(const JournalRecord &record, bool endsRun = false) noexcept;

    // The run that is on, kept from its start as a mark of its record so far in the local
    // store (synced to disk) for this journal; the record's uid is the uid its result will
    // have. keep(result, true) ends the mark; a mark its program left behind (a crash, a
    // power loss) becomes a record ending "interrupted" at the next recoverInterrupted().
    Status markRun(const JournalRecord &sofar) noexcept;
    // What the run has answered so far; nothing when the mark is gone.
    Status updateRunMark(const JournalRecord &sofar) noexcept;
    Status dropRunMark(const QString &uid) noexcept;
    // Every mark whose program has ended becomes a record kept for its journal, once however
    // many programs do this at once. Returns how many this call kept; -1 when the local
    // store could not be read.
    int recoverInterrupted() noexcept;
    // Sends the waiting records of this journal, each exactly once, oldest first; one the
    // journal refuses for its content is set aside and holds back nothing.
    Delivery deliver() noexcept;
    // deliver() for every journal the local store holds records for, each to its own.
    static std::vector<Delivery> deliverAll(const QString &spoolFile) noexcept;
    // The records set aside for this journal (or, with all, for every journal).
    std::vector<SetAsideRecord> setAside(bool all = false) noexcept;
    // How many records wait for this journal in the local store.
    int waitingCount() noexcept;
    // The rows the table shows, oldest start first.
    JournalRows rows(const JournalFilter &filter = {}) noexcept;
    // The same rows in the same order, each visited as it is read and then let go, for long
    // listings: the journal's as the fields of the database's row (journalRow), the others
    // (waiting in the spool, set aside, lost) as rows (otherRow). Complete and message as
    // rows() has them; a journal that fails after some rows leaves those visited.
    JournalRows visitListing(const JournalFilter &filter,
                             const std::function<void(const ListedFields &)> &journalRow,
                             const std::function<void(const JournalRow &)> &otherRow) noexcept;
    // The records with positions, for the figures of item analysis.
    Status records(const JournalFilter &filter, std::vector<JournalRecord> *out) noexcept;
    // The sums of the statistics over the records passing the filter (records still in the
    // spool are not among them), and what the journal holds for choosing a filter.
    Status aggregate(const JournalFilter &filter, JournalAggregates *out) noexcept;
    Status catalogue(JournalCatalogue *out) noexcept;
    // The journal's records with positions, one at a time (JournalStore::forEach).
    Status forEachRecord(const JournalFilter &filter,
                         const std::function<bool(JournalRecord &&)> &visit) noexcept;
    // The records of this journal waiting in the spool, with positions, oldest first.
    std::vector<JournalRecord> waiting(const JournalFilter &filter) noexcept;
    // Deletes these rows from the journal (and from the spool, when they wait there).
    Status remove(const QStringList &uids) noexcept;
    // The same for rows given by uid or by their row id in the journal, in one statement.
    Status remove(const QStringList &uids, const std::vector<qint64> &rows) noexcept;
    // The index of the table's rows; with visit, each record of the journal (without
    // positions) is also handed to it as it is read, one at a time.
    JournalIndex index(const JournalFilter &filter,
                       const std::function<void(JournalRecord &&)> &visit = {}) noexcept;
    // The journal's records of these row ids (without positions), in any order; a row deleted
    // meanwhile is left out.
    Status rowsById(const std::vector<qint64> &rows, std::vector<JournalRecord> *out) noexcept;

private:
    // Opens the journal for one call; null with *status set when it cannot be opened.
    std::unique_ptr<JournalStore> open(Status *status);
    // The record as the local store keeps it for this journal: sanitized, with a uid.
    KeptRecord keptFor(const JournalRecord &record) const;
    void markSession(const QString &uid, JournalRow::State state);
    // Appends the rows kept on this computer (waiting in the local store, set aside there,
    // lost in this session) whose uid *seen does not hold yet, without their positions.
    void appendLocalRows(std::set<QString> *seen, std::vector<JournalRow> *rows);

    QString m_location;
    JournalAddress m_address;
    LocalStore m_local;
    std::vector<JournalRow> m_session;
};

} // namespace orvant
