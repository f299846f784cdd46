// SqlJournalStore::forEachListed: the results table's columns read on the handle of the
// connection Qt's driver opened (sqlite3, libpq), each row's bytes handed on as they are,
// where Qt's driver would make a QVariant and a QString of every field.

#include "journal/journal_listing.h"
#include "journal/journal_sql.h"
#include "journal/sql_journal_store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QSqlDriver>
#include <QVariant>

#include <charconv>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// The columns' places in listingColumns().
enum Column {
    // Both sqlite3 and libpq count result columns from 0, so the order here has to follow the
    // column list exactly. A column moved in only one of the two places would be read as another
    // field, and nothing here would notice.
    Uid,
    Student,
    BaseName,
    StartedAt,
    Verdict,
    Ending,
    Group,
    TakenAt,
    Role,
    Address,
    Elapsed,
    QuestionCount,
    Right,
    BallSys,
    Grade,
    Received,
    Answered,
    // Not a column: it sizes the array of values that recordOf() takes, so it has to stay last.
    ColumnCount
};

// A row as readRecord() makes it from the values Qt's driver gives: for a row whose bytes
// cannot be handed on (a text that is not UTF-8, a number stored as a text).
JournalRecord recordOf(const QVariant (&v)[ColumnCount]) {
    JournalRecord r;
    r.uid = v[Uid].toString();
    r.student = v[Student].toString();
    r.baseName = v[BaseName].toString();
    r.started = parseStoredTime(v[StartedAt].toString());
    r.verdict = v[Verdict].toString();
    // A key that runEndFromKey() does not accept still gives a usable record, with the ending
    // taken as AllAnswered.
    if (!runEndFromKey(v[Ending].toString(), &r.ending))
        r.ending = RunEnd::AllAnswered;
    r.group = v[Group].toString();
    // A NULL leaves the record's own default in place instead of parsing an empty text as a time.
    if (!v[TakenAt].isNull())
        r.taken = parseStoredTime(v[TakenAt].toString());
    r.arrival.role = v[Role].toString();
    r.arrival.address = v[Address].toString();
    r.elapsedSeconds = v[Elapsed].toLongLong();
    r.questionCount = v[QuestionCount].toInt();
    r.answered = v[Answered].toInt();
    r.right = v[Right].toInt();
    r.ballSys = v[BallSys].toInt();
    r.grade = v[Grade].toDouble();
    if (!v[Received].isNull())
        r.arrival.received = QDateTime::fromMSecsSinceEpoch(v[Received].toLongLong(), Qt::UTC);
    return r;
}

// A column's value as Qt's SQLite driver gives it.
QVariant qtValue(sqlite3_stmt *s, int c) {
    // SQLite types each value, not each column, so the same column can take a different branch
    // from one row to the next.
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(s, c));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, c);
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(s, c)),
                          sqlite3_column_bytes(s, c));
    default:
        // The length comes in bytes and QString wants UTF-16 units: 12 bytes make 6 QChars.
        return QString(static_cast<const QChar *>(sqlite3_column_text16(s, c)),
                       sqlite3_column_bytes16(s, c) / qsizetype(sizeof(QChar)));
    }
}

struct StatementFree {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Reads the error state kept on the connection, so it has to be called before any other call on
// the same handle replaces the message and the code.
QSqlError fileError(sqlite3 *handle) {
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(handle)),
                     QSqlError::StatementError, QString::number(sqlite3_extended_errcode(handle)));
}

// The result may be null, as when libpq could not send the statement; the message then comes from
// the connection, trimmed of its closing newline, and the SQLSTATE stays empty. The connection's
// status decides whether the failure counts as a lost connection or a bad statement.
QSqlError serverError(PGconn *conn, const PGresult *result) {
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QSqlError(
        QString(), QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed(),
        PQstatus(conn) == CONNECTION_OK ? QSqlError::StatementError : QSqlError::ConnectionError,
        QString::fromLatin1(state ? state : ""));
}

// Gives the driver's native handle, or nullptr when there is no driver or its variant holds
// another type. The type name is checked first because the cast below is unchecked: the variant
// stores the pointer itself, so constData() is the address of a Handle pointer.
template <typename Handle> Handle *handleOf(const QSqlDatabase &db, const char *type) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), type) != 0)
        return nullptr;
    return *static_cast<Handle *const *>(handle.constData());
}

} // namespace

// Builds one statement for both databases. journalWhere() fills binds while the text is put
// together, and the values must stand in the order of their placeholders. The id in the ordering
// settles ties between equal start times, so the order of rows is the same on each reading.
Status SqlJournalStore::forEachListed(const JournalFilter &filter,
                                      const std::function<bool(const ListedFields &)> &visit) {
    QVariantList binds;
    const QString sql = u"SELECT "_s + listingColumns() + u" FROM results"_s +
                        journalWhere(filter, &binds) + u" ORDER BY started_utc, id"_s;
    return postgres() ? listedFromServer(sql, binds, visit) : listedFromFile(sql, binds, visit);
}

