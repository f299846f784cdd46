// The teacher's results table opened on a journal of 100,000 records (SQLite, 1.2 million
// positions besides), in the same run: the paged model (ResultsTableModel in a table view, in
// the journal's order and sorted by name) beside the full load the table did before (every row read
// by Journal::rows and put into a QTableWidget item by item) and a bare window. Each variant runs
// in a child process of its own (this program again, with --child), so that its peak resident
// memory is its own; the time is from the start of the load until the first rows are on the screen,
// as the child measures it. The journal is generated once with sqlite3 in
// build/bench/results-table-data.
//   build/bench/bench_results_table [--benchmark_filter=...]

#include "bench/bench_main.h"

#include "journal/journal.h"
#include "journal/journal_export.h"
#include "run/journal_thread_proxy.h"
#include "run/results_table_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTableView>
#include <QTableWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

constexpr int Records = 100000;

QString dataDir() {
    return QStringLiteral(ORVANT_BINARY_DIR "/bench/results-table-data");
}
QString journalFile() {
    return dataDir() + u"/journal.sqlite"_s;
}

// 100,000 runs of 20 tests with 12 or 13 positions each, one start a minute; made once.
bool makeJournal() {
    if (QFile::exists(journalFile() + u".done"_s))
        return true;
    QDir().mkpath(dataDir());
    QFile::remove(journalFile());
    {
        orvant::Status status;
        if (!orvant::openJournalStore(journalFile(), &status))
            return false;
    }
    const QString script = uR"(PRAGMA journal_mode=WAL;
BEGIN;
CREATE TEMP TABLE n(i INTEGER PRIMARY KEY);
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < %1 - 1) INSERT INTO n SELECT i FROM c;
CREATE TEMP TABLE k(p INTEGER PRIMARY KEY);
WITH RECURSIVE c(p) AS (SELECT 0 UNION ALL SELECT p + 1 FROM c WHERE p < 12) INSERT INTO k SELECT p FROM c;
INSERT INTO results (uid, student, base_name, base_description, base_path, base_sha256, started_at,
  started_utc, ended_at, elapsed_seconds, question_count, answered, right_count, wrong_count, grade,
  exact_grade, ball_sys, valid_ball, verdict, passed, ending, host, os_user, student_group, taken_at,
  received_utc)
  SELECT 'r' || i, 'Ученик ' || (i % 700), 'Контрольная работа № ' || (i % 20), '', '/srv/bases/k.otb',
    printf('%064d', i % 20),
    strftime('%Y-%m-%dT%H:%M:%S', 1740808800 + i * 60 + 10800, 'unixepoch') || '+03:00',
    (1740808800 + i * 60) * 1000,
    strftime('%Y-%m-%dT%H:%M:%S', 1740808800 + i * 60 + 10800 + 300 + i % 600, 'unixepoch') || '+03:00',
    300 + i % 600, 12 + i % 2, 12 + i % 2, (i * 7) % 13, 12 + i % 2 - (i * 7) % 13,
    ((i * 7) % 13) * 5.0 / (12 + i % 2), ((i * 7) % 13) * 5.0 / (12 + i % 2), 5, 3,
    CASE WHEN (i * 7) % 13 >= 8 THEN 'УСПЕШНО!' ELSE 'НЕ УСПЕШНО!' END,
    (i * 7) % 13 >= 8, 'all', 'pc' || (i % 30), 'u', '7' || char(1040 + i % 3),
    strftime('%Y-%m-%dT%H:%M:%S', 1740808800 + i * 60 + 10800 + 300 + i % 600, 'unixepoch') || '+03:00',
    (1740808800 + i * 60 + 300 + i % 600) * 1000
  FROM n;
INSERT INTO result_positions (result_uid, position, question_index, answer, is_right)
  SELECT 'r' || i, p, (p * 7 + i) % (12 + i % 2), (i + p) % 4, (i * 7 + p * 13) % 10 < 6
  FROM n, k WHERE p < 12 + i % 2;
COMMIT;
ANALYZE;
)"_s.arg(Records);
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(u"sqlite3"_s, {journalFile()});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        qWarning("sqlite3: %s", p.readAllStandardError().constData());
        return false;
    }
    QFile done(journalFile() + u".done"_s);
    return done.open(QIODevice::WriteOnly);
}

