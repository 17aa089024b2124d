// Keeps connections from holding the gateway: a connection that has not sent a whole
// request head within its deadline is shut, and when the connections of one client
// address, or all of them, reach their cap, the one that has waited longest without a
// request in progress is shut to make room (a new connection is refused only when
// every other one is busy with an answer). Connections are shut with shutdown(), so
// the HTTP server closes them itself; the server must report a connection closed
// before it closes its socket.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

struct sockaddr;

namespace gateway {

class ConnectionGuard {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int maxConnections = 1000;
        int maxPerAddress = 256;
        std::chrono::milliseconds headDeadline{10000}; // a new connection's first request head
        std::chrono::milliseconds idleTimeout{30000};  // the next request head after an answer
    };

    explicit ConnectionGuard(Limits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;

    void started(const void *connection, int fd, const sockaddr *address);
    void requestStarted(const void *connection);  // its request head is complete
    void answerSent(const void *connection);      // it waits for the next request
    void closed(const void *connection);

    // Shuts every connection that waits for a request (at stopping).
    void shutWaiting();

    const Limits &limits() const { return m_limits; }
    int open() const;      // connections not yet shut
    int shutCount() const; // shut by the guard since the start

private:
    struct Entry {
        int fd = -1;
        std::string address;
        Clock::time_point since;    // waiting since
        Clock::time_point deadline; // of the request head it waits for
        bool busy = false;
        bool shut = false;
    };
    using Map = std::unordered_map<const void *, Entry>;

    void shut(Entry &entry);
    // The longest waiting connection (of `address` when given), other than `except`.
    Entry *oldestWaiting(const std::string *address, const void *except);
    void sweep();

    Limits m_limits;
    mutable std::mutex m_mutex;
    Map m_entries;
    std::unordered_map<std::string, int> m_perAddress; // open connections per address
    int m_open = 0;
    int m_shut = 0;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_sweeper;
};

} // namespace gateway
