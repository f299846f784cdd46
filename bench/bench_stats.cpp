// The journal's statistics on 100,000 records of 20 tests with 1.25 million positions (SQLite):
// the store's aggregate plus the figures (what otbtool journal stats and the analysis window
// do) against the same two statements run by the sqlite3 program on the same file, side by
// side in one run. The journal is generated once in SQL (by sqlite3), then used by both.

#include "bench/bench_main.h"

#include "journal/journal_sql.h"
#include "journal/journal_store.h"
#include "stats/journal_stats.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace orvant;

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_journal;
QString g_sqlite3;

bool runSqlite3(const QString &script, QString *error = nullptr) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(g_sqlite3, {g_journal});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    const bool ok =
        p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return ok;
}

// 100,000 runs of 20 tests (12 or 13 questions each: 1.25 M positions), 500 students.
bool makeJournal() {
    g_journal = g_dir->filePath(u"stats.sqlite"_s);
    {
        Status status;
        auto store = openJournalStore(g_journal, &status);
        if (!store)
            return false;
    }
    const QString script = uR"(PRAGMA journal_mode=WAL;
BEGIN;
CREATE TEMP TABLE n(i INTEGER PRIMARY KEY);
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 99999) INSERT INTO n SELECT i FROM c;
CREATE TEMP TABLE k(p INTEGER PRIMARY KEY);
WITH RECURSIVE c(p) AS (SELECT 0 UNION ALL SELECT p + 1 FROM c WHERE p < 12) INSERT INTO k SELECT p FROM c;
INSERT INTO result_positions (result_uid, position, question_index, answer, is_right)
  SELECT 'r' || i, p, (p * 7 + i) % (12 + i % 2), CASE WHEN (i * 31 + p * 17) % 23 = 0 THEN NULL ELSE (i + p) % 4 END,
         CASE WHEN (i * 31 + p * 17) % 23 <> 0 AND (i * 7 + p * 13) % 10 < 6 THEN 1 ELSE 0 END
  FROM n, k WHERE p < 12 + i % 2;
INSERT INTO results (uid, student, base_name, base_description, base_path, base_sha256, started_at,
  started_utc, ended_at, elapsed_seconds, question_count, answered, right_count, wrong_count, grade,
  exact_grade, ball_sys, valid_ball, verdict, passed, ending, host, os_user, student_group)
  SELECT 'r' || i, 'Ученик ' || (i % 500), 'Тест ' || (i % 20), '', '', printf('%064d', i % 20),
    '2025-03-01T09:00:00+03:00', 1740808800000 + i * 60000, '2025-03-01T09:10:00+03:00', 300 + i % 600,
    12 + i % 2, 12 + i % 2, 0, 0, 0, 0, 5, 3, '', 0, 'all', 'pc', 'u', '7' || char(1040 + i % 3)
  FROM n;
UPDATE results SET right_count = (SELECT sum(is_right) FROM result_positions WHERE result_uid = uid);
UPDATE results SET wrong_count = question_count - right_count, grade = right_count * 5.0 / question_count,
  exact_grade = right_count * 5.0 / question_count, passed = right_count * 5 >= 3 * question_count;
COMMIT;
ANALYZE;
)"_s;
    QString error;
    if (!runSqlite3(script, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

void BM_StatsOurs(benchmark::State &state) {
    Status status;
    auto store = openJournalStore(g_journal, &status);
    for (auto _ : state) {
        JournalAggregates sums;
        if (!store->aggregate({}, &sums)) {
            state.SkipWithError("aggregate failed");
            return;
        }
        const std::vector<TestStats> stats = computeStats(sums);
        if (stats.size() != 20 || stats[0].summary.runs != 5000)
            state.SkipWithError("wrong figures");
        benchmark::DoNotOptimize(stats.data());
    }
}
BENCHMARK(BM_StatsOurs)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same two statements in the sqlite3 program (its output thrown away); the start of
// the program is part of it, as it is of otbtool.
void BM_StatsSqlite3(benchmark::State &state) {
    const QStringList sql = aggregateSql(u" WHERE 1 = 1"_s);
    const QString script = sql.join(u";\n"_s) + u";\n"_s;
    for (auto _ : state) {
        if (!runSqlite3(script))
            state.SkipWithError("sqlite3 failed");
    }
}
BENCHMARK(BM_StatsSqlite3)->Unit(benchmark::kMillisecond)->Iterations(5);

void before() {
    g_sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    g_dir = new QTemporaryDir;
    if (g_sqlite3.isEmpty() || !makeJournal())
        qFatal("cannot make the journal (is sqlite3 installed?)");
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, before);
}