// Waits, serving events, until shown() holds; false after a minute.
bool waitFor(const std::function<bool()> &shown) {
    QElapsedTimer limit;
    limit.start();
    while (!shown()) {
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the table did before: every row read at once, then a QTableWidget item per cell with
// its sort key, as the window made them.
double fullLoad(const QString &spool) {
    QElapsedTimer clock;
    clock.start();
    orvant::Journal journal(journalFile(), spool);
    orvant::JournalFilter every;
    every.withUnevaluated = true;
    const orvant::JournalRows read = journal.rows(every);
    QTableWidget grid(1, 7);
    grid.resize(622, 240);
    grid.setRowCount(int(read.rows.size()));
    for (int r = 0; r < int(read.rows.size()); ++r) {
        const orvant::JournalRecord &rec = read.rows[std::size_t(r)].record;
        const QStringList cells = orvant::journalCells(rec);
        const QVariant keys[] = {rec.student,
                                 rec.baseName,
                                 rec.ballSys > 0 ? rec.grade / rec.ballSys : 0.0,
                                 rec.started.time().msecsSinceStartOfDay(),
                                 rec.elapsedSeconds,
                                 rec.started.toSecsSinceEpoch(),
                                 cells[6]};
        for (int c = 0; c < 7; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setData(Qt::UserRole, keys[c]);
            item->setData(Qt::UserRole + 1, rec.uid);
            grid.setItem(r, c, item);
        }
    }
    grid.show();
    QCoreApplication::processEvents();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("rows %zu\n", read.rows.size());
    return ms;
}

// The table now: the index, then the pages of the rows on the screen; sortColumn >= 0 as after
// a click on that heading (every record read once, on the journal's thread, for its key).
double pagedLoad(const QString &spool, int sortColumn = -1) {
    QElapsedTimer clock;
    clock.start();
    JournalThreadProxy proxy(journalFile(), spool);
    ResultsTableModel model(&proxy);
    QTableView view;
    view.setModel(&model);
    view.resize(622, 240);
    view.show();
    if (sortColumn >= 0)
        model.setSort(sortColumn, Qt::AscendingOrder);
    else
        model.reload();
    const bool shown = waitFor(
        [&] { return model.records() > 0 && !model.index(0, 0).data().toString().isEmpty(); });
    QCoreApplication::processEvents(); // painted
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("rows %d pages %d %s\n", model.records(), model.pagesAsked(),
                shown ? "shown" : "NOT SHOWN");
    return shown ? ms : -1;
}

double bareWindow() {
    QElapsedTimer clock;
    clock.start();
    QTableView view;
    view.resize(622, 240);
    view.show();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

struct ChildRun {
    bool ok = false;
    double ms = 0;
    double peakMiB = 0;
};

// This program again with --child MODE, its own rusage taken.
ChildRun runChild(const char *mode) {
    ChildRun run;
    int out[2];
    if (::pipe(out) != 0)
        return run;
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray spool =
        QFile::encodeName(dataDir() + u"/spool-"_s + QLatin1StringView(mode) + u".sqlite"_s);
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        const char *argv[] = {self.constData(), "--child", mode, spool.constData(), nullptr};
        ::execv(argv[0], const_cast<char **>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakMiB = double(usage.ru_maxrss) / 1024;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("ms "))
            run.ms = line.mid(3).toDouble();
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.ms > 0;
    return run;
}

void measure(benchmark::State &state, const char *mode) {
    if (!makeJournal()) {
        state.SkipWithError("the journal could not be made (is sqlite3 installed?)");
        return;
    }
    ChildRun last;
    for (auto _ : state) {
        last = runChild(mode);
        if (!last.ok) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(last.ms / 1000);
    }
    state.counters["first_rows_ms"] = last.ms;
    state.counters["maxrss_MB"] = last.peakMiB;
}

void BM_TableOpen_Paged(benchmark::State &state) {
    measure(state, "paged");
}
void BM_TableOpen_PagedSortedByName(benchmark::State &state) {
    measure(state, "sorted");
}
void BM_TableOpen_FullLoadBefore(benchmark::State &state) {
    measure(state, "full");
}
void BM_TableOpen_BareWindow(benchmark::State &state) {
    measure(state, "bare");
}

BENCHMARK(BM_TableOpen_Paged)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableOpen_PagedSortedByName)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableOpen_FullLoadBefore)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableOpen_BareWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QString spool = QFile::decodeName(argv[3]);
        const QString mode = QString::fromLatin1(argv[2]);
        const double ms = mode == "paged"_L1    ? pagedLoad(spool)
                          : mode == "sorted"_L1 ? pagedLoad(spool, 0)
                          : mode == "full"_L1   ? fullLoad(spool)
                                                : bareWindow();
        std::printf("ms %.3f\n", ms);
        std::fflush(stdout);
        return ms > 0 ? 0 : 1;
    }
    return runBenchmarks<QApplication>(argc, argv);
}
