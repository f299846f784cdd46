#pragma once
// Runs a program as a child process of its own and measures what that child alone took:
// processor time and peak resident memory from wait4, so that every row of a hostile table
// is measured on its own (the suite's own peak would mask all rows after the largest one).
// A child that runs past its time is killed and reported as such.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <vector>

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

// Runs program with args, stdin from /dev/null, for at most wallSeconds. addressLimit, when
// not 0, caps the child's address space (not in sanitizer builds, which reserve terabytes),
// so that a fault that would take gigabytes ends in a failed allocation instead.
inline MeasuredRun runMeasured(const QString &program, const QStringList &args, double wallSeconds,
                               qint64 addressLimit = 0, const QByteArrayList &environment = {}) {
    MeasuredRun run;
    QTemporaryFile outFile, errFile;
    if (!outFile.open() || !errFile.open())
        return run;
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (const QByteArray &e : environment)
        storage.push_back(e);
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    for (size_t i = storage.size() - size_t(environment.size()); i < storage.size(); ++i)
        env.push_back(storage[i].data());
    env.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(outFile.handle(), 1);
        ::dup2(errFile.handle(), 2);
        if (addressLimit > 0) {
            const rlimit limit{rlim_t(addressLimit), rlim_t(addressLimit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            run.finished = true;
            break;
        }
        if (clock.elapsed() > qint64(wallSeconds * 1000)) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.wallSeconds = clock.elapsed() / 1000.0;
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    if (!run.finished)
        run.exitCode = -1;
    outFile.seek(0);
    errFile.seek(0);
    run.out = QString::fromUtf8(outFile.readAll());
    run.err = QString::fromUtf8(errFile.readAll());
    return run;
}
