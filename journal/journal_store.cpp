#include "journal_store.h"

#include "call_deadline.h"
#include "journal_location.h"

#include "journal_aggregate.h"
#include "journal_server.h"
#include "journal_sql.h"
#include "published_bases.h"
#include <libpq-fe.h>

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace orvant {

bool JournalFilter::matches(const JournalRecord &r) const {
    if (!test.isEmpty() && r.baseName != test)
        return false;
    if (!since.isValid() && !until.isValid())
        return true;
    // The same bounds as the store's query: the instant of the start against this
    // computer's local midnights.
    const qint64 start = r.started.toMSecsSinceEpoch();
    return (!since.isValid() || start >= since.startOfDay().toMSecsSinceEpoch()) &&
           (!until.isValid() || start < until.addDays(1).startOfDay().toMSecsSinceEpoch());
}

bool isPostgresLocation(const QString &location) {
    return location.startsWith("postgresql://"_L1) || location.startsWith("postgres://"_L1);
}

namespace {

QString newConnectionName() {
    static QAtomicInt counter;
    return u"orvant-journal-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

// The URI as libpq keywords, with only the query keys we check and the timeouts every
// connection has (journal_location.cpp). Qt's driver builds a keyword string of its own and
// appends the connect options to it, so the URI is never handed over whole.
bool uriToConninfo(const QString &uri, QString *conninfo, QString *error) {
    const JournalAddress address = parseJournalLocation(uri);
    if (address.kind != JournalAddress::Kind::PostgreSQL) {
        *error = address.error;
        return false;
    }
    *conninfo = address.conninfo;
    return true;
}

QString displayUri(const QString &uri) {
    return parseJournalLocation(uri).display;
}

// "yyyy-MM-ddTHH:mm:ss+HH:MM" as the journal writes it, without the general ISO parser,
// which would take most of the time of a long listing; anything else goes to that parser.
QDateTime parseStoredTime(const QString &text) {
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
        const int offset = (text[19] == u'-' ? -1 : 1) * (oh * 3600 + om * 60);
        const QDateTime t(QDate(y, mo, d), QTime(h, mi, se), Qt::OffsetFromUTC, offset);
        if (t.isValid())
            return t;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

struct Dialect {
    const char *idColumn;
    const char *boolType;
    bool postgres;
};
const Dialect kSqlite{"id INTEGER PRIMARY KEY AUTOINCREMENT", "INTEGER", false};
const Dialect kPostgres{"id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY", "BOOLEAN", true};

// The steps from version v to v + 1, in order; a new journal runs them all. schema: the
// quoted name of the PostgreSQL schema the tables are in.
QStringList upgradeStep(int from, const Dialect &d, const QString &schema) {
    switch (from) {
    case 0:
        return {
            u"CREATE TABLE journal_schema (version INTEGER NOT NULL)"_s,
            u"INSERT INTO journal_schema (version) VALUES (0)"_s,
            uR"(CREATE TABLE results (
  %1,
  uid TEXT NOT NULL UNIQUE,
  student TEXT NOT NULL,
  base_name TEXT NOT NULL,
  base_description TEXT NOT NULL,
  base_path TEXT NOT NULL,
  base_sha256 TEXT NOT NULL,
  started_at TEXT NOT NULL,
  started_utc BIGINT NOT NULL,
  ended_at TEXT NOT NULL,
  elapsed_seconds BIGINT NOT NULL,
  question_count INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  right_count INTEGER NOT NULL,
  wrong_count INTEGER NOT NULL,
  grade DOUBLE PRECISION NOT NULL,
  exact_grade DOUBLE PRECISION NOT NULL,
  ball_sys INTEGER NOT NULL,
  valid_ball INTEGER NOT NULL,
  verdict TEXT NOT NULL,
  passed %2 NOT NULL,
  ending TEXT NOT NULL,
  host TEXT NOT NULL,
  os_user TEXT NOT NULL))"_s.arg(QLatin1StringView(d.idColumn), QLatin1StringView(d.boolType)),
            uR"(CREATE TABLE result_positions (
  result_uid TEXT NOT NULL REFERENCES results (uid) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  question_index INTEGER NOT NULL,
  answer INTEGER,
  is_right %1 NOT NULL,
  PRIMARY KEY (result_uid, position)))"_s.arg(QLatin1StringView(d.boolType)),
        };
    case 1:
        // Listing in start order and the per-question figures read by these.
        return {
            u"CREATE INDEX results_started ON results (started_utc, id)"_s,
            u"CREATE INDEX results_base_name ON results (base_name)"_s,
            u"CREATE INDEX result_positions_question ON result_positions (question_index)"_s,
        };
    case 2:
        // The station's group with every result, and the texts of each base version, so
        // that figures name their questions and follow them by text across versions.
        return {
            u"ALTER TABLE results ADD COLUMN student_group TEXT NOT NULL DEFAULT ''"_s,
            uR"(CREATE TABLE base_questions (
  base_sha256 TEXT NOT NULL,
  question_index INTEGER NOT NULL,
  question TEXT NOT NULL,
  answers TEXT NOT NULL,
  right_answer INTEGER,
  PRIMARY KEY (base_sha256, question_index)))"_s,
            u"CREATE INDEX results_version ON results (base_sha256)"_s,
        };
    case 3: {
        // What the journal notes on arrival: the role and address a record came from (a
        // shared journal's only), and the journal's own clock, in milliseconds since the
        // epoch; records from before carry none. Stations of a shared journal write through
        // one checking function only.
        QStringList steps{
            u"ALTER TABLE results ADD COLUMN station_role TEXT NOT NULL DEFAULT ''"_s,
            u"ALTER TABLE results ADD COLUMN client_addr TEXT NOT NULL DEFAULT ''"_s,
            u"ALTER TABLE results ADD COLUMN received_utc BIGINT"_s,
            u"ALTER TABLE results ADD COLUMN taken_at TEXT"_s,
        };
        if (d.postgres)
            steps << addResultFunctionStatements(schema);
        return steps;
    }
    case 4:
        // Tests handed out through a shared journal; a file has none.
        return d.postgres ? publishedBasesSchemaStatements(schema) : QStringList();
    }
    return {};
}

