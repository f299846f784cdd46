#pragma once

#include <vector>

namespace orvant {

// How long one call to a journal server may take before it is cut: the server's own
// statement timeout (10 s) and a margin for the link.
inline constexpr int JournalCallMs = 15000;
// A listing or the figures over a whole journal: long, but still not for ever.
inline constexpr int JournalListingMs = 120000;

// Bounds a blocking call on a journal server's connection. A call that has not returned by
// its deadline, or when abortJournalCalls() is called, has its connection's socket shut
// down, so the call returns with an error at once: a link that went silent holds no
// thread for ever, whatever TCP can see of it. socket < 0 arms nothing. Thread-safe.
class CallDeadline {
public:
    CallDeadline(int socket, int msecs = JournalCallMs);
    // For a call that makes its connection itself (Qt's driver opening one, with queries of
    // its own after libpq's connect timeout): at the deadline, the stream sockets this
    // process opened meanwhile to one of these ports (TCP, or a PostgreSQL Unix socket of
    // that port) are cut.
    static CallDeadline forNewConnections(const std::vector<int> &ports, int msecs = JournalCallMs);
    CallDeadline(CallDeadline &&other) noexcept
        : m_id(other.m_id) {
        other.m_id = 0;
    }
    ~CallDeadline();
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

    // Whether the deadline cut the connection.
    bool expired() const;

private:
    CallDeadline() = default;
    unsigned long long m_id = 0;
};

// Cuts every connection armed now: for a program that is closing and keeps its results in
// the local store anyway.
void abortJournalCalls();

} // namespace orvant
