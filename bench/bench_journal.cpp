// The journal's costs a student or teacher could notice: recording one result (into a SQLite
// file and into PostgreSQL over a local socket, one transaction each), listing 100,000
// records for the results table, otbtool journal list of 100,000 records as TSV beside JSON
// (time and the program's peak memory), and clearing 100,000 rows in one statement beside
// the former two statements per row.

#include "journal/journal.h"
#include "journal/journal_location.h"
#include "journal/postgres_writer.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/pg_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::bench {

using namespace orvant::testing; // the fixtures of the suites

namespace {

QTemporaryDir *g_dir = nullptr;
QTemporaryDir *g_disk = nullptr; // on the disk, for what a sync to disk costs
PgCluster *g_pg = nullptr;
bool g_pgReady = false;

void recordInto(benchmark::State &state, const QString &location) {
    Journal journal(location, g_dir->filePath(u"spool.sqlite"_s));
    int i = 0;
    for (auto _ : state) {
        const RecordOutcome o = journal.record(sampleRecord(u"Ученик %1"_s.arg(i), i));
        ++i;
        if (o.place != RecordPlace::Journal) {
            state.SkipWithError(o.message.toUtf8().constData());
            break;
        }
    }
}

void BM_RecordSqlite(benchmark::State &state) {
    recordInto(state, g_dir->filePath(u"record.sqlite"_s));
}
BENCHMARK(BM_RecordSqlite)->Unit(benchmark::kMillisecond);

void BM_RecordPostgres(benchmark::State &state) {
    if (!g_pgReady) {
        state.SkipWithError("PostgreSQL cannot be started here");
        return;
    }
    recordInto(state, g_pg->uri());
}
BENCHMARK(BM_RecordPostgres)->Unit(benchmark::kMillisecond);

// One record into PostgreSQL over the local socket on a connection of its own, as a
// station delivers a result: what the program sends (through libpq, the statement prepared
// on the connection), what it sent before (Qt's driver and the store's schema check), and
// psql doing the same (one psql per record, connecting and calling the journal's function
// with the record's JSON). The local store is left out of all three.
enum class OneRecordWay { Program, QtStore, Psql };

// state.range(0) records per connection (a station delivering what waited).
void oneRecordPostgres(benchmark::State &state, OneRecordWay way) {
    const int perConnection = int(state.range(0));
    if (!g_pgReady) {
        state.SkipWithError("PostgreSQL cannot be started here");
        return;
    }
    const QString location = g_pg->uri();
    {
        // The schema, once.
        Journal made(location, g_dir->filePath(u"spool-one.sqlite"_s));
        if (made.record(sampleRecord(u"Схема"_s)).place != RecordPlace::Journal) {
            state.SkipWithError("no journal");
            return;
        }
    }
    const JournalAddress address = parseJournalLocation(location);
    const QByteArray psql = QFile::encodeName(u"/usr/lib/postgresql/15/bin/psql"_s);
    const QByteArray socket = QFile::encodeName(g_pg->socketDir());
    const QByteArray port =
        address.ports.empty() ? QByteArray("5432") : QByteArray::number(address.ports.front());
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<JournalRecord> records;
        for (int k = 0; k < perConnection; ++k) {
            JournalRecord r = sampleRecord(u"Ученик %1"_s.arg(i), i);
            r.uid = newRecordUid();
            ++i;
            records.push_back(std::move(r));
        }
        state.ResumeTiming();
        Status status;
        if (way == OneRecordWay::Program) {
            PostgresWriter writer(address);
            for (const JournalRecord &r : records) {
                if (writer.add(r, &status) != PostgresWriter::Outcome::Added)
                    state.SkipWithError(status.message().toUtf8().constData());
            }
        } else if (way == OneRecordWay::QtStore) {
            std::unique_ptr<JournalStore> store = openJournalStore(location, &status);
            for (const JournalRecord &r : records) {
                if (store)
                    status = store->add(r);
            }
            if (!status)
                state.SkipWithError(status.message().toUtf8().constData());
        } else {
            state.PauseTiming();
            QByteArray command;
            for (const JournalRecord &r : records) {
                QByteArray json = QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact);
                json.replace('\'', "''");
                command += "SELECT orvant_add_result('" + json + "'::jsonb);\n";
            }
            // From a file, as psql sends a script: one statement at a time.
            const QString script = g_dir->filePath(u"records.sql"_s);
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly) || file.write(command) != command.size()) {
                state.SkipWithError("no script");
                break;
            }
            file.close();
            const QByteArray scriptName = QFile::encodeName(script);
            const char *argv[] = {
                psql.constData(),       "-X",   "-q",       "-h", socket.constData(), "-p",
                port.constData(),       "-U",   "postgres", "-d", "orvant",           "-f",
                scriptName.constData(), nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            state.ResumeTiming();
            pid_t pid = 0;
            const int spawned =
                posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
            int wstatus = 0;
            if (spawned == 0)
                waitpid(pid, &wstatus, 0);
            state.PauseTiming();
            posix_spawn_file_actions_destroy(&actions);
            state.ResumeTiming();
            if (spawned != 0 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
                state.SkipWithError("psql failed");
                break;
            }
        }
    }
}

