// A classroom's load on a shared journal: 30 stations (each a program with its own local
// store) write 1,000 results each to a private PostgreSQL server over its socket, side by
// side with the same load while the server is stopped for 15 s in the middle. Each station
// keeps every result on its disk first, delivers from there, and tries again by itself
// (after each result, and every minute once it has no more to write). Counted at the end
// in the journal: records lost, records doubled, how many were kept while the server was
// away and the time from its return until the last of them arrived, with no user action
// (and until every station had finished).
//   build/bench/bench_journal_load [--benchmark_filter=...]

#include "tests/support/pg_cluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace orvant::bench {

using namespace orvant::testing; // the fixtures of the suites

namespace {

constexpr int Stations = 30;
constexpr int RecordsEach = 1000;

PgCluster *g_pg = nullptr;
bool g_ready = false;
int g_serial = 0;

QStringList query(const QString &database, const QString &sql) {
    QStringList out;
    const QString name = u"load-%1"_s.arg(++g_serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setConnectOptions(
            u"host=%1 port=5432 user=postgres dbname=%2"_s.arg(g_pg->socketDir(), database));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next())
                    out << q.value(0).toString();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// state.range(0): seconds the server is stopped for, from 10 s after the start.
void BM_ClassroomLoad(benchmark::State &state) {
    if (!g_ready) {
        state.SkipWithError("PostgreSQL cannot be started here");
        return;
    }
    const int stopSeconds = int(state.range(0));
    for (auto _ : state) {
        const QString database = u"load%1"_s.arg(++g_serial);
        query(u"postgres"_s, u"CREATE DATABASE "_s + database);
        const QString uri = g_pg->uri(u"postgres"_s, database);
        QTemporaryDir stores;
        // The schema, made once as a school's administrator would.
        {
            QProcess made;
            made.start(QStringLiteral(JOURNAL_WRITER),
                       {uri, stores.filePath(u"admin.sqlite"_s), u"1"_s, u"schema"_s});
            made.waitForFinished(60000);
        }
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> stations;
        for (int i = 0; i < Stations; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::SeparateChannels);
            // A student's result every 20 ms per station at most: the stop falls in the middle.
            p->start(QStringLiteral(JOURNAL_WRITER),
                     {uri, stores.filePath(u"station%1.sqlite"_s.arg(i)),
                      QString::number(RecordsEach), u"pc%1"_s.arg(i), u"station"_s, u"20"_s,
                      u"60000"_s});
            stations.push_back(std::move(p));
        }
        qint64 resumedAt = 0;
        if (stopSeconds > 0) {
            QThread::sleep(10);
            g_pg->pause();
            QThread::sleep(stopSeconds);
            g_pg->resume();
            resumedAt = QDateTime::currentMSecsSinceEpoch();
        }
        qint64 lastDelivery = 0;
        for (auto &p : stations) {
            p->waitForFinished(-1);
            const QStringList lines =
                QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            if (!lines.isEmpty() && lines.last().startsWith(u"delivered "_s))
                lastDelivery = std::max(lastDelivery, lines.last().section(u' ', 1).toLongLong());
        }
        const double total = clock.elapsed() / 1000.0;
        const int expected = Stations * RecordsEach;
        const QStringList rows =
            query(database, u"SELECT count(*) FROM results WHERE student LIKE 'pc%'"_s);
        const QStringList distinct = query(
            database, u"SELECT count(DISTINCT student) FROM results WHERE student LIKE 'pc%'"_s);
        const int stored = rows.isEmpty() ? 0 : rows[0].toInt();
        const int unique = distinct.isEmpty() ? 0 : distinct[0].toInt();
        state.counters["records"] = expected;
        state.counters["lost"] = expected - unique;
        state.counters["doubled"] = stored - unique;
        state.counters["run_s"] = total;
        state.counters["stopped_s"] = stopSeconds;
        state.counters["stations_done_after_return_s"] =
            resumedAt > 0 ? std::max<qint64>(0, lastDelivery - resumedAt) / 1000.0 : 0;
        // The records kept while the server was away, and when the last of them arrived.
        if (resumedAt > 0) {
            const QString backlog =
                u"FROM results WHERE student LIKE 'pc%' AND received_utc >= %1 AND "
                u"CAST(taken_at AS timestamptz) < to_timestamp(%2)"_s.arg(resumedAt)
                    .arg(resumedAt / 1000.0, 0, 'f', 3);
            const QStringList waited = query(database, u"SELECT count(*) "_s + backlog);
            const QStringList last = query(database, u"SELECT max(received_utc) "_s + backlog);
            state.counters["kept_while_stopped"] = waited.isEmpty() ? 0 : waited[0].toInt();
            state.counters["backlog_delivered_after_return_s"] =
                last.isEmpty() || last[0].isEmpty()
                    ? 0
                    : std::max<qint64>(0, last[0].toLongLong() - resumedAt) / 1000.0;
        }
    }
}
BENCHMARK(BM_ClassroomLoad)
    ->Arg(0)
    ->Arg(15)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    QCoreApplication app(argc, argv);
    PgCluster pg;
    QString why;
    g_pg = &pg;
    g_ready = pg.start(&why);
    if (!g_ready)
        qWarning("PostgreSQL cannot be started: %s", qPrintable(why));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
