/*
 * Files test results in a journal, either a SQLite file or a PostgreSQL database, by way of a
 * store on this computer. A result is first put into the local store under the journal's identity;
 * deliver() then sends what waits for that identity and drops each record only when it counts as
 * delivered. m_session holds the rows recorded through this object with their state, which lets
 * listings show them when the journal cannot be read. Reading and removing open a store for the
 * one call and run under a CallDeadline. Exceptions are caught and come back as failures in the
 * result.
 */
#include "journal/journal.h"

#include "journal/call_deadline.h"
#include "journal/postgres_writer.h"
#include "journal/sql_connection.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// The uids of these that a fresh connection finds in the SQLite journal file now at path:
// what counts as delivered there, whatever happened to the file meanwhile.
std::set<QString> presentInFile(const QString &path, const std::vector<QString> &uids) {
    // Opening a path that does not exist would make SQLite create an empty file there, so
    // existence is tested first.
    std::set<QString> present;
    if (uids.empty() || !QFileInfo::exists(path))
        return present;
    // A new connection sees the file that is at the path now, not one that an older connection
    // still holds open after it was replaced.
    SqlConnection connection(u"QSQLITE"_s, "check");
    QSqlDatabase &db = connection.db();
    db.setDatabaseName(path);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    // If the file cannot be opened or a query fails, the uid counts as absent. The record then
    // stays in the local store and is sent again, which is better than dropping it unproven.
    if (db.open()) {
        QSqlQuery q(db);
        q.prepare(u"SELECT count(*) FROM results WHERE uid = ?"_s);
        for (const QString &uid : uids) {
            q.addBindValue(uid);
            if (q.exec() && q.next() && q.value(0).toInt() == 1)
                present.insert(uid);
        }
    }
    return present;
}

// Adds records to the journal over one connection. A PostgreSQL journal of this program's
// schema is written through libpq with the statement prepared once (PostgresWriter); a
// journal of another version, or none yet, goes through the full store, which creates,
// upgrades or refuses it; a file always does.
class Sender {
public:
    // Connects to nothing yet. add() may be called only after open() has returned true, because
    // without a writer it uses m_store unchecked.
    Sender(const QString &location, const JournalAddress &address)
        : m_location(location)
        , m_address(address) {}

    // False with *status when the journal cannot be reached or opened.
    bool open(Status *status) {
        // The writer is tried alone at first. Whether the journal has a schema it can write is
        // found out only by add().
        if (m_address.kind == JournalAddress::Kind::PostgreSQL) {
            m_writer = std::make_unique<PostgresWriter>(m_address);
            if (m_writer->connected())
                return true;
            *status = m_writer->connected();
            m_writer.reset();
            return false;
        }
        return openStore(status);
    }
    // A record the journal refuses for its content fails with Status::Code::Rejected.
    Status add(const JournalRecord &record) {
        Status status;
        if (m_writer) {
            // Any outcome but Foreign is final for this record, whether success or failure. On
            // Foreign the same record goes on to the full store below, so it is not skipped.
            if (m_writer->add(record, &status) != PostgresWriter::Outcome::Foreign)
                return status;
            // The writer goes before the store connects, and later records go straight to the
            // store.
            m_writer.reset();
            if (!openStore(&status))
                return status;
        }
        // Armed anew for each record, so a long queue is not cut as a whole; only a single add
        // that hangs is.
        const CallDeadline deadline(m_store->socket());
        return m_store->add(record);
    }
    bool sqlite() const { return m_address.kind == JournalAddress::Kind::SQLite; }

private:
    bool openStore(Status *status) {
        m_store = openJournalStore(m_location, status);
        return m_store != nullptr;
    }

    QString m_location;
    JournalAddress m_address;
    // At most one of these two is set at a time; m_store takes over from m_writer when the journal
    // is foreign to it.
    std::unique_ptr<PostgresWriter> m_writer;
    std::unique_ptr<JournalStore> m_store;
};