void BM_OneRecordPostgresProgram(benchmark::State &state) {
    oneRecordPostgres(state, OneRecordWay::Program);
}
void BM_OneRecordPostgresQtStore(benchmark::State &state) {
    oneRecordPostgres(state, OneRecordWay::QtStore);
}
void BM_OneRecordPostgresPsql(benchmark::State &state) {
    oneRecordPostgres(state, OneRecordWay::Psql);
}
BENCHMARK(BM_OneRecordPostgresProgram)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OneRecordPostgresQtStore)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OneRecordPostgresPsql)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3);

// A SQLite journal of n records, made once per run and copied from then on (into dir, the
// memory folder by default).
QString journalOf(int n, const QString &name, QTemporaryDir *dir = nullptr) {
    const QString master = g_dir->filePath(u"master-%1.sqlite"_s.arg(n));
    if (!QFile::exists(master)) {
        Status status;
        auto store = openJournalStore(master, &status);
        for (int i = 0; i < n; ++i) {
            JournalRecord r = sampleRecord(u"Ученик %1"_s.arg(i), i);
            r.uid = newRecordUid();
            store->add(r);
        }
    }
    const QString copy = (dir ? dir : g_dir)->filePath(name);
    QFile::remove(copy);
    QFile::remove(copy + u"-wal"_s);
    QFile::remove(copy + u"-shm"_s);
    QFile::copy(master, copy);
    return copy;
}

void BM_List100k(benchmark::State &state) {
    const QString location = journalOf(100000, u"list.sqlite"_s);
    Journal journal(location, g_dir->filePath(u"spool.sqlite"_s));
    for (auto _ : state) {
        const JournalRows rows = journal.rows();
        if (rows.rows.size() != 100000)
            state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(rows.rows.data());
    }
}
BENCHMARK(BM_List100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// otbtool journal list of 100,000 records in a format, to /dev/null; the counter is the
// program's peak resident memory.
void listAs(benchmark::State &state, const char *format) {
    const QString location = journalOf(100000, u"tool.sqlite"_s);
    const QByteArray tool =
        QFile::encodeName(QCoreApplication::applicationDirPath() + u"/../tools/otbtool"_s);
    const QByteArray journal = QFile::encodeName(location);
    const QByteArray home = QFile::encodeName(g_dir->filePath(u"home"_s));
    QDir().mkpath(g_dir->filePath(u"home"_s));
    long peak = 0;
    for (auto _ : state) {
        // Through time(1): a child keeps the peak memory of the process it was forked from,
        // so the benchmark's own would count, while time's child starts small.
        const QByteArray peakFile = QFile::encodeName(g_dir->filePath(u"peak.txt"_s));
        const char *argv[] = {
            "/usr/bin/time", "-f",   "%M",       "-o",   peakFile.constData(), tool.constData(),
            "journal",       "list", "--format", format, "--journal",          journal.constData(),
            nullptr};
        const QByteArray homeVar = "HOME=" + home;
        const QByteArray dataVar = "XDG_DATA_HOME=" + home;
        const QByteArray configVar = "XDG_CONFIG_HOME=" + home;
        const char *envp[] = {homeVar.constData(), dataVar.constData(), configVar.constData(),
                              "LANG=C.UTF-8", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv),
                        const_cast<char **>(envp)) != 0) {
            state.SkipWithError("otbtool did not start");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
            state.SkipWithError("otbtool failed");
            break;
        }
        QFile peakText(g_dir->filePath(u"peak.txt"_s));
        if (peakText.open(QIODevice::ReadOnly))
            peak = std::max(peak, peakText.readAll().trimmed().toLong());
    }
    state.counters["peak_MiB"] = double(peak) / 1024.0;
}

