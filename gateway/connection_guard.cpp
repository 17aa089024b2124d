/*
 * Keeps a count of the server's open connections under one mutex and shuts sockets down to hold
 * limits on total connections, on connections per client address and on waiting time. The server
 * reports each connection through started, requestStarted, answerSent and closed, keyed by an
 * opaque connection pointer. oldestWaiting, the sweeper and shutWaiting pass over busy entries,
 * those between a request and its answer. A sweeper thread wakes every 250 ms and shuts waiting
 * entries past their deadline; shutting only calls shutdown and lowers the counts, and the entry
 * stays until closed erases it.
 */
#include "connection_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace gateway {

namespace {
// The key is the raw 4 or 16 address bytes without the port, so every connection from one host
// shares it; a null or other-family address gives the empty key, shared by all such connections.
std::string addressKey(const sockaddr *address)
{
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        return std::string(reinterpret_cast<const char *>(&in->sin_addr), sizeof in->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        return std::string(reinterpret_cast<const char *>(&in6->sin6_addr), sizeof in6->sin6_addr);
    }
    return {};
}
} // namespace

ConnectionGuard::ConnectionGuard(Limits limits) : m_limits(limits)
{
    m_sweeper = std::thread([this] { sweep(); });
}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under the lock means the sweeper cannot miss it between its check and
        // its wait, and the notify ends the wait without the 250 ms pause.
        m_quit = true;
    }
    m_wake.notify_all();
    m_sweeper.join();
}

void ConnectionGuard::shut(Entry &entry)
{
    if (entry.shut)
        return;
    // The server still owns the socket (it reports the close, under this lock, before
    // it closes it), so the descriptor cannot belong to another connection here.
    ::shutdown(entry.fd, SHUT_RDWR);
    entry.shut = true;
    ++m_shut;
    --m_open;
    // The per-address count drops here, once; closed skips the drop for shut entries, and a count
    // that reaches zero is erased.
    if (auto it = m_perAddress.find(entry.address); it != m_perAddress.end() && --it->second <= 0)
        m_perAddress.erase(it);
}

ConnectionGuard::Entry *ConnectionGuard::oldestWaiting(const std::string *address, const void *except)
{
    Entry *oldest = nullptr;
    for (auto &[connection, entry] : m_entries) {
        if (connection == except || entry.shut || entry.busy || (address && entry.address != *address))
            continue;
        if (!oldest || entry.since < oldest->since)
            oldest = &entry;
    }
    return oldest;
}

void ConnectionGuard::started(const void *connection, int fd, const sockaddr *address)
{
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    Entry &entry = m_entries[connection];
    entry.fd = fd;
    entry.address = addressKey(address);
    entry.since = now;
    entry.deadline = now + m_limits.headDeadline;
    ++m_open;
    const int fromAddress = ++m_perAddress[entry.address];
    // Example with maxPerAddress 4: a fifth connection from one address shuts that address's
    // oldest waiting connection, or the new one itself when all the others are busy or shut,
    // bringing the count back to 4.
    if (fromAddress > m_limits.maxPerAddress) {
        if (Entry *victim = oldestWaiting(&entry.address, connection))
            shut(*victim);
        else
            shut(entry);
    }
    // Skipped when the new entry was just shut, since shut already lowered m_open.
    if (!entry.shut && m_open > m_limits.maxConnections) {
        if (Entry *victim = oldestWaiting(nullptr, connection))
            shut(*victim);
        else
            shut(entry);
    }
}

void ConnectionGuard::requestStarted(const void *connection)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(connection); it != m_entries.end())
        it->second.busy = true;
}

void ConnectionGuard::answerSent(const void *connection)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(connection); it != m_entries.end()) {
        const Clock::time_point now = Clock::now();
        it->second.busy = false;
        it->second.since = now;
        it->second.deadline = now + m_limits.idleTimeout;
    }
}

void ConnectionGuard::closed(const void *connection)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(connection);
    if (it == m_entries.end())
        return;
    if (!it->second.shut) {
        --m_open;
        if (auto at = m_perAddress.find(it->second.address); at != m_perAddress.end() && --at->second <= 0)
            m_perAddress.erase(at);
    }
    m_entries.erase(it);
}

void ConnectionGuard::shutWaiting()
{
    std::lock_guard lock(m_mutex);
    for (auto &[connection, entry] : m_entries)
        if (!entry.busy)
            shut(entry);
}

int ConnectionGuard::open() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

int ConnectionGuard::shutCount() const
{
    std::lock_guard lock(m_mutex);
    return m_shut;
}

void ConnectionGuard::sweep()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        m_wake.wait_for(lock, std::chrono::milliseconds(250));
        const Clock::time_point now = Clock::now();
        for (auto &[connection, entry] : m_entries)
            if (!entry.busy && !entry.shut && entry.deadline <= now)
                shut(entry);
    }
}

} // namespace gateway
