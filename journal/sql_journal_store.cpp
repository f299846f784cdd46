/*
 * Keeps run records in an SQL database, a SQLite file or a PostgreSQL server, with one set of
 * methods that branch on m_kind where the two differ. open comes first: it makes the connection
 * the other methods share and ends by bringing the schema in place. Writing is a local transaction
 * on SQLite and one call of a server function on PostgreSQL. Reading joins a fixed column list
 * with the WHERE text and bound values of journalWhere, and rows are decoded by position, so the
 * column list, the INSERT and the decoder must change together. Failed statements become a Status
 * through fail, which classifies and words the error.
 */
#include "journal/sql_journal_store.h"

#include "journal/call_deadline.h"
#include "journal/journal_aggregate.h"
#include "journal/journal_server.h"
#include "journal/journal_sql.h"
#include "journal/postgres_location.h"

#include <libpq-fe.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace orvant {

// Reads the 25-character form with a numeric offset, such as 2024-03-05T09:07:00+03:00, by hand
// and leaves other forms to Qt's ISO parser. The length is tested first, which keeps the fixed
// indexes after it inside the text.
QDateTime parseStoredTime(const QString &text) {
    // Reads n decimal digits from position at. A sign, a space or a letter makes it return false
    // with *value untouched; "07" gives 0, then 0 * 10 + 7 = 7.
    auto digits = [&](qsizetype at, qsizetype n, int *value) {
        int v = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        *value = v;
        return true;
    };
    int y, mo, d, h, mi, se, oh = 0, om = 0;
    if (text.size() == 25 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' &&
        text[13] == u':' && text[16] == u':' && (text[19] == u'+' || text[19] == u'-') &&
        text[22] == u':' && digits(0, 4, &y) && digits(5, 2, &mo) && digits(8, 2, &d) &&
        digits(11, 2, &h) && digits(14, 2, &mi) && digits(17, 2, &se) && digits(20, 2, &oh) &&
        digits(23, 2, &om)) {
        // The sign applies to hours and minutes together: "-03:30" gives -(3 * 3600 + 30 * 60) =
        // -12600 seconds.
        const int offset = (text[19] == u'-' ? -1 : 1) * (oh * 3600 + om * 60);
        const QDateTime t(QDate(y, mo, d), QTime(h, mi, se), Qt::OffsetFromUTC, offset);
        // Digits in the right places can still make no date, such as month 13; such a text goes on
        // to Qt's parser, whose answer is then returned.
        if (t.isValid())
            return t;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

namespace {

// The order is a contract. add binds its values in it, readRecord takes them back by counting, and
// forEach reads started_utc at index 7. A new column has to be added in these places and in the
// INSERT's placeholders.
const char kColumns[] =
    "uid, student, base_name, base_description, base_path, base_sha256, started_at, "
    "started_utc, ended_at, elapsed_seconds, question_count, answered, right_count, "
    "wrong_count, grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, host, "
    "os_user, student_group";
// Read back after the record's own columns.
const char kArrivalColumns[] = "taken_at, received_utc, station_role, client_addr";

} // namespace

QString listedColumns() {
    return QLatin1StringView(kColumns) + u", "_s + QLatin1StringView(kArrivalColumns);
}

// m_display is computed from m_location because location has been moved from by then. That needs
// m_location declared ahead of m_display in the class, since members are initialised in
// declaration order.
SqlJournalStore::SqlJournalStore(Kind kind, QString location)
    : m_kind(kind)
    , m_location(std::move(location))
    , m_display(kind == Kind::PostgreSQL ? parseJournalLocation(m_location).display : m_location) {}

SqlJournalStore::~SqlJournalStore() = default;

QString SqlJournalStore::displayName() const {
    return m_display;
}

// Gives libpq's socket of the open connection, or -1 for SQLite, for a driver handle of another
// type and for a null connection.
int SqlJournalStore::socket() const {
    const QVariant handle = postgres() ? db().driver()->handle() : QVariant();
    // Qt's driver names the handle's type by libpq's struct tag, pg_conn*.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    // The variant holds the pointer itself, so constData() is the address of a pointer: cast to
    // pointer to pointer, then read once.
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

// Finds the handle as socket() does but hands out the connection itself, or nullptr. Qt's driver
// goes on owning it, so a caller must not finish it or keep it beyond the store's connection.
pg_conn *SqlJournalStore::serverConnection() const {
    const QVariant handle = postgres() ? db().driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// Puts the message together as action, journal, cause, so what is passed without a full stop or a
// colon.
Status SqlJournalStore::fail(const QString &what, const QSqlError &error) {
    return Status::failure(codeOf(error), u"%1 %2: %3"_s.arg(what, displayName(), explain(error)));
}

// Sorts an error by whose refusal it was. PostgreSQL gives a five-character SQLSTATE whose first
// two characters are the class: 23505, a duplicate key, starts with 23 and is Rejected. SQLite
// gives a number whose low byte is the primary code: 2067 & 0xff = 19, a constraint, is Rejected
// too. Denied comes from PostgreSQL alone; what fits no list, such as a busy file, is Failed.
Status::Code SqlJournalStore::codeOf(const QSqlError &error) const {
    const QString native = error.nativeErrorCode();
    if (m_kind == Kind::PostgreSQL && native == "42501"_L1)
        return Status::Code::Denied;
    // Refusals of the content: PostgreSQL's data exceptions, integrity violations, limits
    // and the journal function's own checks; SQLite's too big, constraint, mismatch, range.
    const bool rejected = m_kind == Kind::PostgreSQL
                              ? native.startsWith("22"_L1) || native.startsWith("23"_L1) ||
                                    native.startsWith("54"_L1) || native == "P0001"_L1
                              : QList<int>{18, 19, 20, 25}.contains(native.toInt() & 0xff);
    return rejected ? Status::Code::Rejected : Status::Code::Failed;
}

// Words the cause for the user. The listed SQLite codes get a sentence of their own; a denied
// PostgreSQL action keeps the server's text in brackets; the rest shows the database's text, or
// Qt's where that is empty, and a fixed phrase if nothing is left after trimming.
QString SqlJournalStore::explain(const QSqlError &error) const {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (m_kind == Kind::SQLite) {
        // SQLite's primary result codes; see sqlite3.h.
        const int code = error.nativeErrorCode().toInt();
        switch (code & 0xff) {
        case 26: // SQLITE_NOTADB
            return u"это не файл журнала (не база данных SQLite)"_s;
        case 8: // SQLITE_READONLY
            return u"файл доступен только для чтения"_s;
        case 13: // SQLITE_FULL
            return u"на диске нет места"_s;
        case 14: // SQLITE_CANTOPEN
            return u"файл не удаётся открыть (нет папки или прав на неё)"_s;
        case 5: // SQLITE_BUSY
            return u"файл занят другой программой"_s;
        default:
            break;
        }
    } else if (codeOf(error) == Status::Code::Denied) {
        return u"у роли нет прав на это действие (%1)"_s.arg(text.trimmed());
    }
    return text.trimmed().isEmpty() ? u"неизвестная ошибка"_s : text.trimmed();
}

bool SqlJournalStore::begin(QSqlError *error) {
    QSqlDatabase d = db();
    if (m_kind == Kind::SQLite) {
        // Take the write lock at once: a deferred transaction that reads first can fail with
        // "busy" against another writer without waiting.
        QSqlQuery q(d);
        if (!q.exec(u"BEGIN IMMEDIATE"_s)) {
            *error = q.lastError();
            return false;
        }
        return true;
    }
    if (!d.transaction()) {
        *error = d.lastError();
        return false;
    }
    return true;
}

// Ends the transaction begin opened and rolls back itself when that fails, so callers do not roll
// back again. SQLite leaves a transaction open when COMMIT answers busy, and the next BEGIN
// IMMEDIATE on this connection would then be refused. *error is filled before the rollback runs a
// statement of its own.
bool SqlJournalStore::commit(QSqlError *error) {
    QSqlDatabase d = db();
    if (m_kind == Kind::SQLite) {
        QSqlQuery q(d);
        if (!q.exec(u"COMMIT"_s)) {
            *error = q.lastError();
            rollback();
            return false;
        }
        return true;
    }
    if (!d.commit()) {
        *error = d.lastError();
        rollback();
        return false;
    }
    return true;
}

// Reports nothing: it runs on paths that already hold the error to return, and its own outcome
// must not replace that one.
void SqlJournalStore::rollback() {
    QSqlDatabase d = db();
    if (m_kind == Kind::SQLite) {
        QSqlQuery q(d);
        q.exec(u"ROLLBACK"_s);
    } else {
        d.rollback();
    }
}

// The order matters. Qt reads the database name and connect options when it opens, so they are set
// before d.open(); a foreign file is refused before the switch to write-ahead logging would alter
// it; the schema comes last, over a connection that is fully set up.
Status SqlJournalStore::open() {
    QSqlDatabase d;
    JournalAddress address;
    if (m_kind == Kind::SQLite) {
        if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s))
            return Status::failure(
                u"Нет драйвера SQLite для Qt: установите пакет libqt6sql6-sqlite."_s);
        // A missing file is fine, since SQLite creates it on opening; a folder or a device under
        // that name is refused here.
        const QFileInfo info(m_location);
        if (info.exists() && !info.isFile())
            return Status::failure(u"Журнал %1: это не файл."_s.arg(m_location));
        // Keeps the code of the folder's Status, so the caller can still tell the kind of failure
        // although the message is worded anew.
        if (const Status folder = ensureJournalFolder(m_location); !folder)
            return Status::failure(folder.code(), u"Не удалось открыть журнал %1: %2."_s.arg(
                                                      m_location, folder.message()));
        m_connection = std::make_unique<SqlConnection>(u"QSQLITE"_s, "journal");
        d = m_connection->db();
        d.setDatabaseName(m_location);
        // Several programs of one computer may write at once; each waits for the others.
        d.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
    } else {
        if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
            return Status::failure(
                u"Нет драйвера PostgreSQL для Qt: установите пакет libqt6sql6-psql."_s);
        // Qt's driver builds a keyword string of its own and appends the connect options
        // to it, so the URI is never handed over whole: only the keys checked, with the
        // timeouts every connection has.
        address = parsePostgresLocation(m_location);
        if (address.kind != JournalAddress::Kind::PostgreSQL)
            return Status::failure(u"Журнал %1: %2."_s.arg(displayName(), address.error));
        m_connection = std::make_unique<SqlConnection>(u"QPSQL"_s, "journal");
        d = m_connection->db();
        d.setConnectOptions(address.conninfo);
    }
    // Qt's driver runs queries of its own once libpq has connected: the whole opening has a
    // deadline, not only the connection's set-up.
    const CallDeadline opening = m_kind == Kind::PostgreSQL
                                     ? CallDeadline::forNewConnections(address.ports)
                                     : CallDeadline(-1);
    if (!d.open())
        return fail(u"Не удалось открыть журнал"_s, d.lastError());
    if (m_kind == Kind::SQLite) {
        // Before anything is changed in the file, not even its journal mode.
        if (Status foreign = refuseForeignFile(); !foreign) {
            d.close();
            return foreign;
        }
        // As long as the busy timeout would wait.
        if (QSqlError error; !switchToWal(d, 10000, &error))
            return fail(u"Не удалось открыть журнал"_s, error);
        QSqlQuery q(d);
        // SQLite applies foreign keys per connection and by default does not. Without this,
        // deleting a result would leave its result_positions behind, as both remove methods rely
        // on the cascade.
        q.exec(u"PRAGMA foreign_keys=ON"_s);
    }
    return ensureSchema();
}

// Adding the same uid twice is not an error: on SQLite the second call inserts no result and
// returns success, so a caller may repeat an add whose outcome it does not know. On PostgreSQL
// success likewise does not depend on what added reports.
Status SqlJournalStore::add(const JournalRecord &r) {
    QSqlError error;
    if (m_kind == Kind::PostgreSQL) {
        // One call of the journal's function, which checks the whole record and adds it in
        // its own transaction.
        bool added = false;
        QJsonObject object = toJson(r);
        // A version's texts go once per connection; the function keeps the first it gets.
        if (m_textsStored.contains(r.baseSha256))
            object.remove("questions"_L1);
        const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
        if (!callAddResult(db(), json, &added, &error))
            return fail(u"Не удалось записать результат в журнал"_s, error);
        // Noted after the call succeeded, so that a failed one sends the texts again next time. A
        // record with an empty hash is not noted, as it names no version to remember.
        if (!r.baseSha256.isEmpty() && !r.questions.empty())
            m_textsStored.insert(r.baseSha256);
        return Status();
    }
    if (!begin(&error))
        return fail(u"Не удалось записать результат в журнал"_s, error);
    QSqlQuery q(db());
    // No conflict target: naming the uid column would need the right to read it, which a
    // station does not have. The only other unique key is the generated id.
    q.prepare(u"INSERT INTO results (%1, taken_at, received_utc, evaluated) VALUES (?, ?, ?, ?, ?, "
              u"?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO "
              u"NOTHING"_s.arg(QLatin1StringView(kColumns)));
    // The start is stored as text, which readRecord parses, and as UTC milliseconds, by which the
    // listings sort and page. Text with differing offsets would sort wrongly: 09:00+03:00 is 06:00
    // UTC and so earlier than 08:00+01:00, which is 07:00 UTC.
    const QDateTime started = journalTime(r.started);
    const QDateTime ended = journalTime(r.ended);
    // Must follow kColumns and then taken_at, received_utc and evaluated: 24 + 3 = 27 values for
    // 27 placeholders. A record without a valid taken time stores NULL there, made as a typed null
    // variant.
    const QVariantList values = {
        r.uid,
        r.student,
        r.baseName,
        r.baseDescription,
        r.basePath,
        r.baseSha256,
        started.toString(Qt::ISODate),
        started.toMSecsSinceEpoch(),
        ended.toString(Qt::ISODate),
        r.elapsedSeconds,
        r.questionCount,
        r.answered,
        r.right,
        r.wrong,
        r.grade,
        r.exactGrade,
        r.ballSys,
        r.validBall,
        r.verdict,
        r.passed,
        runEndKey(r.ending),
        r.host,
        r.osUser,
        r.group,
        r.taken.isValid() ? QVariant(journalTime(r.taken).toString(Qt::ISODate))
                          : QVariant(QMetaType(QMetaType::QString)),
        QDateTime::currentMSecsSinceEpoch(),
        r.evaluated(),
    };
    // A null QString would reach the database as NULL, so it is bound as an empty text instead. In
    // Qt 6 a variant holding a null QString is not itself null, while the typed null made for
    // taken_at is; the last test tells them apart and lets that NULL through.
    for (const QVariant &v : values)
        q.addBindValue(v.userType() == QMetaType::QString && v.toString().isNull() && !v.isNull()
                           ? QVariant(QString(u""_s))
                           : v);
    if (!q.exec()) {
        error = q.lastError();
        rollback();
        return fail(u"Не удалось записать результат в журнал"_s, error);
    }
    // No row affected means the uid was there already, and its positions came with it in the same
    // transaction; adding them again is skipped. The question texts below are handled either way.
    if (q.numRowsAffected() != 0) {
        QSqlQuery p(db());
        p.prepare(u"INSERT INTO result_positions (result_uid, position, question_index, answer, "
                  u"is_right) VALUES (?, ?, ?, ?, ?)"_s);
        // The statement is prepared once: after an exec, addBindValue starts again at the first
        // placeholder. The index i is the place in the run, while questionIndex names the
        // question.
        for (std::size_t i = 0; i < r.positions.size(); ++i) {
            const JournalPosition &pos = r.positions[i];
            p.addBindValue(r.uid);
            p.addBindValue(static_cast<int>(i));
            p.addBindValue(pos.questionIndex);
            // A negative answer means none was given and is stored as NULL; the readers turn NULL
            // back into -1.
            p.addBindValue(pos.answer >= 0 ? QVariant(pos.answer)
                                           : QVariant(QMetaType(QMetaType::Int)));
            p.addBindValue(pos.right);
            if (!p.exec()) {
                error = p.lastError();
                rollback();
                return fail(u"Не удалось записать результат в журнал"_s, error);
            }
        }
    }
    if (!r.baseSha256.isEmpty() && !r.questions.empty() && !m_textsStored.contains(r.baseSha256)) {
        // Once per version; a text stored already (by this or any station) stays.
        QSqlQuery t(db());
        t.prepare(u"INSERT INTO base_questions (base_sha256, question_index, question, answers, "
                  u"right_answer) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"_s);
        for (const JournalQuestion &question : r.questions) {
            t.addBindValue(r.baseSha256);
            t.addBindValue(question.index);
            t.addBindValue(question.text.isNull() ? u""_s : question.text);
            // The answers share one text column as a compact JSON array, which keeps their order
            // and number whatever characters they contain.
            t.addBindValue(
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(question.answers))
                                      .toJson(QJsonDocument::Compact)));
            t.addBindValue(question.right >= 0 ? QVariant(question.right)
                                               : QVariant(QMetaType(QMetaType::Int)));
            if (!t.exec()) {
                error = t.lastError();
                rollback();
                return fail(u"Не удалось записать результат в журнал"_s, error);
            }
        }
    }
    if (!commit(&error))
        return fail(u"Не удалось записать результат в журнал"_s, error);
    // Not before the commit: noted earlier, a version whose transaction was rolled back would be
    // skipped by the later adds of this connection, and its texts would stay out.
    if (!r.baseSha256.isEmpty() && !r.questions.empty())
        m_textsStored.insert(r.baseSha256);
    return Status();
}