// The identity a location files records under: a refused URI still files them where they
// belong once it is spelt without its password (which is never kept).
JournalAddress addressOf(const QString &location) {
    JournalAddress address = parseJournalLocation(location);
    // The kind and the error stay Invalid even when the spelling without the password parses, so
    // nothing is sent to such a location. Only identity and display are borrowed, and the records
    // wait under the same identity that the proper spelling will have. If that fails too, the
    // identity is "invalid:" and the display text.
    if (address.kind == JournalAddress::Kind::Invalid) {
        const JournalAddress bare = parseJournalLocation(locationWithoutPassword(location));
        address.identity = bare.kind == JournalAddress::Kind::Invalid
                               ? u"invalid:"_s + address.display
                               : bare.identity;
        if (bare.kind != JournalAddress::Kind::Invalid)
            address.display = bare.display;
    }
    return address;
}

} // namespace

// m_address is worked out from m_location, not from the parameter, which has been moved from by
// then. m_location must therefore be initialised first.
Journal::Journal(QString location, QString spoolFile)
    : m_location(std::move(location))
    , m_address(addressOf(m_location))
    , m_local(std::move(spoolFile)) {}

Journal::~Journal() = default;

// Gives the caller a store of its own, or null with the reason in *status. An invalid address is
// turned away here, before its location reaches openJournalStore.
std::unique_ptr<JournalStore> Journal::open(Status *status) {
    if (m_address.kind == JournalAddress::Kind::Invalid) {
        *status = Status::failure(u"Журнал %1: %2."_s.arg(m_address.display, m_address.error));
        return nullptr;
    }
    return openJournalStore(m_location, status);
}

// Changes every session row with this uid, and keeps delivered in step with state. A uid that this
// session did not record changes nothing.
void Journal::markSession(const QString &uid, JournalRow::State state) {
    for (JournalRow &row : m_session) {
        if (row.record.uid == uid) {
            row.state = state;
            row.delivered = state == JournalRow::State::Delivered;
        }
    }
}

// Adds the waiting, then the refused, then the lost records whose uid is not yet in *seen. The
// first one found wins, so a caller that puts the journal's uids into *seen beforehand gets no
// second row for them. A part of the local store that cannot be read is left out without an error.
void Journal::appendLocalRows(std::set<QString> *seen, std::vector<JournalRow> *rows) {
    auto add = [&](JournalRecord r, JournalRow::State state, const QString &note) {
        if (!seen->insert(r.uid).second)
            return;
        r.positions.clear();
        rows->push_back({std::move(r), false, state, note});
    };
    std::vector<KeptRecord> waiting;
    if (m_local.waiting(m_address.identity, &waiting)) {
        for (KeptRecord &k : waiting)
            add(std::move(k.record), JournalRow::State::Waiting, QString());
    }
    std::vector<SetAsideRecord> refused;
    if (m_local.setAsideRecords(m_address.identity, &refused)) {
        for (SetAsideRecord &s : refused)
            add(std::move(s.kept.record), JournalRow::State::Refused, s.reason);
    }
    // Only lost rows are taken from the session: they are in no store, while waiting and refused
    // ones were read from the local store above.
    for (const JournalRow &row : m_session) {
        if (row.state == JournalRow::State::Lost)
            add(row.record, JournalRow::State::Lost, row.note);
    }
}

// Brings a record into the form in which it is stored. Without a uid it gets a new one at each
// call, so marks and the final record of one run meet only if the caller supplies the same uid
// each time.
KeptRecord Journal::keptFor(const JournalRecord &given) const {
    JournalRecord r = sanitizedRecord(given);
    if (r.uid.isEmpty())
        r.uid = newRecordUid();
    r.started = journalTime(r.started);
    r.ended = journalTime(r.ended);
    const QString location =
        m_address.kind == JournalAddress::Kind::Invalid ? m_address.display : m_location;
    // The third field is the location that deliverAll() parses later, and it must lead back to the
    // same identity. PostgreSQL and invalid addresses keep the display text, SQLite keeps the
    // identity.
    return {r, m_address.identity,
            m_address.kind == JournalAddress::Kind::PostgreSQL ? m_address.display
            : m_address.kind == JournalAddress::Kind::SQLite   ? m_address.identity
                                                               : location};
}

