#include "call_deadline.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/socket.h>

namespace orvant {

namespace {

using Clock = std::chrono::steady_clock;

struct Armed {
    int socket;
    Clock::time_point deadline;
};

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
                    ::shutdown(it->second.socket, SHUT_RDWR);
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
    w.armed[m_id] = {socket, Clock::now() + std::chrono::milliseconds(msecs)};
    w.changed.notify_all();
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
        ::shutdown(a.socket, SHUT_RDWR);
        w.expired.insert(id);
    }
    w.armed.clear();
}

} // namespace orvant