namespace {

// The place of id when it follows the columns of kColumns and kArrivalColumns.
int rowIdColumn() {
    // Columns are one more than commas in each list: 23 + 1 and 3 + 1 make 28, numbered 0 to 27,
    // so the id after them is at 23 + 3 + 2 = 28. Counting commas works as long as no column is an
    // expression with a comma of its own.
    return int(QString::fromLatin1(kColumns).count(u',') +
               QString::fromLatin1(kArrivalColumns).count(u',') + 2);
}

// A list of values as one bound JSON array, so that any number of them is one statement.
QString jsonList(const QStringList &texts) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}
// 7 and 12 give "[7,12]". An empty list gives "[]", which matches no row, so a statement with two
// lists can bind both even if one is empty.
QString jsonList(const std::vector<qint64> &numbers) {
    QString out = u"["_s;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i)
            out += u',';
        out += QString::number(numbers[i]);
    }
    return out + u']';
}

// The record of a row that begins with kColumns and kArrivalColumns; positions aside.
JournalRecord readRecord(const QSqlQuery &q) {
    JournalRecord r;
    int c = 0;
    r.uid = q.value(c++).toString();
    r.student = q.value(c++).toString();
    r.baseName = q.value(c++).toString();
    r.baseDescription = q.value(c++).toString();
    r.basePath = q.value(c++).toString();
    r.baseSha256 = q.value(c++).toString();
    r.started = parseStoredTime(q.value(c++).toString());
    ++c; // started_utc
    r.ended = parseStoredTime(q.value(c++).toString());
    r.elapsedSeconds = q.value(c++).toLongLong();
    r.questionCount = q.value(c++).toInt();
    r.answered = q.value(c++).toInt();
    r.right = q.value(c++).toInt();
    r.wrong = q.value(c++).toInt();
    r.grade = q.value(c++).toDouble();
    r.exactGrade = q.value(c++).toDouble();
    r.ballSys = q.value(c++).toInt();
    r.validBall = q.value(c++).toInt();
    r.verdict = q.value(c++).toString();
    r.passed = q.value(c++).toBool();
    // A key that runEndFromKey does not know is read as AllAnswered, so the record counts as
    // evaluated.
    if (!runEndFromKey(q.value(c++).toString(), &r.ending))
        r.ending = RunEnd::AllAnswered;
    r.host = q.value(c++).toString();
    r.osUser = q.value(c++).toString();
    r.group = q.value(c++).toString();
    // NULL leaves taken as an invalid time, the same state from which add writes NULL.
    if (const QVariant taken = q.value(c++); !taken.isNull())
        r.taken = parseStoredTime(taken.toString());
    const QVariant received = q.value(c++);
    if (!received.isNull())
        r.arrival.received = QDateTime::fromMSecsSinceEpoch(received.toLongLong(), Qt::UTC);
    r.arrival.role = q.value(c++).toString();
    r.arrival.address = q.value(c++).toString();
    return r;
}

} // namespace

