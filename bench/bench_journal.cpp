// The journal's costs a student or teacher could notice: recording one result (into a SQLite
// file and into PostgreSQL over a local socket, one transaction each) and listing 100,000
// records for the results table.

#include "journal.h"
#include "journal_fixture.h"
#include "pg_cluster.h"

#include <QTemporaryDir>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace orvant;

namespace {

QTemporaryDir *g_dir = nullptr;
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

void BM_List100k(benchmark::State &state) {
    const QString location = g_dir->filePath(u"list.sqlite"_s);
    Status status;
    {
        auto store = openJournalStore(location, &status);
        std::vector<JournalRecord> existing;
        store->list({}, false, &existing);
        for (int i = static_cast<int>(existing.size()); i < 100000; ++i) {
            JournalRecord r = sampleRecord(u"Ученик %1"_s.arg(i), i);
            r.uid = newRecordUid();
            store->add(r);
        }
    }
    Journal journal(location, g_dir->filePath(u"spool.sqlite"_s));
    for (auto _ : state) {
        const JournalRows rows = journal.rows();
        if (rows.rows.size() != 100000)
            state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(rows.rows.data());
    }
}
BENCHMARK(BM_List100k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, [] {
        g_dir = new QTemporaryDir;
        g_pg = new PgCluster;
        QString why;
        g_pgReady = g_pg->start(&why);
        if (!g_pgReady)
            std::fprintf(stderr, "PostgreSQL: %s\n", why.toUtf8().constData());
        std::atexit([] {
            delete g_pg;
            delete g_dir;
        });
    });
}