const char kColumns[] =
    "uid, student, base_name, base_description, base_path, base_sha256, started_at, "
    "started_utc, ended_at, elapsed_seconds, question_count, answered, right_count, "
    "wrong_count, grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, host, "
    "os_user, student_group";
// Read back after the record's own columns.
const char kArrivalColumns[] = "taken_at, received_utc, station_role, client_addr";

// The tables a journal's SQLite file may hold: ours, SQLite's own, and the local store's
// that shares the default file.
bool ownSqliteTable(const QString &name) {
    static const QStringList own{u"journal_schema"_s, u"results"_s, u"result_positions"_s,
                                 u"spool"_s, u"spool_refused"_s};
    return own.contains(name) || name.startsWith("sqlite_"_L1);
}

class SqlJournalStore final : public JournalStore {
public:
    SqlJournalStore(Kind kind, QString location)
        : m_kind(kind)
        , m_location(std::move(location))
        , m_connection(newConnectionName()) {}

    ~SqlJournalStore() override {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }

    Status open();

    Kind kind() const override { return m_kind; }
    QString displayName() const override {
        return m_kind == Kind::PostgreSQL ? displayUri(m_location) : m_location;
    }
    int schemaVersion() const override { return m_version; }
    bool denied() const override { return m_denied; }
    bool refused() const override { return m_refused; }
    int socket() const override {
        const QVariant handle = m_kind == Kind::PostgreSQL ? db().driver()->handle() : QVariant();
        // Qt's driver names the handle's type by libpq's struct tag, pg_conn*.
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                                  qstrcmp(handle.typeName(), "pg_conn*") != 0))
            return -1;
        PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
        return connection ? PQsocket(connection) : -1;
    }
    pg_conn *serverConnection() const override {
        const QVariant handle = m_kind == Kind::PostgreSQL ? db().driver()->handle() : QVariant();
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                                  qstrcmp(handle.typeName(), "pg_conn*") != 0))
            return nullptr;
        return *static_cast<PGconn *const *>(handle.constData());
    }

    Status add(const JournalRecord &record) override;
    Status list(const JournalFilter &filter, bool withPositions,
                std::vector<JournalRecord> *records) override;
    Status forEach(const JournalFilter &filter, bool withPositions,
                   const std::function<bool(JournalRecord &&)> &visit) override;
    Status remove(const QStringList &uids) override;
    Status aggregate(const JournalFilter &filter, JournalAggregates *out) override;
    Status catalogue(JournalCatalogue *out) override;

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    const Dialect &dialect() const { return m_kind == Kind::SQLite ? kSqlite : kPostgres; }

    // A driver error as a sentence for the user, remembering whether it was a refusal.
    QString explain(const QSqlError &error);
    Status fail(const QString &what, const QSqlError &error) {
        return Status::failure(u"%1 %2: %3"_s.arg(what, displayName(), explain(error)));
    }

    bool begin(QSqlError *error);
    bool commit(QSqlError *error);
    void rollback();
    // Reads the stored version into *version (0: no schema yet).
    bool readVersion(int *version, QSqlError *error);
    Status ensureSchema();
    // A SQLite file without our schema that holds tables of another program is not ours to
    // add tables to.
    Status refuseForeignFile();

    Kind m_kind;
    QString m_location;
    QString m_connection;
    QString m_schema; // PostgreSQL: the quoted name of the schema of our tables
    int m_version = 0;
    bool m_denied = false;
    bool m_refused = false;
    // The versions whose texts this connection has stored already.
    QSet<QString> m_textsStored;
};