// Visits the records in order of start, then id. When visit returns false the walk ends at once
// and still returns success; on a failure the records of earlier pages have been visited already.
// The method opens no transaction around its pages, so a record added meanwhile shows up if it
// sorts after the current place.
Status SqlJournalStore::forEach(const JournalFilter &filter, bool withPositions,
                                const std::function<bool(JournalRecord &&)> &visit) {
    QVariantList binds;
    const QString where = journalWhere(filter, &binds);
    // A page at a time, each after the last one's (start, id), and its positions: nothing
    // but one page is held however long the journal, and no query stays open meanwhile
    // (Qt's PostgreSQL driver cannot run a second one beside an open one).
    constexpr int PageSize = 1000;
    const int idColumn = rowIdColumn();
    const int startColumn = 7; // started_utc
    qint64 lastStart = 0;
    qint64 lastId = 0;
    bool firstPage = true;
    for (;;) {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        // The pair is compared as a whole: after (1000, 5) come (1000, 6) and (1001, 1), but not
        // (1000, 5) again, so records with equal starts are neither repeated nor skipped at a
        // page's edge. The bound is joined with AND and so counts on journalWhere giving a WHERE
        // clause even for an empty filter.
        q.prepare(u"SELECT %1, %2, id FROM results%3%4 ORDER BY started_utc, id LIMIT %5"_s.arg(
            QLatin1StringView(kColumns), QLatin1StringView(kArrivalColumns), where,
            firstPage ? QString() : u" AND (started_utc, id) > (?, ?)"_s,
            QString::number(PageSize)));
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!firstPage) {
            q.addBindValue(lastStart);
            q.addBindValue(lastId);
        }
        if (!q.exec())
            return fail(u"Не удалось прочитать журнал"_s, q.lastError());
        std::vector<JournalRecord> page;
        // The loop below moves lastStart and lastId to this page's end; the positions query needs
        // the old pair as its lower bound and the new one as its upper.
        const qint64 fromStart = lastStart;
        const qint64 fromId = lastId;
        while (q.next()) {
            page.push_back(readRecord(q));
            lastStart = q.value(startColumn).toLongLong();
            lastId = q.value(idColumn).toLongLong();
            page.back().arrival.row = lastId;
        }
        if (q.lastError().isValid())
            return fail(u"Не удалось прочитать журнал"_s, q.lastError());
        q.finish();
        if (withPositions && !page.empty()) {
            // The page's positions in the page's order, by the same bounds: a walk beside
            // the records, no lookup.
            QSqlQuery p(db());
            p.setForwardOnly(true);
            p.prepare(u"SELECT p.result_uid, p.question_index, p.answer, p.is_right FROM results "
                      u"JOIN result_positions p ON p.result_uid = results.uid%1%2 AND "
                      u"(started_utc, id) <= (?, ?) ORDER BY started_utc, id, p.position"_s.arg(
                          where, firstPage ? QString() : u" AND (started_utc, id) > (?, ?)"_s));
            for (const QVariant &v : binds)
                p.addBindValue(v);
            if (!firstPage) {
                p.addBindValue(fromStart);
                p.addBindValue(fromId);
            }
            p.addBindValue(lastStart);
            p.addBindValue(lastId);
            if (!p.exec())
                return fail(u"Не удалось прочитать журнал"_s, p.lastError());
            // Both results are in the same order, so at moves forward only. For a page A, B, C
            // with positions of A, A and C it stays at 0 twice, then steps over B, which has none,
            // to 2.
            std::size_t at = 0;
            while (p.next()) {
                const QString uid = p.value(0).toString();
                while (at < page.size() && page[at].uid != uid)
                    ++at;
                if (at == page.size())
                    break;
                const QVariant answer = p.value(2);
                page[at].positions.push_back({p.value(1).toInt(),
                                              answer.isNull() ? -1 : answer.toInt(),
                                              p.value(3).toBool()});
            }
            if (p.lastError().isValid())
                return fail(u"Не удалось прочитать журнал"_s, p.lastError());
        }
        firstPage = false;
        for (JournalRecord &r : page) {
            if (!visit(std::move(r)))
                return Status();
        }
        // A short page is the last one. With exactly 1000 records the first page is full, so a
        // second query runs, finds nothing and ends here.
        if (int(page.size()) < PageSize)
            return Status();
    }
}

