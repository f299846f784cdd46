#include "journal/call_deadline.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace orvant {

namespace {

using Clock = std::chrono::steady_clock;

struct Armed {
    int socket; // -1: the new connections to ports
    Clock::time_point deadline;
    std::set<int> before; // the descriptors open when it was armed
    std::vector<int> ports;
};

std::set<int> openDescriptors() {
    std::set<int> fds;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        // Not the listing's own descriptor: the next socket may get its number.
        const int own = ::dirfd(d);
        while (const dirent *e = ::readdir(d)) {
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != own)
                fds.insert(std::atoi(e->d_name));
        }
        ::closedir(d);
    }
    return fds;
}

// Whether fd is a connected stream socket to one of the ports.
bool connectedToPort(int fd, const std::vector<int> &ports) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    int port = -1;
    if (peer.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    } else if (peer.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    } else if (peer.ss_family == AF_UNIX) {
        const char *path = reinterpret_cast<const sockaddr_un &>(peer).sun_path;
        const char *name = std::strrchr(path, '/');
        name = name ? name + 1 : path;
        if (std::strncmp(name, ".s.PGSQL.", 9) == 0)
            port = std::atoi(name + 9);
    }
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

void cut(const Armed &a) {
    if (a.socket >= 0) {
        ::shutdown(a.socket, SHUT_RDWR);
        return;
    }
    for (int fd : openDescriptors()) {
        if (!a.before.count(fd) && connectedToPort(fd, a.ports))
            ::shutdown(fd, SHUT_RDWR);
    }
}

// One thread watches every deadline of the process; it is started by the first one and
// lives as long as the process (it holds nothing but the table).
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    std::map<unsigned long long, Armed> armed;
    std::set<unsigned long long> expired;
    unsigned long long next = 1;
    bool started = false;

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point wake = now + std::chrono::hours(1);
            for (auto it = armed.begin(); it != armed.end();) {
                if (it->second.deadline <= now) {
                    // The descriptor stays open (its owner closes it), so it cannot have
                    // been reused meanwhile; shutting it down wakes the blocked call.
                    cut(it->second);
                    expired.insert(it->first);
                    it = armed.erase(it);
                } else {
                    wake = std::min(wake, it->second.deadline);
                    ++it;
                }
            }
            changed.wait_until(guard, wake);
        }
    }
};

Watch &watch() {
    // Never destroyed: the thread may outlive the static destructors of a program that ends.
    static Watch *w = new Watch;
    return *w;
}

} // namespace

CallDeadline::CallDeadline(int socket, int msecs) {
    if (socket < 0)
        return;
    Watch &w = watch();
    const std::lock_guard guard(w.lock);
    if (!w.started) {
        w.started = true;
        std::thread([&w] { w.run(); }).detach();
    }
    m_id = w.next++;
    w.armed[m_id] = {socket, Clock::now() + std::chrono::milliseconds(msecs), {}, {}};
    w.changed.notify_all();
}

CallDeadline CallDeadline::forNewConnections(const std::vector<int> &ports, int msecs) {
    CallDeadline d;
    std::set<int> before = openDescriptors();
    Watch &w = watch();
    const std::lock_guard guard(w.lock);
    if (!w.started) {
        w.started = true;
        std::thread([&w] { w.run(); }).detach();
    }
    d.m_id = w.next++;
    w.armed[d.m_id] = {-1, Clock::now() + std::chrono::milliseconds(msecs), std::move(before),
                       ports};
    w.changed.notify_all();
    return d;
}

CallDeadline::~CallDeadline() {
    if (!m_id)
        return;
    Watch &w = watch();
    const std::lock_guard guard(w.lock);
    w.armed.erase(m_id);
    w.expired.erase(m_id);
}

bool CallDeadline::expired() const {
    if (!m_id)
        return false;
    Watch &w = watch();
    const std::lock_guard guard(w.lock);
    return w.expired.count(m_id) != 0;
}

void abortJournalCalls() {
    Watch &w = watch();
    const std::lock_guard guard(w.lock);
    for (const auto &[id, a] : w.armed) {
        cut(a);
        w.expired.insert(id);
    }
    w.armed.clear();
}

} // namespace orvant