QString SqlJournalStore::explain(const QSqlError &error) {
    const QString native = error.nativeErrorCode();
    m_denied = m_kind == Kind::PostgreSQL && native == "42501"_L1;
    // Refusals of the content: PostgreSQL's data exceptions, integrity violations, limits
    // and the journal function's own checks; SQLite's too big, constraint, mismatch, range.
    if (m_kind == Kind::PostgreSQL)
        m_refused = native.startsWith("22"_L1) || native.startsWith("23"_L1) ||
                    native.startsWith("54"_L1) || native == "P0001"_L1;
    else
        m_refused = QList<int>{18, 19, 20, 25}.contains(native.toInt() & 0xff);
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (m_kind == Kind::SQLite) {
        // SQLite's primary result codes; see sqlite3.h.
        const int code = native.toInt();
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
    } else if (m_denied) {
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

void SqlJournalStore::rollback() {
    QSqlDatabase d = db();
    if (m_kind == Kind::SQLite) {
        QSqlQuery q(d);
        q.exec(u"ROLLBACK"_s);
    } else {
        d.rollback();
    }
}

Status SqlJournalStore::open() {
    QSqlDatabase d;
    if (m_kind == Kind::SQLite) {
        if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s))
            return Status::failure(
                u"Нет драйвера SQLite для Qt: установите пакет libqt6sql6-sqlite."_s);
        const QFileInfo info(m_location);
        if (info.exists() && !info.isFile())
            return Status::failure(u"Журнал %1: это не файл."_s.arg(m_location));
        if (QString why; !ensureJournalFolder(m_location, &why))
            return Status::failure(u"Не удалось открыть журнал %1: %2."_s.arg(m_location, why));
        d = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
        d.setDatabaseName(m_location);
        // Several programs of one computer may write at once; each waits for the others.
        d.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
    } else {
        if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
            return Status::failure(
                u"Нет драйвера PostgreSQL для Qt: установите пакет libqt6sql6-psql."_s);
        QString conninfo;
        QString error;
        if (!uriToConninfo(m_location, &conninfo, &error))
            return Status::failure(u"Журнал %1: %2."_s.arg(displayName(), error));
        d = QSqlDatabase::addDatabase(u"QPSQL"_s, m_connection);
        d.setConnectOptions(conninfo);
    }
    // Qt's driver runs queries of its own once libpq has connected: the whole opening has a
    // deadline, not only the connection's set-up.
    const CallDeadline opening =
        m_kind == Kind::PostgreSQL
            ? CallDeadline::forNewConnections(parseJournalLocation(m_location).ports)
            : CallDeadline(-1);
    if (!d.open())
        return fail(u"Не удалось открыть журнал"_s, d.lastError());
    if (m_kind == Kind::SQLite) {
        // Before anything is changed in the file, not even its journal mode.
        if (Status foreign = refuseForeignFile(); !foreign) {
            d.close();
            return foreign;
        }
        QSqlQuery q(d);
        // Readers never wait for a writer, and a crash never leaves half a record. Switching
        // a new file to WAL does not wait for a program that is creating it meanwhile, so a
        // busy answer is tried again for as long as the busy timeout would wait.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (q.exec(u"PRAGMA journal_mode=WAL"_s))
                break;
            const bool busy = (q.lastError().nativeErrorCode().toInt() & 0xff) == 5;
            if (!busy || waited.elapsed() > 10000)
                return fail(u"Не удалось открыть журнал"_s, q.lastError());
            QThread::msleep(20);
        }
        q.exec(u"PRAGMA foreign_keys=ON"_s);
    }
    return ensureSchema();
}