// Reads the whole selection into memory in the order of forEach, with one query for the records
// and one for the positions. *records is replaced at the very end, so a failure leaves the
// caller's list as it was.
Status SqlJournalStore::list(const JournalFilter &filter, bool withPositions,
                             std::vector<JournalRecord> *records) {
    QVariantList binds;
    const QString where = journalWhere(filter, &binds);

    std::vector<JournalRecord> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(u"SELECT %1, %2, id FROM results%3 ORDER BY started_utc, id"_s.arg(
        QLatin1StringView(kColumns), QLatin1StringView(kArrivalColumns), where));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    std::unordered_map<QString, std::size_t> byUid;
    const int idColumn = rowIdColumn();
    while (q.next()) {
        JournalRecord r = readRecord(q);
        r.arrival.row = q.value(idColumn).toLongLong();
        // Remembers the index, not a pointer, because out may move its elements as it grows.
        if (withPositions)
            byUid.emplace(r.uid, out.size());
        out.push_back(std::move(r));
    }
    if (q.lastError().isValid())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());

    if (withPositions && !out.empty()) {
        QSqlQuery p(db());
        p.setForwardOnly(true);
        // Sorted by uid, not by start, so the rows do not follow the order of out; the map finds
        // the record, and p.position keeps the answers of one run in order.
        p.prepare(u"SELECT p.result_uid, p.question_index, p.answer, p.is_right FROM "
                  u"result_positions p JOIN results ON results.uid = p.result_uid%1 ORDER BY "
                  u"p.result_uid, p.position"_s.arg(where));
        for (const QVariant &v : binds)
            p.addBindValue(v);
        if (!p.exec())
            return fail(u"Не удалось прочитать журнал"_s, p.lastError());
        while (p.next()) {
            const auto it = byUid.find(p.value(0).toString());
            // The two queries are separate statements, so a record added between them can have
            // positions here without being in out; these are passed over.
            if (it == byUid.end())
                continue;
            const QVariant answer = p.value(2);
            out[it->second].positions.push_back(
                {p.value(1).toInt(), answer.isNull() ? -1 : answer.toInt(), p.value(3).toBool()});
        }
    }
    *records = std::move(out);
    return Status();
}

