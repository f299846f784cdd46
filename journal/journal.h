#pragma once

#include "journal_aggregate.h"
#include "journal_record.h"
#include "journal_store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orvant {

// Where record() put a result.
enum class RecordPlace {
    Journal, // in the journal
    Spool,   // in the local spool, to be delivered later
    Lost,    // neither could be written (the spool's own file failed too)
};

struct RecordOutcome {
    RecordPlace place = RecordPlace::Lost;
    // Why the journal did not take it; empty when it did.
    QString message;
};

// A row of the results table: the record (without positions) and whether it has reached the
// journal yet.
struct JournalRow {
    JournalRecord record;
    bool delivered = true;
};

struct JournalRows {
    std::vector<JournalRow> rows;
    // False when the role may not read the journal or the journal cannot be reached: rows
    // then hold only this session's records and the spooled ones, and message says so.
    bool complete = true;
    QString message;
};

struct Delivery {
    int delivered = 0;
    int waiting = 0; // still in the spool for this journal
    QString message; // why some could not be delivered
};

// The journal a program writes to, with its spool. Owns its stores; opens them lazily and
// again after a failure, so a server that comes back is used at the next call. No call
// throws. Single-threaded, like the programs.
class Journal {
public:
    // location: a SQLite file or a postgresql:// URI; spoolFile: the local SQLite file that
    // keeps what the journal could not take (usually the default journal file).
    Journal(QString location, QString spoolFile);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &location() const { return m_location; }

    // Delivers what is waiting, then records this result: into the journal, or, when that
    // fails, into the spool. A record without uid gets one.
    RecordOutcome record(const JournalRecord &record) noexcept;
    // Sends the spooled records of this journal, each exactly once, oldest first.
    Delivery deliver() noexcept;
    // The rows the table shows, oldest start first.
    JournalRows rows(const JournalFilter &filter = {}) noexcept;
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

private:
    struct Spool;
    JournalStore *store(Status *status);

    QString m_location;
    QString m_target; // the location as the spool files it
    QString m_spoolFile;
    std::unique_ptr<JournalStore> m_store;
    std::unique_ptr<Spool> m_spool;
    std::vector<JournalRow> m_session;
};

} // namespace orvant
