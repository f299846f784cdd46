#pragma once

#include "journal/journal_record.h"
#include "journal/postgres_location.h"
#include "rtf/status.h"

#include <QDate>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct pg_conn;

namespace orvant {

// The schema version this program writes; older journals are upgraded on opening, newer
// ones refused.
inline constexpr int JournalSchemaVersion = 6;

// The role that holds the stations' rights on a shared journal; each station's login role
// is a member (so pg_hba.conf can name them all as +orvant_stations).
inline constexpr char StationGroupRole[] = "orvant_stations";

// Which records a listing returns; empty fields do not filter. Dates are days of the local
// time of the computer listing (not of the station's offset), both ends included; every
// listing and every format filters so.
struct JournalFilter {
    QDate since;
    QDate until;
    QString test;         // the base's name, exactly
    QStringList versions; // the bases' SHA-256, any of them
    QString group;        // the group, exactly
    QStringList students; // the students' names, exactly, any of them
    QString uid;          // one record
    // Also the runs that ended without an evaluation (closed, another base, "Сброс",
    // interrupted); without it a selection holds the evaluated runs only.
    bool withUnevaluated = false;

    bool matches(const JournalRecord &record) const;
};

// Whether the record passes the filter (what a store's listing would return).
bool matches(const JournalFilter &filter, const JournalRecord &record);

struct JournalAggregates;
struct JournalCatalogue;
struct ListedFields;

// One journal: a SQLite file or a PostgreSQL database. Every call returns a Status with a
// Russian message for the user; nothing throws. A failure's code tells a refusal of the role's
// rights (Denied, PostgreSQL) and of a record's content (Rejected) from other faults.
class JournalStore {
public:
    enum class Kind { SQLite, PostgreSQL };

    virtual ~JournalStore() = default;
    virtual Kind kind() const = 0;
    // The location as the user may see it (never a password).
    virtual QString displayName() const = 0;
    virtual int schemaVersion() const = 0;

    // Adds the record and its positions in one transaction. A record whose uid the journal
    // already holds is left as it is and counts as added, so a delivery repeated after a
    // failure never makes a second copy.
    virtual Status add(const JournalRecord &record) = 0;
    // The records, oldest start first; positions only when asked for.
    virtual Status list(const JournalFilter &filter, bool withPositions,
                        std::vector<JournalRecord> *records) = 0;
    // The same records, one at a time, to visit, which returns false to stop; nothing but the
    // record at hand is held in memory.
    virtual Status forEach(const JournalFilter &filter, bool withPositions,
                           const std::function<bool(JournalRecord &&)> &visit) = 0;
    // The fields of the results table of the same records, in the same order, each straight
    // from the database's row (for long listings: no record object is made); visit returns
    // false to stop.
    virtual Status forEachListed(const JournalFilter &filter,
                                 const std::function<bool(const ListedFields &)> &visit) = 0;
    // Deletes the records with these uids (and their positions) in one statement.
    virtual Status remove(const QStringList &uids) = 0;
    // Deletes the records with these uids or these row ids in one statement; the uids of
    // the rows deleted by id go into *removed when given.
    virtual Status remove(const QStringList &uids, const std::vector<qint64> &rows,
                          QStringList *removed) = 0;
    // The row id and the start (ms since the epoch, UTC) of every record passing the filter,
    // in the listing's order: what the results table's index is made of.
    virtual Status listRows(const JournalFilter &filter,
                            std::vector<std::pair<qint64, qint64>> *rows) = 0;
    // The records of these row ids (without positions), in any order; a row not there is
    // left out.
    virtual Status recordsByRows(const std::vector<qint64> &rows,
                                 std::vector<JournalRecord> *records) = 0;
    // Which of these uids the journal holds.
    virtual Status presentUids(const QStringList &uids, QSet<QString> *present) = 0;
    // The sums the figures of the records passing the filter are made of, per base
    // version, computed by the database rather than by reading every position.
    virtual Status aggregate(const JournalFilter &filter, JournalAggregates *out) = 0;
    // The tests, versions, groups and students the journal holds, for choosing filters.
    virtual Status catalogue(JournalCatalogue *out) = 0;
    // The socket of a server connection, for CallDeadline; -1 for a file.
    virtual int socket() const { return -1; }
    // A server's libpq connection, for statements Qt's driver cannot bind; null for a file.
    virtual pg_conn *serverConnection() const { return nullptr; }
};

// Opens the journal at location, creating its file and schema when there is none and
// upgrading an older schema in one transaction. Returns null and sets *status on failure.
std::unique_ptr<JournalStore> openJournalStore(const QString &location, Status *status);

} // namespace orvant
