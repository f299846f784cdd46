// Starts a program and reports what it alone took, for measured_run.h. A child forked from a
// large process inherits that process's resident size as the floor of its peak (the kernel
// keeps the high-water mark across exec), so the suites start this small program first and
// it starts the program to measure.
//
//   measure_child RESULT WALL_SECONDS ADDRESS_LIMIT PROGRAM ARGS...
//
// RESULT gets one line: finished exit_code signal cpu_seconds peak_kib wall_seconds. The
// program inherits stdin, stdout and stderr; past WALL_SECONDS it is killed. ADDRESS_LIMIT,
// when not 0, caps its address space.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fputs("usage: measure_child RESULT WALL_SECONDS ADDRESS_LIMIT PROGRAM ARGS...\n",
                   stderr);
        return 2;
    }
    const double wall = std::atof(argv[2]);
    const long long limit = std::atoll(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        if (limit > 0) {
            const rlimit l{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_AS, &l);
        }
        execv(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    bool finished = false;
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (;;) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            finished = true;
            break;
        }
        if (elapsed() > wall) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    FILE *out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    std::fprintf(out, "%d %d %d %.3f %ld %.3f\n", finished ? 1 : 0,
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                 seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, elapsed());
    std::fclose(out);
    return 0;
}