// Stores the run so far together with this process as its owner, which is what
// recoverInterrupted() later goes by.
Status Journal::markRun(const JournalRecord &sofar) noexcept {
    try {
        return m_local.putRunMark(keptFor(sofar), thisProcessOwner());
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

// Passes on only the record; the journal and the owner stay as markRun() gave them.
Status Journal::updateRunMark(const JournalRecord &sofar) noexcept {
    try {
        return m_local.updateRunMark(keptFor(sofar).record);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

Status Journal::dropRunMark(const QString &uid) noexcept {
    try {
        return m_local.dropRunMark(uid);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

// Returns how many runs were recovered, 0 when there is no local store, and -1 on failure.
// processOwnerAlive is handed over so that a run whose program is still going can be told from an
// abandoned one.
int Journal::recoverInterrupted() noexcept {
    try {
        int recovered = 0;
        if (!m_local.exists())
            return 0;
        if (!m_local.recoverRunMarks(&processOwnerAlive, &recovered))
            return -1;
        return recovered;
    } catch (...) {
        return -1;
    }
}

// Touches only the local store and never the journal, so it does not wait for a network. The
// outcome is Spool or Lost.
RecordOutcome Journal::keep(const JournalRecord &given, bool endsRun) noexcept {
    RecordOutcome outcome;
    try {
        const KeptRecord kept0 = keptFor(given);
        const JournalRecord &r = kept0.record;
        // Set before the store is tried, so that record() can still send the result under this uid
        // when storing fails.
        outcome.uid = r.uid;
        const Status kept = m_local.put(kept0, endsRun);
        JournalRow row;
        row.record = r;
        // The session row is only for listings; the full record, positions included, is what went
        // into the local store.
        row.record.positions.clear();
        row.delivered = false;
        if (kept) {
            row.state = JournalRow::State::Waiting;
            outcome.place = RecordPlace::Spool;
        } else {
            row.state = JournalRow::State::Lost;
            row.note = kept.message();
            outcome.place = RecordPlace::Lost;
            outcome.message =
                u"Результат не удалось сохранить на этом компьютере: %1."_s.arg(kept.message());
        }
        m_session.push_back(std::move(row));
    } catch (...) {
        outcome.place = RecordPlace::Lost;
        outcome.message = u"Внутренняя ошибка журнала: результат не сохранён."_s;
    }
    return outcome;
}

// Stores first and delivers second, so a result survives a journal that is down. Only if the local
// store fails is the journal tried directly.
RecordOutcome Journal::record(const JournalRecord &given, bool endsRun) noexcept {
    RecordOutcome outcome = keep(given, endsRun);
    try {
        if (outcome.place == RecordPlace::Spool) {
            // Sends everything that waits for this journal, not just the new record, so older
            // results go out along with it.
            const Delivery d = deliver();
            // deliver() reports only totals. What became of this one record is read from the state
            // it left in the session row.
            const bool waits =
                std::any_of(m_session.begin(), m_session.end(), [&](const auto &row) {
                    return row.record.uid == outcome.uid &&
                           row.state != JournalRow::State::Delivered;
                });
            if (!waits) {
                outcome.place = RecordPlace::Journal;
                return outcome;
            }
            const bool refused =
                std::any_of(m_session.begin(), m_session.end(), [&](const auto &row) {
                    return row.record.uid == outcome.uid && row.state == JournalRow::State::Refused;
                });
            // The place stays Spool in both cases. A refused record needs a person to act, while a
            // waiting one goes out by itself with a later delivery, hence the two texts.
            outcome.message =
                (d.message.isEmpty() ? QString() : d.message + u' ') +
                (refused ? u"Журнал не принял результат; он отложен в %1 для учителя (otbtool "
                           u"journal deliver)."_s.arg(m_local.fileName())
                         : u"Результат сохранён в %1 и будет передан в журнал, когда тот станет "
                           u"доступен."_s.arg(m_local.fileName()));
            return outcome;
        }
        // The local store failed: the journal itself may still take it.
        JournalRecord r = sanitizedRecord(given);
        // The record is prepared again from the original, but under the uid that keep() gave it,
        // so that markSession() finds its row.
        r.uid = outcome.uid;
        r.started = journalTime(r.started);
        r.ended = journalTime(r.ended);
        Status status;
        bool sqlite = false;
        if (m_address.kind == JournalAddress::Kind::Invalid) {
            status = Status::failure(u"Журнал %1: %2."_s.arg(m_address.display, m_address.error));
        } else {
            Sender sender(m_location, m_address);
            if (sender.open(&status))
                status = sender.add(r);
            sqlite = sender.sqlite();
        }
        // The sender is closed by now, so for a file the check reads what really is at the path.
        // For PostgreSQL the successful status is enough.
        if (status && (!sqlite || presentInFile(m_address.identity, {r.uid}).count(r.uid))) {
            markSession(r.uid, JournalRow::State::Delivered);
            outcome.place = RecordPlace::Journal;
            outcome.message.clear();
            return outcome;
        }
        // section() takes what follows the first ": " of the message from keep(), that is, the
        // local store's own reason without its introduction. The journal's reason comes after it.
        outcome.message = u"Результат не сохранён ни в журнале, ни на этом компьютере. "_s +
                          outcome.message.section(u": "_s, 1) + u' ' + status.message();
    } catch (...) {
        outcome.message = u"Внутренняя ошибка журнала."_s;
    }
    return outcome;
}

// Sends the records waiting for this journal in four steps: read them, add them to the journal,
// confirm them if it is a file, and drop the confirmed ones locally. A failure between adding and
// dropping leaves a record waiting, never lost, and it is sent again under the same uid.
Delivery Journal::deliver() noexcept {
    Delivery d;
    d.journal = m_address.display;
    try {
        std::vector<KeptRecord> waiting;
        if (Status s = m_local.waiting(m_address.identity, &waiting); !s) {
            d.message = s.message();
            return d;
        }
        if (waiting.empty())
            return d;
        Status status;
        std::vector<QString> added;
        // Stays true until the journal is open, so an invalid address or a failed open skips the
        // sending and puts its reason in d.message.
        bool stopped = true;
        // Optional so that it can be closed by hand before the file is checked.
        std::optional<Sender> sender;
        if (m_address.kind == JournalAddress::Kind::Invalid) {
            status = Status::failure(u"Журнал %1: %2."_s.arg(m_address.display, m_address.error));
        } else {
            sender.emplace(m_location, m_address);
            stopped = !sender->open(&status);
        }
        if (!stopped) {
            for (const KeptRecord &k : waiting) {
                // Records kept by older versions may hold what a journal refuses.
                status = sender->add(sanitizedRecord(k.record));
                if (status) {
                    added.push_back(k.record.uid);
                    continue;
                }
                // The refusal is about this record's content, so the others may still pass. If it
                // cannot be set aside it goes on waiting, and is neither counted nor marked as
                // refused.
                if (status.code() == Status::Code::Rejected) {
                    if (m_local.setAside(k, status.message())) {
                        ++d.setAside;
                        markSession(k.record.uid, JournalRow::State::Refused);
                    }
                    continue;
                }
                // Other failures concern the journal itself, so the rest is not tried. With five
                // waiting and the third failing, two are in added and three go on waiting.
                stopped = true;
                break;
            }
        }
        const bool sqlite = sender && sender->sqlite();
        // Closes the connection before presentInFile() opens its own.
        sender.reset();
        if (stopped)
            d.message = status.message();
        // A file journal counts what a fresh look finds in the file at its path.
        std::set<QString> present;
        if (sqlite)
            present = presentInFile(m_address.identity, added);
        for (const QString &uid : added) {
            if (sqlite && !present.count(uid))
                continue;
            // Stays false if the record was no longer there, for instance because another program
            // had delivered it. It is then marked as delivered here but not counted.
            bool removed = false;
            if (Status s = m_local.drop(uid, &removed); !s) {
                // Delivered; the next attempt finds it in the journal and adds nothing.
                d.message = s.message();
                // The confirmed records not yet dropped stay in the local store and keep their
                // state until the next attempt.
                break;
            }
            if (removed)
                ++d.delivered;
            markSession(uid, JournalRow::State::Delivered);
        }
        if (sqlite && present.size() < added.size() && d.message.isEmpty())
            d.message = u"Журнал %1: записанное не читается обратно (файл заменён или удалён); "
                        u"записи будут переданы снова."_s.arg(m_address.display);
        // Counted afresh, since records may have been added or dropped by other programs
        // meanwhile.
        d.waiting = waitingCount();
    } catch (...) {
        d.message = u"внутренняя ошибка при передаче записей"_s;
    }
    return d;
}

// Gives 0 also when the local store cannot be read, so 0 does not prove that nothing waits.
int Journal::waitingCount() noexcept {
    std::vector<std::pair<QString, int>> counts;
    if (!m_local.waitingCounts(&counts))
        return 0;
    for (const auto &[target, count] : counts) {
        if (target == m_address.identity)
            return count;
    }
    return 0;
}

// Delivers the local store's records to the journals they were kept for, with one Delivery for
// each journal.
std::vector<Delivery> Journal::deliverAll(const QString &spoolFile) noexcept {
    std::vector<Delivery> result;
    try {
        LocalStore local(spoolFile);
        std::vector<KeptRecord> waiting;
        if (Status s = local.waiting(QString(), &waiting); !s) {
            Delivery d;
            d.message = s.message();
            result.push_back(d);
            return result;
        }
        std::vector<std::pair<QString, QString>> targets; // identity, location
        // The first record of an identity supplies the location for all of them. Records for A, B,
        // A give two deliveries, A and then B.
        for (const KeptRecord &k : waiting) {
            if (std::none_of(targets.begin(), targets.end(),
                             [&](const auto &t) { return t.first == k.target; }))
                targets.emplace_back(k.target, k.location);
        }
        for (const auto &[identity, location] : targets) {
            Journal journal(location, spoolFile);
            // deliver() looks for records under the identity of its own address. If the stored
            // location now parses to another one, it would not find these records, so they are
            // reported as waiting instead.
            if (journal.m_address.identity != identity) {
                Delivery d;
                d.journal = location;
                d.waiting =
                    int(std::count_if(waiting.begin(), waiting.end(),
                                      [&](const KeptRecord &k) { return k.target == identity; }));
                d.message = u"Журнал %1: адрес не удаётся разобрать, записи ждут."_s.arg(location);
                result.push_back(d);
                continue;
            }
            result.push_back(journal.deliver());
        }
    } catch (...) {
        // Deliveries finished before the exception stay in the result, followed by this one.
        Delivery d;
        d.message = u"внутренняя ошибка при передаче записей"_s;
        result.push_back(d);
    }
    return result;
}

// With all set, not limited to this journal's identity. After an exception the list is empty, not
// partial.
std::vector<SetAsideRecord> Journal::setAside(bool all) noexcept {
    std::vector<SetAsideRecord> out;
    try {
        m_local.setAsideRecords(all ? QString() : m_address.identity, &out);
    } catch (...) {
        out.clear();
    }
    return out;
}

// Joins the journal's rows with those kept on this computer, in order of start. If the journal
// cannot be read, complete is false and message says why, but the local rows still come.
JournalRows Journal::rows(const JournalFilter &filter) noexcept {
    JournalRows result;
    try {
        Status status;
        std::vector<JournalRecord> records;
        std::unique_ptr<JournalStore> store = open(&status);
        if (store) {
            const CallDeadline deadline(store->socket(), JournalListingMs);
            status = store->list(filter, false, &records);
        }
        // Worked out before the store is released, because a Denied status counts only if the
        // journal was opened at all.
        const bool denied = store && status.code() == Status::Code::Denied;
        store.reset();
        if (status) {
            for (JournalRecord &r : records)
                result.rows.push_back({std::move(r), true, JournalRow::State::Delivered, {}});
        } else {
            result.complete = false;
            result.message =
                denied ? u"Роль журнала не может читать записи: показаны только результаты "
                         u"этого сеанса."_s
                       : status.message() + u" Показаны только результаты этого сеанса."_s;
            // Only delivered rows are needed from the session here; waiting, refused and lost ones
            // come from appendLocalRows() below.
            for (const JournalRow &row : m_session) {
                if (row.state == JournalRow::State::Delivered)
                    result.rows.push_back(row);
            }
        }
        // The journal lists in order already; only rows from elsewhere need sorting in.
        bool sorted = result.complete;
        // Starts with the uids already listed, so a record that is both in the journal and still
        // in the local store appears once, as the journal's row.
        std::set<QString> shown;
        for (const JournalRow &row : result.rows)
            shown.insert(row.record.uid);
        const std::size_t journalRows = result.rows.size();
        appendLocalRows(&shown, &result.rows);
        if (result.rows.size() != journalRows)
            sorted = false;
        if (!sorted)
            std::stable_sort(result.rows.begin(), result.rows.end(),
                             [](const JournalRow &a, const JournalRow &b) {
                                 return a.record.started < b.record.started;
                             });
        // The store applied the filter to its own rows only; local and session rows are filtered
        // here.
        std::erase_if(result.rows,
                      [&](const JournalRow &row) { return !matches(filter, row.record); });
    } catch (...) {
        result.complete = false;
        result.message = u"Внутренняя ошибка журнала."_s;
    }
    return result;
}

// Reads the journal alone: results still waiting here are not included. Use waiting() for those.
Status Journal::records(const JournalFilter &filter, std::vector<JournalRecord> *out) noexcept {
    try {
        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        if (!store)
            return status;
        // Declared after the store and so destroyed before it: the deadline is disarmed while the
        // socket is still open. The other way round it could shut down a reused descriptor. The
        // methods below rely on the same order.
        const CallDeadline deadline(store->socket(), JournalListingMs);
        return store->list(filter, true, out);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

// Like records(), but hands the records over one at a time instead of collecting them. The
// deadline runs on during visit, so slow work there uses up the same two minutes.
Status Journal::forEachRecord(const JournalFilter &filter,
                              const std::function<bool(JournalRecord &&)> &visit) noexcept {
    try {
        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        if (!store)
            return status;
        const CallDeadline deadline(store->socket(), JournalListingMs);
        return store->forEach(filter, true, visit);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

// Asks only the local store and needs no journal. An unreadable store gives an empty list, the
// same as nothing waiting.
std::vector<JournalRecord> Journal::waiting(const JournalFilter &filter) noexcept {
    std::vector<JournalRecord> out;
    try {
        std::vector<KeptRecord> kept;
        if (m_local.waiting(m_address.identity, &kept)) {
            for (KeptRecord &k : kept) {
                if (matches(filter, k.record))
                    out.push_back(std::move(k.record));
            }
        }
        std::stable_sort(
            out.begin(), out.end(),
            [](const JournalRecord &a, const JournalRecord &b) { return a.started < b.started; });
    } catch (...) {
        out.clear();
    }
    return out;
}

// The figures cover what is in the journal; records still waiting locally are not counted.
Status Journal::aggregate(const JournalFilter &filter, JournalAggregates *out) noexcept {
    try {
        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        if (!store)
            return status;
        const CallDeadline deadline(store->socket(), JournalListingMs);
        return store->aggregate(filter, out);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

Status Journal::catalogue(JournalCatalogue *out) noexcept {
    try {
        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        if (!store)
            return status;
        // Has the ordinary 15 second limit, not the 120 seconds of the listings.
        const CallDeadline deadline(store->socket());
        return store->catalogue(out);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

Status Journal::remove(const QStringList &uids) noexcept {
    return remove(uids, {});
}

// Gives a light view for long journals: stored has just a row number and a start time for each
// journal record, while others has full rows for what the journal does not show. With visit, the
// records are also passed on as they are read.
JournalIndex Journal::index(const JournalFilter &filter,
                            const std::function<void(JournalRecord &&)> &visit) noexcept {
    JournalIndex result;
    try {
        // What is kept here first, so that the journal's connection is held only for its
        // own reading.
        std::vector<JournalRow> others;
        std::set<QString> seen;
        appendLocalRows(&seen, &others);

        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        QSet<QString> present;
        if (store) {
            const CallDeadline deadline(store->socket(), JournalListingMs);
            if (visit) {
                status = store->forEach(filter, false, [&](JournalRecord &&r) {
                    // Must come before the move below, which may leave r without its values.
                    result.stored.push_back({r.arrival.row, r.started.toMSecsSinceEpoch()});
                    visit(std::move(r));
                    return true;
                });
            } else {
                std::vector<std::pair<qint64, qint64>> rows;
                status = store->listRows(filter, &rows);
                result.stored.reserve(rows.size());
                for (const auto &[row, start] : rows)
                    result.stored.push_back({row, start});
            }
            // Delivered meanwhile by another program: the journal's row shows it.
            if (status && !others.empty()) {
                QStringList uids;
                for (const JournalRow &row : others)
                    uids << row.record.uid;
                // If this question fails, nothing is taken as present. A record may then show
                // twice, but none is hidden.
                if (!store->presentUids(uids, &present))
                    present.clear();
            }
        }
        const bool denied = store && status.code() == Status::Code::Denied;
        store.reset();
        // A reading that broke off halfway is discarded whole, although visit may already have
        // been given some of its records.
        if (!status) {
            result.stored.clear();
            result.complete = false;
            result.message =
                denied ? u"Роль журнала не может читать записи: показаны только результаты "
                         u"этого сеанса."_s
                       : status.message() + u" Показаны только результаты этого сеанса."_s;
            std::set<QString> delivered;
            // Skips uids already among the local rows and repeats within the session, so each
            // result appears once.
            for (const JournalRow &row : m_session) {
                if (row.state == JournalRow::State::Delivered &&
                    delivered.insert(row.record.uid).second && !seen.count(row.record.uid)) {
                    JournalRow r = row;
                    r.record.positions.clear();
                    result.others.push_back(std::move(r));
                }
            }
        }
        for (JournalRow &row : others) {
            if (!present.contains(row.record.uid))
                result.others.push_back(std::move(row));
        }
        std::stable_sort(result.others.begin(), result.others.end(),
                         [](const JournalRow &a, const JournalRow &b) {
                             return a.record.started < b.record.started;
                         });
        std::erase_if(result.others,
                      [&](const JournalRow &row) { return !matches(filter, row.record); });
    } catch (...) {
        result.stored.clear();
        result.complete = false;
        result.message = u"Внутренняя ошибка журнала."_s;
    }
    return result;
}

// Fetches full records by the row numbers that index() returned in stored.
Status Journal::rowsById(const std::vector<qint64> &rows,
                         std::vector<JournalRecord> *out) noexcept {
    try {
        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        if (!store)
            return status;
        const CallDeadline deadline(store->socket(), JournalListingMs);
        return store->recordsByRows(rows, out);
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

// Removes records by uid, by row number or both, first from the journal and then from this
// computer. If the journal refuses, nothing here is touched.
Status Journal::remove(const QStringList &given, const std::vector<qint64> &rows) noexcept {
    try {
        Status status;
        std::unique_ptr<JournalStore> store = open(&status);
        if (!store)
            return status;
        // The store gets this list to write to, so that records named only by row can be cleared
        // locally by uid as well.
        QStringList uids = given;
        {
            const CallDeadline deadline(store->socket());
            status = store->remove(given, rows, &uids);
        }
        if (!status) {
            // Only the text is replaced; the code stays Denied so that callers can still tell this
            // case apart.
            if (status.code() == Status::Code::Denied)
                return Status::failure(
                    Status::Code::Denied,
                    u"Удалять записи журнала может только роль учителя; ничего не удалено."_s);
            return status;
        }
        store.reset();
        // Without this, a copy still waiting here would be delivered later and bring the removed
        // record back.
        m_local.forget(uids);
        const QSet<QString> removed(uids.begin(), uids.end());
        // Otherwise rows() and index() would show the removed results again whenever the journal
        // cannot be read.
        std::erase_if(m_session,
                      [&](const JournalRow &row) { return removed.contains(row.record.uid); });
        return Status();
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

} // namespace orvant