// A uid the journal does not hold is passed over, and the call still succeeds.
Status SqlJournalStore::remove(const QStringList &uids) {
    if (uids.isEmpty())
        return Status();
    // One statement for any number of rows, the uids handed over as one JSON array; the
    // positions go with their records (ON DELETE CASCADE).
    const QString list = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(uids)).toJson(QJsonDocument::Compact));
    QSqlQuery q(db());
    q.prepare(m_kind == Kind::SQLite
                  ? u"DELETE FROM results WHERE uid IN (SELECT value FROM json_each(?))"_s
                  : u"DELETE FROM results WHERE uid IN (SELECT jsonb_array_elements_text("
                    u"CAST(? AS jsonb)))"_s);
    q.addBindValue(list);
    if (!q.exec())
        return fail(u"Не удалось удалить записи журнала"_s, q.lastError());
    return Status();
}

// Both forms hold one placeholder, for a JSON array from jsonList, so callers bind the same way
// for either database.
QString SqlJournalStore::uidsIn() const {
    return m_kind == Kind::SQLite
               ? u"uid IN (SELECT value FROM json_each(?))"_s
               : u"uid IN (SELECT jsonb_array_elements_text(CAST(? AS jsonb)))"_s;
}

// PostgreSQL unpacks the array's elements as text, which does not compare with a bigint id, hence
// the inner cast; SQLite's json_each yields numbers as they are.
QString SqlJournalStore::rowsIn() const {
    return m_kind == Kind::SQLite
               ? u"id IN (SELECT value FROM json_each(?))"_s
               : u"id IN (SELECT CAST(jsonb_array_elements_text(CAST(? AS jsonb)) AS bigint))"_s;
}

