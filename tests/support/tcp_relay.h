#pragma once

// A relay on 127.0.0.1 in front of a server's Unix socket, for the link faults of the
// journal: it passes bytes through, passes them late (a slow link), or swallows them while
// keeping every connection open (a silent link: the peer's kernel still acknowledges, so
// only the program's own deadlines can notice).

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvant::testing {

class TcpRelay {
public:
    enum class Mode { Pass, Silent };

    explicit TcpRelay(std::string unixSocket)
        : m_target(std::move(unixSocket)) {}
    ~TcpRelay() { stop(); }

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 64) != 0)
            return false;
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        for (const Pair &p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        m_pairs.clear();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    void setMode(Mode mode) { m_mode = mode; }
    // Each connection passes this many chunks from the client (the connection's set-up:
    // SSL request and start-up message), then falls silent (0: never); for a server that
    // stops answering once a connection is made.
    void setSilentAfterChunks(int n) { m_silentAfterChunks = n; }
    // Each chunk is passed on this much later (both ways).
    void setDelayMs(int ms) { m_delayMs = ms; }
    // How many connections the relay has taken.
    int accepted() const { return m_accepted; }
    // Cuts every connection open now (as a server that went away would).
    void dropAll() { m_dropAll = true; }

private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    struct Pair {
        int client;
        int server;
        int fromClient = 0;
        std::deque<Chunk> toServer;
        std::deque<Chunk> toClient;
    };

    int connectTarget() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        m_target.copy(u.sun_path, sizeof u.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&u), sizeof u) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool flush(int fd, std::deque<Chunk> &queue) {
        const auto now = std::chrono::steady_clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            const std::string &b = queue.front().bytes;
            if (::send(fd, b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size()))
                return false;
            queue.pop_front();
        }
        return true;
    }

    void run() {
        while (!m_stop) {
            if (m_dropAll.exchange(false)) {
                for (const Pair &p : m_pairs) {
                    ::close(p.client);
                    ::close(p.server);
                }
                m_pairs.clear();
            }
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair &p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            const std::size_t polled = m_pairs.size();
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    ++m_accepted;
                    const int s = connectTarget();
                    if (s < 0)
                        ::close(c);
                    else
                        m_pairs.push_back({c, s, 0, {}, {}});
                }
            }
            const auto due =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(m_delayMs.load());
            std::vector<std::size_t> dead;
            for (std::size_t i = 0; i < polled; ++i) {
                Pair &p = m_pairs[i];
                bool alive = true;
                for (int side = 0; side < 2 && alive; ++side) {
                    const pollfd &f = fds[1 + 2 * i + side];
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[65536];
                    const ssize_t n = ::recv(f.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n <= 0) {
                        alive = false;
                        break;
                    }
                    // Silent: read and dropped, so the sender's kernel sees its bytes taken.
                    const int after = m_silentAfterChunks;
                    if (side == 0)
                        ++p.fromClient;
                    if (m_mode == Mode::Silent || (after > 0 && p.fromClient > after))
                        continue;
                    (side == 0 ? p.toServer : p.toClient).push_back({due, std::string(buffer, n)});
                }
                alive = alive && flush(p.server, p.toServer) && flush(p.client, p.toClient);
                if (!alive)
                    dead.push_back(i);
            }
            for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
                ::close(m_pairs[*it].client);
                ::close(m_pairs[*it].server);
                m_pairs.erase(m_pairs.begin() + std::ptrdiff_t(*it));
            }
        }
    }

    std::string m_target;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dropAll{false};
    std::atomic<Mode> m_mode{Mode::Pass};
    std::atomic<int> m_delayMs{0};
    std::atomic<int> m_silentAfterChunks{0};
    std::atomic<int> m_accepted{0};
    std::vector<Pair> m_pairs;
};

} // namespace orvant::testing