bool SqlJournalStore::readVersion(int *version, QSqlError *error) {
    QSqlQuery q(db());
    const QString exists =
        m_kind == Kind::SQLite
            ? u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'journal_schema'"_s
            : u"SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'journal_schema' "
              u"AND schemaname = current_schema()"_s;
    if (!q.exec(exists) || !q.next()) {
        *error = q.lastError();
        return false;
    }
    if (q.value(0).toInt() == 0) {
        *version = 0;
        return true;
    }
    if (!q.exec(u"SELECT max(version) FROM journal_schema"_s) || !q.next()) {
        *error = q.lastError();
        return false;
    }
    *version = q.value(0).toInt();
    return true;
}

Status SqlJournalStore::ensureSchema() {
    QSqlError error;
    int version = 0;
    if (!readVersion(&version, &error))
        return fail(u"Не удалось прочитать журнал"_s, error);
    auto refuseNewer = [&](int v) {
        return Status::failure(
            u"Журнал %1 записан более новой версией программы (версия схемы %2, эта "
            u"программа знает версии до %3): обновите ORvanT 2000."_s.arg(
                displayName(), QString::number(v), QString::number(JournalSchemaVersion)));
    };
    if (version > JournalSchemaVersion)
        return refuseNewer(version);
    if (version == JournalSchemaVersion) {
        m_version = version;
        return Status();
    }

    // Create or upgrade under the write lock, all steps in one transaction, after looking
    // again: another program may have done it meanwhile.
    if (!begin(&error))
        return fail(u"Не удалось обновить журнал"_s, error);
    QSqlQuery q(db());
    if (m_kind == Kind::PostgreSQL && !q.exec(u"SELECT pg_advisory_xact_lock(7720001)"_s)) {
        error = q.lastError();
        rollback();
        return fail(u"Не удалось обновить журнал"_s, error);
    }
    if (!readVersion(&version, &error)) {
        rollback();
        return fail(u"Не удалось прочитать журнал"_s, error);
    }
    if (version > JournalSchemaVersion) {
        rollback();
        return refuseNewer(version);
    }
    if (m_kind == Kind::PostgreSQL) {
        if (!q.exec(u"SELECT quote_ident(current_schema())"_s) || !q.next() ||
            q.value(0).isNull()) {
            error = q.lastError();
            rollback();
            return error.isValid()
                       ? fail(u"Не удалось обновить журнал"_s, error)
                       : Status::failure(u"Журнал %1: у роли нет схемы для таблиц журнала (пустой "
                                         u"search_path)."_s.arg(displayName()));
        }
        m_schema = q.value(0).toString();
    }
    for (int v = version; v < JournalSchemaVersion; ++v) {
        for (const QString &statement : upgradeStep(v, dialect(), m_schema)) {
            if (!q.exec(statement)) {
                error = q.lastError();
                rollback();
                const QString what =
                    version == 0 ? u"Не удалось создать журнал"_s : u"Не удалось обновить журнал"_s;
                Status failure = fail(what, error);
                if (m_denied)
                    return Status::failure(
                        failure.message() +
                        u" Создать или обновить общий журнал может администратор: otbtool "
                        u"journal init АДРЕС."_s);
                return failure;
            }
        }
    }
    if (!q.exec(u"UPDATE journal_schema SET version = %1"_s.arg(JournalSchemaVersion))) {
        error = q.lastError();
        rollback();
        return fail(u"Не удалось обновить журнал"_s, error);
    }
    if (!commit(&error))
        return fail(u"Не удалось обновить журнал"_s, error);
    m_version = JournalSchemaVersion;
    return Status();
}

