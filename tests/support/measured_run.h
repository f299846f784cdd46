#pragma once
// Runs a program as a child process of its own and measures what that child alone took:
// processor time and peak resident memory from wait4, so that every row of a hostile table
// is measured on its own (the suite's own peak would mask all rows after the largest one).
// A child that runs past its time is killed and reported as such. Suites that use it depend
// on the measure_child target.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace orvant::testing {

struct MeasuredRun {
    bool finished = false; // ended by itself within the time
    int exitCode = -1;     // -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    double cpuSeconds = 0;
    qint64 peakKiB = 0;
    double wallSeconds = 0;
    QString out;
    QString err;
};

// Runs program with args, stdin from /dev/null, for at most wallSeconds, through the small
// measure_child (see there why). addressLimit, when not 0, caps the child's address space
// (not in sanitizer builds, which reserve terabytes), so that a fault that would take
// gigabytes ends in a failed allocation instead.
inline MeasuredRun runMeasured(const QString &program, const QStringList &args, double wallSeconds,
                               qint64 addressLimit = 0) {
    MeasuredRun run;
    QTemporaryFile outFile, errFile, resultFile;
    if (!outFile.open() || !errFile.open() || !resultFile.open())
        return run;
    std::vector<QByteArray> storage;
    storage.push_back(QByteArrayLiteral(ORVANT_BINARY_DIR "/tests/measure_child"));
    storage.push_back(QFile::encodeName(resultFile.fileName()));
    storage.push_back(QByteArray::number(wallSeconds));
    storage.push_back(QByteArray::number(addressLimit));
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(outFile.handle(), 1);
        ::dup2(errFile.handle(), 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    resultFile.seek(0);
    const QList<QByteArray> fields = resultFile.readAll().simplified().split(' ');
    if (fields.size() == 6) {
        run.finished = fields[0] == "1";
        run.exitCode = run.finished ? fields[1].toInt() : -1;
        run.signal = fields[2].toInt();
        run.cpuSeconds = fields[3].toDouble();
        run.peakKiB = fields[4].toLongLong();
        run.wallSeconds = fields[5].toDouble();
    }
    outFile.seek(0);
    errFile.seek(0);
    run.out = QString::fromUtf8(outFile.readAll());
    run.err = QString::fromUtf8(errFile.readAll());
    return run;
}

} // namespace orvant::testing