Status SqlJournalStore::listedFromFile(const QString &sql, const QVariantList &binds,
                                       const std::function<bool(const ListedFields &)> &visit) {
    sqlite3 *handle = handleOf<sqlite3>(db(), "sqlite3*");
    if (!handle)
        return Status::failure(
            u"Не удалось прочитать журнал %1: нет соединения."_s.arg(displayName()));
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        return fail(u"Не удалось прочитать журнал"_s, fileError(handle));
    // Owns the statement from here on, so each return below finalizes it, including the one where
    // the visitor stops early. A failed prepare leaves raw null, so there was nothing to free
    // before this.
    const std::unique_ptr<sqlite3_stmt, StatementFree> statement(raw);
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &v = binds[i];
        // SQLite numbers its parameters from 1. Integers are bound as integers and everything else
        // as text.
        const int bound = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int
                              ? sqlite3_bind_int64(raw, i + 1, v.toLongLong())
                              : [&] {
                                    const QByteArray utf8 = v.toString().toUtf8();
                                    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8
                                    // is gone when this lambda returns, long before the first
                                    // step.
                                    return sqlite3_bind_text(raw, i + 1, utf8.constData(),
                                                             int(utf8.size()), SQLITE_TRANSIENT);
                                }();
        if (bound != SQLITE_OK)
            return fail(u"Не удалось прочитать журнал"_s, fileError(handle));
    }
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        ListedFields f;
        // Turns false when a field cannot be handed on as it is stored; the whole row then goes
        // through recordOf().
        bool plain = true;
        auto text = [&](int c) -> std::string_view {
            const int type = sqlite3_column_type(raw, c);
            if (type == SQLITE_NULL)
                return {};
            if (type != SQLITE_TEXT) {
                plain = false;
                return {};
            }
            // The text is asked for before its length, so that the length is that of the UTF-8
            // form. The view points into SQLite's memory and holds only until the next step or a
            // conversion of the value.
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(raw, c));
            const int n = sqlite3_column_bytes(raw, c);
            if (!QByteArrayView(p, n).isValidUtf8())
                plain = false;
            return {p, std::size_t(n)};
        };
        auto integer = [&](int c) -> qint64 {
            const int type = sqlite3_column_type(raw, c);
            if (type != SQLITE_INTEGER && type != SQLITE_NULL)
                plain = false;
            // A NULL comes out as 0 and keeps the row plain.
            return sqlite3_column_int64(raw, c);
        };
        f.uid = text(Uid);
        f.student = text(Student);
        f.baseName = text(BaseName);
        f.startedAt = text(StartedAt);
        f.verdict = text(Verdict);
        f.ending = text(Ending);
        f.group = text(Group);
        // Kept apart from the text, since a NULL and an empty text both give an empty view.
        f.hasTaken = sqlite3_column_type(raw, TakenAt) != SQLITE_NULL;
        f.takenAt = text(TakenAt);
        f.role = text(Role);
        f.address = text(Address);
        f.elapsedSeconds = integer(Elapsed);
        f.questionCount = int(integer(QuestionCount));
        f.right = int(integer(Right));
        f.ballSys = int(integer(BallSys));
        // A whole number is accepted as well: a grade stored as the integer 5 is read as 5.0.
        if (const int type = sqlite3_column_type(raw, Grade);
            type != SQLITE_FLOAT && type != SQLITE_INTEGER && type != SQLITE_NULL)
            plain = false;
        f.grade = sqlite3_column_double(raw, Grade);
        f.hasReceived = sqlite3_column_type(raw, Received) != SQLITE_NULL;
        f.receivedUtc = integer(Received);
        f.answered = int(integer(Answered));
        // Declared outside the branch because f.record points into it and has to stay valid
        // through the visit.
        std::optional<JournalRecord> record;
        if (!plain) {
            QVariant values[ColumnCount];
            // qtValue() asks for UTF-16, which can convert the stored text and invalidate the
            // views already in f. Once f.record is set, the record is what a visitor should read.
            for (int c = 0; c < ColumnCount; ++c)
                values[c] = qtValue(raw, c);
            record = recordOf(values);
            f.record = &*record;
        }
        if (!visit(f))
            return Status();
    }
    // The loop also ends on an error, and rows visited before it have already been handed on, so a
    // failure does not mean that nothing was seen.
    if (step != SQLITE_DONE)
        return fail(u"Не удалось прочитать журнал"_s, fileError(handle));
    return Status();
}