Status SqlJournalStore::refuseForeignFile() {
    QSqlQuery q(db());
    if (!q.exec(u"SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name"_s))
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    QStringList foreign;
    bool ours = false;
    while (q.next()) {
        const QString name = q.value(0).toString();
        ours = ours || name == "journal_schema"_L1;
        if (!ownSqliteTable(name))
            foreign << name;
    }
    q.finish();
    if (ours)
        return Status();
    if (foreign.isEmpty())
        return Status();
    const qsizetype shown = 5;
    QString names = foreign.mid(0, shown).join(", "_L1);
    if (foreign.size() > shown)
        names += u" и ещё %1"_s.arg(foreign.size() - shown);
    return Status::failure(
        u"Файл %1 — база данных другой программы (в нём есть таблицы: %2), а не журнал "
        u"результатов; журнал в нём не создаётся. Укажите для журнала другой файл."_s.arg(
            m_location, names));
}

Status SqlJournalStore::add(const JournalRecord &r) {
    m_denied = false;
    m_refused = false;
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
        if (!r.baseSha256.isEmpty() && !r.questions.empty())
            m_textsStored.insert(r.baseSha256);
        return Status();
    }
    if (!begin(&error))
        return fail(u"Не удалось записать результат в журнал"_s, error);
    QSqlQuery q(db());
    // No conflict target: naming the uid column would need the right to read it, which a
    // station does not have. The only other unique key is the generated id.
    q.prepare(u"INSERT INTO results (%1, taken_at, received_utc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
              u"?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"_s.arg(
                  QLatin1StringView(kColumns)));
    const QDateTime started = journalTime(r.started);
    const QDateTime ended = journalTime(r.ended);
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
    };
    for (const QVariant &v : values)
        q.addBindValue(v.userType() == QMetaType::QString && v.toString().isNull() && !v.isNull()
                           ? QVariant(QString(u""_s))
                           : v);
    if (!q.exec()) {
        error = q.lastError();
        rollback();
        return fail(u"Не удалось записать результат в журнал"_s, error);
    }
    if (q.numRowsAffected() != 0) {
        QSqlQuery p(db());
        p.prepare(u"INSERT INTO result_positions (result_uid, position, question_index, answer, "
                  u"is_right) VALUES (?, ?, ?, ?, ?)"_s);
        for (std::size_t i = 0; i < r.positions.size(); ++i) {
            const JournalPosition &pos = r.positions[i];
            p.addBindValue(r.uid);
            p.addBindValue(static_cast<int>(i));
            p.addBindValue(pos.questionIndex);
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
    if (!r.baseSha256.isEmpty() && !r.questions.empty())
        m_textsStored.insert(r.baseSha256);
    return Status();
}

namespace {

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
    if (!runEndFromKey(q.value(c++).toString(), &r.ending))
        r.ending = RunEnd::AllAnswered;
    r.host = q.value(c++).toString();
    r.osUser = q.value(c++).toString();
    r.group = q.value(c++).toString();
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

Status SqlJournalStore::forEach(const JournalFilter &filter, bool withPositions,
                                const std::function<bool(JournalRecord &&)> &visit) {
    m_denied = false;
    QVariantList binds;
    const QString where = journalWhere(filter, &binds);
    // A page at a time, each after the last one's (start, id), and its positions: nothing
    // but one page is held however long the journal, and no query stays open meanwhile
    // (Qt's PostgreSQL driver cannot run a second one beside an open one).
    constexpr int PageSize = 1000;
    // id follows the columns of kColumns and kArrivalColumns.
    const int idColumn = int(QString::fromLatin1(kColumns).count(u',') +
                             QString::fromLatin1(kArrivalColumns).count(u',') + 2);
    const int startColumn = 7; // started_utc
    qint64 lastStart = 0;
    qint64 lastId = 0;
    bool firstPage = true;
    for (;;) {
        QSqlQuery q(db());
        q.setForwardOnly(true);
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
        const qint64 fromStart = lastStart;
        const qint64 fromId = lastId;
        while (q.next()) {
            page.push_back(readRecord(q));
            lastStart = q.value(startColumn).toLongLong();
            lastId = q.value(idColumn).toLongLong();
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
        if (int(page.size()) < PageSize)
            return Status();
    }
}

Status SqlJournalStore::list(const JournalFilter &filter, bool withPositions,
                             std::vector<JournalRecord> *records) {
    m_denied = false;
    m_refused = false;
    QVariantList binds;
    const QString where = journalWhere(filter, &binds);

    std::vector<JournalRecord> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(u"SELECT %1, %2 FROM results%3 ORDER BY started_utc, id"_s.arg(
        QLatin1StringView(kColumns), QLatin1StringView(kArrivalColumns), where));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    std::unordered_map<QString, std::size_t> byUid;
    while (q.next()) {
        JournalRecord r = readRecord(q);
        if (withPositions)
            byUid.emplace(r.uid, out.size());
        out.push_back(std::move(r));
    }
    if (q.lastError().isValid())
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());

    if (withPositions && !out.empty()) {
        QSqlQuery p(db());
        p.setForwardOnly(true);
        p.prepare(u"SELECT p.result_uid, p.question_index, p.answer, p.is_right FROM "
                  u"result_positions p JOIN results ON results.uid = p.result_uid%1 ORDER BY "
                  u"p.result_uid, p.position"_s.arg(where));
        for (const QVariant &v : binds)
            p.addBindValue(v);
        if (!p.exec())
            return fail(u"Не удалось прочитать журнал"_s, p.lastError());
        while (p.next()) {
            const auto it = byUid.find(p.value(0).toString());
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

Status SqlJournalStore::remove(const QStringList &uids) {
    m_denied = false;
    m_refused = false;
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

Status SqlJournalStore::aggregate(const JournalFilter &filter, JournalAggregates *out) {
    m_denied = false;
    QSqlError error;
    if (!sqlAggregate(db(), filter, out, &error))
        return fail(u"Не удалось прочитать журнал"_s, error);
    return Status();
}

Status SqlJournalStore::catalogue(JournalCatalogue *out) {
    m_denied = false;
    QSqlError error;
    if (!sqlCatalogue(db(), out, &error))
        return fail(u"Не удалось прочитать журнал"_s, error);
    return Status();
}

bool validRoleName(const QString &name) {
    static const QRegularExpression re(u"^[a-z_][a-z0-9_]{0,62}$"_s);
    return re.match(name).hasMatch();
}

} // namespace

bool matches(const JournalFilter &filter, const JournalRecord &r) {
    return filter.matches(r) &&
           (filter.versions.isEmpty() || filter.versions.contains(r.baseSha256)) &&
           (filter.group.isEmpty() || r.group == filter.group) &&
           (filter.students.isEmpty() || filter.students.contains(r.student)) &&
           (filter.uid.isEmpty() || r.uid == filter.uid);
}

std::unique_ptr<JournalStore> openJournalStore(const QString &location, Status *status) {
    if (const JournalAddress address = parseJournalLocation(location);
        address.kind == JournalAddress::Kind::Invalid) {
        *status = Status::failure(u"Журнал %1: %2."_s.arg(address.display, address.error));
        return nullptr;
    }
    const bool postgres = isPostgresLocation(location);
    QString where = location;
    if (!postgres)
        where = QDir::cleanPath(QFileInfo(location).absoluteFilePath());
    auto store = std::make_unique<SqlJournalStore>(
        postgres ? JournalStore::Kind::PostgreSQL : JournalStore::Kind::SQLite, where);
    *status = store->open();
    if (!*status)
        return nullptr;
    return store;
}

Status initSharedJournal(const QString &uri, const QStringList &stationRoles,
                         const QString &teacherRole, QStringList *log) {
    if (!isPostgresLocation(uri))
        return Status::failure(
            u"Общий журнал задаётся адресом PostgreSQL (postgresql://пользователь@сервер/база), "
            u"а не файлом: %1"_s.arg(uri));
    if (stationRoles.isEmpty())
        return Status::failure(u"Нужна хотя бы одна роль станции."_s);
    for (const QString &role : stationRoles + QStringList{teacherRole}) {
        if (!validRoleName(role))
            return Status::failure(
                u"Неверное имя роли «%1»: только строчные латинские буквы, цифры и _."_s.arg(role));
        if (role == QLatin1StringView(StationGroupRole))
            return Status::failure(
                u"Имя %1 занято группой ролей станций; выберите другое."_s.arg(role));
    }
    if (stationRoles.contains(teacherRole))
        return Status::failure(u"Роли станции и учителя должны называться по-разному."_s);

    Status status;
    std::unique_ptr<JournalStore> store = openJournalStore(uri, &status);
    if (!store)
        return status;
    log->append(u"Схема журнала: версия %1."_s.arg(store->schemaVersion()));

    // The store's connection is the only one open under this name pattern; reach it by a
    // fresh connection of our own instead, so the grants run in their own transaction.
    QString conninfo;
    QString error;
    uriToConninfo(uri, &conninfo, &error);
    const QString name = newConnectionName();
    const QString group = QString::fromLatin1(StationGroupRole);
    Status result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setConnectOptions(conninfo);
        auto failWith = [&](const QSqlError &e) {
            return Status::failure(u"Не удалось настроить роли журнала %1: %2"_s.arg(
                displayUri(uri),
                e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed()));
        };
        if (!db.open()) {
            result = failWith(db.lastError());
        } else if (!db.transaction()) {
            result = failWith(db.lastError());
        } else {
            QSqlQuery q(db);
            QString schema;
            if (q.exec(u"SELECT quote_ident(current_schema())"_s) && q.next())
                schema = q.value(0).toString();
            const QString function =
                u"%1.%2(jsonb)"_s.arg(schema, QLatin1StringView(AddResultFunction));
            QStringList statements;
            auto makeRole = [&](const QString &role, bool login) {
                q.prepare(u"SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname = ?"_s);
                q.addBindValue(role);
                if (q.exec() && q.next() && q.value(0).toInt() == 0) {
                    statements << u"CREATE ROLE %1 %2"_s.arg(role,
                                                             login ? u"LOGIN"_s : u"NOLOGIN"_s);
                    log->append(u"Создана роль %1."_s.arg(role));
                }
            };
            makeRole(group, false);
            for (const QString &role : stationRoles)
                makeRole(role, true);
            makeRole(teacherRole, true);
            const QString stations = stationRoles.join(u", "_s);
            // Rights an earlier setup gave the stations themselves go: they now write only
            // through the function, with the rights of their group.
            statements
                << u"REVOKE ALL ON results, result_positions, base_questions, journal_schema "
                   u"FROM PUBLIC"_s
                << u"REVOKE ALL ON results, result_positions, base_questions FROM %1, %2"_s.arg(
                       group, stations)
                << u"REVOKE ALL ON SEQUENCE results_id_seq FROM %1, %2"_s.arg(group, stations)
                << u"REVOKE ALL ON FUNCTION %1 FROM PUBLIC"_s.arg(function)
                << u"GRANT %1 TO %2"_s.arg(group, stations)
                << u"GRANT SELECT ON journal_schema TO %1, %2"_s.arg(group, teacherRole)
                << u"GRANT EXECUTE ON FUNCTION %1 TO %2, %3"_s.arg(function, group, teacherRole)
                << u"GRANT SELECT, DELETE ON results, result_positions TO %1"_s.arg(teacherRole)
                << u"GRANT SELECT ON base_questions TO %1"_s.arg(teacherRole);
            statements << publishedBasesGrants(schema, group, stations, teacherRole);
            for (const QString &s : statements) {
                if (!q.exec(s)) {
                    result = failWith(q.lastError());
                    db.rollback();
                    break;
                }
            }
            if (result && !db.commit())
                result = failWith(db.lastError());
            if (result) {
                for (const QString &role : stationRoles)
                    log->append(u"Роль %1 может только добавлять записи."_s.arg(role));
                log->append(u"Станции (группа %1) пишут только через функцию %2, которая "
                            u"проверяет запись и отмечает роль и адрес станции."_s.arg(
                                group, QLatin1StringView(AddResultFunction)));
                log->append(u"Роль %1 может читать и удалять записи."_s.arg(teacherRole));
                log->append(u"Роль %1 публикует тесты; станции видят только тесты, открытые "
                            u"сейчас для их класса, и не видят результатов."_s.arg(teacherRole));
                // System objects belong to the superuser: each on its own, so that an
                // administrator without those rights still gets the journal set up.
                bool hidden = true;
                for (const QString &s : hideActivityStatements()) {
                    if (!q.exec(s)) {
                        hidden = false;
                        log->append(
                            u"Не удалось скрыть от ролей чужие запросы (%1): нужен "
                            u"суперпользователь."_s.arg(q.lastError().databaseText().trimmed()));
                        break;
                    }
                }
                if (hidden)
                    log->append(u"Роли этой базы не видят запросов чужих сеансов "
                                u"(pg_stat_activity)."_s);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace orvant