// Deletes the records named by uid or by row id. One that both lists name goes once and is
// returned once, so *removed tells what was really there. It is appended to, not cleared, and may
// be null.
Status SqlJournalStore::remove(const QStringList &uids, const std::vector<qint64> &rows,
                               QStringList *removed) {
    if (uids.isEmpty() && rows.empty())
        return Status();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(u"DELETE FROM results WHERE %1 OR %2 RETURNING uid"_s.arg(uidsIn(), rowsIn()));
    // Bound in the order the two conditions stand in the statement: uids first, then rows.
    q.addBindValue(jsonList(uids));
    q.addBindValue(jsonList(rows));
    if (!q.exec())
        return fail(u"Не удалось удалить записи журнала"_s, q.lastError());
    while (q.next()) {
        if (removed)
            removed->append(q.value(0).toString());
    }
    return Status();
}

// The light form of a listing: pairs of id and start in the order of forEach, without the records,
// which recordsByRows can then fetch by id. The pair holds the id first although the sort goes by
// start. *rows is replaced once the whole result has been read.
Status SqlJournalStore::listRows(const JournalFilter &filter,
                                 std::vector<std::pair<qint64, qint64>> *rows) {
    QVariantList binds;
    const QString where = journalWhere(filter, &binds);
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(u"SELECT id, started_utc FROM results%1 ORDER BY started_utc, id"_s.arg(where));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    std::vector<std::pair<qint64, qint64>> out;
    while (q.next())
        out.emplace_back(q.value(0).toLongLong(), q.value(1).toLongLong());
    if (q.lastError().isValid())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    *rows = std::move(out);
    return Status();
}