// Runs the listing through a cursor inside a read-only transaction. The visitor is called while
// that transaction is open, so a statement it sends over the same connection joins it, and a
// failing one aborts it. Views in the fields last only for the visit, as the batch they point into
// is freed before the next fetch.
Status SqlJournalStore::listedFromServer(const QString &sql, const QVariantList &binds,
                                         const std::function<bool(const ListedFields &)> &visit) {
    // The name is compared as a string, and PGconn is a typedef of pg_conn, so both spellings of
    // the one type are tried.
    PGconn *conn = handleOf<PGconn>(db(), "PGconn*");
    if (!conn)
        conn = handleOf<PGconn>(db(), "pg_conn*");
    if (!conn)
        return Status::failure(
            u"Не удалось прочитать журнал %1: нет соединения."_s.arg(displayName()));
    // libpq numbers its parameters.
    QString numbered;
    int n = 0;
    // Turns "a = ? AND b = ?" into "a = $1 AND b = $2". Each question mark is replaced, even
    // inside a quoted text, so the statement may use the character for placeholders only.
    for (const QChar c : sql)
        numbered += c == u'?' ? u'$' + QString::number(++n) : QString(c);
    // Holds the bytes that pointers refers to, so it has to outlive the PQexecParams call. Numbers
    // go as text too, and the server infers the parameter types.
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    for (const QVariant &v : binds)
        values.push_back(v.toString().toUtf8());
    for (const QByteArray &v : values)
        pointers.push_back(v.constData());

    // A cursor read a batch at a time: the rows of a journal of any length take the memory of
    // one batch, and every statement stays within the server's statement timeout.
    auto run = [&](const char *statement) {
        Result r(PQexec(conn, statement));
        return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK
                   ? Status()
                   : fail(u"Не удалось прочитать журнал"_s, serverError(conn, r.get()));
    };
    // A cursor declared without WITH HOLD exists only within a transaction, so this has to come
    // before DECLARE.
    if (Status begun = run("BEGIN READ ONLY"); !begun)
        return begun;
    auto failed = [&](const PGresult *r) {
        // The error is read before the ROLLBACK, which would replace the connection's message. The
        // rollback takes the connection out of the aborted transaction, where further statements
        // would be refused.
        const QSqlError error = serverError(conn, r);
        Result(PQexec(conn, "ROLLBACK"));
        return fail(u"Не удалось прочитать журнал"_s, error);
    };
    const QByteArray declare = "DECLARE orvant_listing NO SCROLL CURSOR FOR " + numbered.toUtf8();
    {
        Result r(PQexecParams(conn, declare.constData(), int(pointers.size()), nullptr,
                              pointers.data(), nullptr, nullptr, 0));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return failed(r.get());
    }
    constexpr int Batch = 20000;
    const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(Batch) + " FROM orvant_listing";
    for (;;) {
        Result r(PQexec(conn, fetch.constData()));
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return failed(r.get());
        const int rows = PQntuples(r.get());
        for (int row = 0; row < rows; ++row) {
            const PGresult *p = r.get();
            auto text = [&](int c) -> std::string_view {
                return {PQgetvalue(p, row, c), std::size_t(PQgetlength(p, row, c))};
            };
            auto null = [&](int c) { return PQgetisnull(p, row, c) != 0; };
            // A NULL arrives as an empty text, on which from_chars leaves v alone, so it reads as
            // 0.
            auto integer = [&](int c) {
                qint64 v = 0;
                const std::string_view t = text(c);
                std::from_chars(t.data(), t.data() + t.size(), v);
                return v;
            };
            ListedFields f;
            f.uid = text(Uid);
            f.student = text(Student);
            f.baseName = text(BaseName);
            f.startedAt = text(StartedAt);
            f.verdict = text(Verdict);
            f.ending = text(Ending);
            f.group = text(Group);
            f.hasTaken = !null(TakenAt);
            f.takenAt = text(TakenAt);
            f.role = text(Role);
            f.address = text(Address);
            f.elapsedSeconds = integer(Elapsed);
            f.questionCount = int(integer(QuestionCount));
            f.right = int(integer(Right));
            f.ballSys = int(integer(BallSys));
            // The server writes a double exactly, in the C locale whatever ours is.
            const std::string_view grade = text(Grade);
            // Set first because from_chars writes nothing for the empty text of a NULL.
            f.grade = 0;
            std::from_chars(grade.data(), grade.data() + grade.size(), f.grade);
            f.hasReceived = !null(Received);
            f.receivedUtc = integer(Received);
            f.answered = int(integer(Answered));
            // Stopping early counts as success; the rollback closes the cursor and loses nothing,
            // since the transaction only reads.
            if (!visit(f)) {
                Result(PQexec(conn, "ROLLBACK"));
                return Status();
            }
        }
        // A short batch is the last one: 45000 rows come as 20000, 20000 and 5000. With exactly
        // 40000 a third, empty fetch ends the loop, and an empty listing takes a single fetch.
        if (rows < Batch)
            break;
    }
    // Closes the cursor with the transaction. A failure here is returned even though each row has
    // been visited.
    return run("COMMIT");
}

} // namespace orvant