void BM_ListToolTsv100k(benchmark::State &state) {
    listAs(state, "tsv");
}
BENCHMARK(BM_ListToolTsv100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListToolJson100k(benchmark::State &state) {
    listAs(state, "json");
}
BENCHMARK(BM_ListToolJson100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The local spool file beside a journal, as the default file holds it.
QString spoolFile() {
    const QString name = g_disk->filePath(u"spool-clear.sqlite"_s);
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"spool-made"_s);
    db.setDatabaseName(name);
    db.open();
    QSqlQuery(db).exec(u"PRAGMA journal_mode=WAL"_s);
    QSqlQuery(db).exec(u"CREATE TABLE IF NOT EXISTS spool (uid TEXT PRIMARY KEY, target TEXT NOT "
                       u"NULL, record TEXT NOT NULL)"_s);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"spool-made"_s);
    return name;
}

// "Очистить" of 100,000 rows of a journal on the disk, with the spool file there: one
// statement for the journal and one for the spool, beside what was done before (two
// statements per row in one transaction, then one statement per row on the spool, each its
// own transaction), each on a fresh copy of the same journal.
void BM_Clear100kOneStatement(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString location = journalOf(100000, u"clear.sqlite"_s, g_disk);
        Journal journal(location, spoolFile());
        QStringList uids;
        for (const JournalRow &row : journal.rows().rows)
            uids << row.record.uid;
        state.ResumeTiming();
        const Status status = journal.remove(uids);
        if (!status)
            state.SkipWithError(status.message().toUtf8().constData());
    }
}
BENCHMARK(BM_Clear100kOneStatement)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Clear100kPerRow(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString location = journalOf(100000, u"clear-rows.sqlite"_s, g_disk);
        const QString spool = spoolFile();
        QStringList uids;
        {
            Journal journal(location, g_dir->filePath(u"spool-clear.sqlite"_s));
            for (const JournalRow &row : journal.rows().rows)
                uids << row.record.uid;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"per-row"_s);
            db.setDatabaseName(location);
            db.open();
            QSqlQuery(db).exec(u"PRAGMA journal_mode=WAL"_s);
            QSqlQuery(db).exec(u"PRAGMA foreign_keys=ON"_s); // as the store has it
            state.ResumeTiming();
            QSqlQuery(db).exec(u"BEGIN IMMEDIATE"_s);
            QSqlQuery positions(db);
            QSqlQuery results(db);
            positions.prepare(u"DELETE FROM result_positions WHERE result_uid = ?"_s);
            results.prepare(u"DELETE FROM results WHERE uid = ?"_s);
            for (const QString &uid : uids) {
                positions.addBindValue(uid);
                results.addBindValue(uid);
                positions.exec();
                results.exec();
            }
            QSqlQuery(db).exec(u"COMMIT"_s);
            QSqlDatabase spoolDb = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"per-row-spool"_s);
            spoolDb.setDatabaseName(spool);
            spoolDb.open();
            QSqlQuery drop(spoolDb);
            drop.prepare(u"DELETE FROM spool WHERE uid = ?"_s);
            for (const QString &uid : uids) {
                drop.addBindValue(uid);
                drop.exec();
            }
            state.PauseTiming();
            drop.finish();
            spoolDb.close();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"per-row"_s);
        QSqlDatabase::removeDatabase(u"per-row-spool"_s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Clear100kPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same on PostgreSQL over the local socket, where each statement is a round trip: a
// database of 100,000 records made by the server itself, then cleared either way.
QStringList postgresJournalOf(int n, const QString &database) {
    QStringList uids;
    const QString connection = u"bench-pg-"_s + database;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
        admin.setConnectOptions(
            u"host=%1 port=5432 user=postgres dbname=postgres"_s.arg(g_pg->socketDir()));
        admin.open();
        QSqlQuery(admin).exec(u"DROP DATABASE IF EXISTS "_s + database);
        QSqlQuery(admin).exec(u"CREATE DATABASE "_s + database);
        admin.close();
    }
    QSqlDatabase::removeDatabase(connection);
    const QString uri = g_pg->uri(u"postgres"_s, database);
    Status status;
    {
        auto store = openJournalStore(uri, &status); // the schema
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
        db.setConnectOptions(
            u"host=%1 port=5432 user=postgres dbname=%2"_s.arg(g_pg->socketDir(), database));
        db.open();
        QSqlQuery q(db);
        q.exec(u"INSERT INTO results (uid, student, base_name, base_description, base_path, "
               u"base_sha256, started_at, started_utc, ended_at, elapsed_seconds, "
               u"question_count, answered, right_count, wrong_count, grade, exact_grade, "
               u"ball_sys, valid_ball, verdict, passed, ending, host, os_user) SELECT 'u' || i, "
               u"'Ученик ' || i, 'Физика', '', '', '', '2024-03-14T09:05:07+03:00', "
               u"1710396307000 + i, '2024-03-14T09:17:41+03:00', 754, 5, 4, 3, 1, 3, 3, 5, 3, "
               u"'УСПЕШНО!', true, 'time', 'pc', 'u' FROM generate_series(1, %1) AS i"_s.arg(n));
        q.exec(u"INSERT INTO result_positions SELECT 'u' || i, p, p, 0, true FROM "
               u"generate_series(1, %1) AS i, generate_series(0, 4) AS p"_s.arg(n));
        for (int i = 1; i <= n; ++i)
            uids << u"u%1"_s.arg(i);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return uids;
}

void BM_Clear100kPostgresOneStatement(benchmark::State &state) {
    if (!g_pgReady) {
        state.SkipWithError("PostgreSQL cannot be started here");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList uids = postgresJournalOf(100000, u"clear_one"_s);
        Journal journal(g_pg->uri(u"postgres"_s, u"clear_one"_s), spoolFile());
        journal.rows(); // connected, as the window's journal is
        state.ResumeTiming();
        const Status status = journal.remove(uids);
        if (!status)
            state.SkipWithError(status.message().toUtf8().constData());
    }
}
BENCHMARK(BM_Clear100kPostgresOneStatement)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Clear100kPostgresPerRow(benchmark::State &state) {
    if (!g_pgReady) {
        state.SkipWithError("PostgreSQL cannot be started here");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList uids = postgresJournalOf(100000, u"clear_rows"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"per-row-pg"_s);
            db.setConnectOptions(
                u"host=%1 port=5432 user=postgres dbname=clear_rows"_s.arg(g_pg->socketDir()));
            db.open();
            state.ResumeTiming();
            db.transaction();
            {
                QSqlQuery positions(db);
                QSqlQuery results(db);
                positions.prepare(u"DELETE FROM result_positions WHERE result_uid = ?"_s);
                results.prepare(u"DELETE FROM results WHERE uid = ?"_s);
                for (const QString &uid : uids) {
                    positions.addBindValue(uid);
                    results.addBindValue(uid);
                    positions.exec();
                    results.exec();
                }
            }
            db.commit();
            state.PauseTiming();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"per-row-pg"_s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Clear100kPostgresPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks(argc, argv, [] {
        // Filling 100,000 records commits 100,000 times: on a memory file system where
        // there is one, so that the set-up does not take an hour of disk syncs.
        g_dir = QDir(u"/dev/shm"_s).exists() ? new QTemporaryDir(u"/dev/shm/orvant-bench-XXXXXX"_s)
                                             : new QTemporaryDir;
        g_pg = new PgCluster;
        QString why;
        g_pgReady = g_pg->start(&why);
        if (!g_pgReady)
            std::fprintf(stderr, "PostgreSQL: %s\n", why.toUtf8().constData());
        g_disk = new QTemporaryDir;
        std::atexit([] {
            delete g_pg;
            delete g_disk;
            delete g_dir;
        });
    });
}
