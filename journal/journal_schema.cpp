/*
 * Brings a result journal, in SQLite or PostgreSQL, up to the schema version this program knows,
 * and tells a SQLite file with another program's tables from a journal. The current version is
 * read from the database; if it is behind, the store takes a lock, reads it again, runs the
 * missing steps in order and writes the new number, all in one transaction. The statements come
 * from one step table for both databases, with a small dialect record for the differences. The
 * check for a foreign file has to come before the upgrade, because afterwards the file holds
 * journal_schema and passes.
 */
#include "journal/journal_schema.h"

#include "journal/journal_server.h"
#include "journal/published_bases.h"
#include "journal/sql_journal_store.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// What the table definitions need to vary between the databases. The texts go into the statements
// as they stand, so idColumn is a whole column definition, including the column's name.
struct Dialect {
    const char *idColumn;
    const char *boolType;
    bool postgres;
};
const Dialect kSqlite{"id INTEGER PRIMARY KEY AUTOINCREMENT", "INTEGER", false};
// GENERATED ALWAYS makes the server refuse an ordinary INSERT that supplies its own id, so row ids
// come from the sequence.
const Dialect kPostgres{"id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY", "BOOLEAN", true};

} // namespace

// A journal runs a step once, on its way past that version, so an edit to an old case does not
// reach journals already beyond it: a change of tables needs a new case and a higher
// JournalSchemaVersion. A number without a case yields an empty list, which the upgrade loop takes
// as nothing to do.
QStringList schemaUpgradeStep(int from, bool postgres, const QString &schema) {
    const Dialect &d = postgres ? kPostgres : kSqlite;
    switch (from) {
    case 0:
        // The order matters: result_positions refers to results (uid), which must exist and be
        // unique first. The version row starts at 0 and is the single row that ensureSchema later
        // updates.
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
        // This is the function as it fits the tables of this step: results has no evaluated column
        // until step 5, where the function is replaced.
        if (d.postgres)
            steps << firstAddResultFunctionStatements(schema);
        return steps;
    }
    case 4:
        // Tests handed out through a shared journal; a file has none.
        return d.postgres ? publishedBasesSchemaStatements(schema) : QStringList();
    case 5: {
        // Every attempt on record: runs that ended without an evaluation (the program closed,
        // another base opened, "Сброс", a run cut off) are kept without a grade, and the
        // figures leave them out unless asked. All records before were evaluated. The
        // stations' function takes the new endings: replaced whole.
        QStringList steps{u"ALTER TABLE results ADD COLUMN evaluated %1 NOT NULL DEFAULT %2"_s.arg(
            QLatin1StringView(d.boolType), d.postgres ? u"true"_s : u"1"_s)};
        // The replacement follows the new column in the same list, since its INSERT names
        // evaluated.
        if (d.postgres)
            steps << addResultFunctionStatements(schema);
        return steps;
    }
    }
    return {};
}

bool isOwnSqliteTable(const QString &name) {
    static const QStringList own{u"journal_schema"_s, u"results"_s,       u"result_positions"_s,
                                 u"spool"_s,          u"spool_refused"_s, u"spool_runs"_s};
    return own.contains(name) || name.startsWith("sqlite_"_L1);
}

// Gives 0 when there is no journal_schema table, which makes step 0 the first to run. The
// PostgreSQL check looks in current_schema() alone, so a journal in another schema of the same
// database is not taken for this one.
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

// A journal that is already current costs one version check and takes no lock. Otherwise each
// failure after begin() rolls back, so the journal keeps its old tables and its old number
// together.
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
    // The advisory lock belongs to the transaction and is released by commit or rollback, so
    // programs that upgrade at the same moment go one after another. The number must stay the same
    // in all of them, or they would not wait for each other.
    if (m_kind == Kind::PostgreSQL && !q.exec(u"SELECT pg_advisory_xact_lock(7720001)"_s)) {
        error = q.lastError();
        rollback();
        return fail(u"Не удалось обновить журнал"_s, error);
    }
    // The number read before the lock may be out of date. If another program has finished the
    // upgrade meanwhile, the loop below has no steps left and the UPDATE writes the same number
    // again.
    if (!readVersion(&version, &error)) {
        rollback();
        return fail(u"Не удалось прочитать журнал"_s, error);
    }
    if (version > JournalSchemaVersion) {
        rollback();
        return refuseNewer(version);
    }
    if (m_kind == Kind::PostgreSQL) {
        // The schema name is pasted into SQL text, so it has to be quoted here: a schema called My
        // becomes "My" with its quotes. current_schema() is NULL when the search path names no
        // existing schema; the query then succeeds without an error, hence the separate message.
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
    // A journal at version 4 runs steps 4 and 5 here, and a new one starts from step 0.
    for (int v = version; v < JournalSchemaVersion; ++v) {
        for (const QString &statement : schemaUpgradeStep(v, postgres(), m_schema)) {
            if (!q.exec(statement)) {
                error = q.lastError();
                rollback();
                const QString what =
                    version == 0 ? u"Не удалось создать журнал"_s : u"Не удалось обновить журнал"_s;
                Status failure = fail(what, error);
                // The code stays Denied in the new status, so callers can still tell missing
                // rights from other failures; only the advice is added to the text.
                if (failure.code() == Status::Code::Denied)
                    return Status::failure(
                        Status::Code::Denied,
                        failure.message() +
                            u" Создать или обновить общий журнал может администратор: otbtool "
                            u"journal init АДРЕС."_s);
                return failure;
            }
        }
    }
    // The number is written once, after the last step, so no version in between is ever stored.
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

// A file that has journal_schema is accepted whatever else it holds. Without it, an empty file or
// one with just the names isOwnSqliteTable knows, such as spool, is accepted too, and a single
// other table or view is enough to refuse.
Status SqlJournalStore::refuseForeignFile() {
    QSqlQuery q(db());
    if (!q.exec(u"SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name"_s))
        return fail(u"Не удалось прочитать журнал"_s, q.lastError());
    QStringList foreign;
    bool ours = false;
    while (q.next()) {
        const QString name = q.value(0).toString();
        ours = ours || name == "journal_schema"_L1;
        if (!isOwnSqliteTable(name))
            foreign << name;
    }
    q.finish();
    if (ours)
        return Status();
    if (foreign.isEmpty())
        return Status();
    // With seven foreign tables the message names the first five in name order and adds that there
    // are 2 more.
    const qsizetype shown = 5;
    QString names = foreign.mid(0, shown).join(", "_L1);
    if (foreign.size() > shown)
        names += u" и ещё %1"_s.arg(foreign.size() - shown);
    return Status::failure(
        u"Файл %1 — база данных другой программы (в нём есть таблицы: %2), а не журнал "
        u"результатов; журнал в нём не создаётся. Укажите для журнала другой файл."_s.arg(
            m_location, names));
}

} // namespace orvant