// Gives the records without their positions. There is no ORDER BY, so they need not come in the
// order of rows: match them by arrival.row. An id that is gone is simply missing from the result.
// *records is cleared first and filled as rows arrive, so after a failure it may hold a part.
Status SqlJournalStore::recordsByRows(const std::vector<qint64> &rows,
                                      std::vector<JournalRecord> *records) {
    records->clear();
    if (rows.empty())
        return Status();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(u"SELECT %1, %2, id FROM results WHERE %3"_s.arg(
        QLatin1StringView(kColumns), QLatin1StringView(kArrivalColumns), rowsIn()));
    q.addBindValue(jsonList(rows));
    if (!q.exec())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    const int idColumn = rowIdColumn();
    while (q.next()) {
        records->push_back(readRecord(q));
        records->back().arrival.row = q.value(idColumn).toLongLong();
    }
    if (q.lastError().isValid())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    return Status();
}

// Tells which of these uids the journal holds. *present is emptied before the query, so a failed
// query leaves an empty set: check the Status before taking a uid as absent.
Status SqlJournalStore::presentUids(const QStringList &uids, QSet<QString> *present) {
    present->clear();
    if (uids.isEmpty())
        return Status();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(u"SELECT uid FROM results WHERE %1"_s.arg(uidsIn()));
    q.addBindValue(jsonList(uids));
    if (!q.exec())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    while (q.next())
        present->insert(q.value(0).toString());
    return Status();
}

// The sums are made by sqlAggregate over this connection; here its SQL error is turned into the
// same kind of Status as a failed listing.
Status SqlJournalStore::aggregate(const JournalFilter &filter, JournalAggregates *out) {
    QSqlError error;
    if (!sqlAggregate(db(), filter, out, &error))
        return fail(u"Не удалось прочитать журнал"_s, error);
    return Status();
}

Status SqlJournalStore::catalogue(JournalCatalogue *out) {
    QSqlError error;
    if (!sqlCatalogue(db(), out, &error))
        return fail(u"Не удалось прочитать журнал"_s, error);
    return Status();
}

} // namespace orvant
