// A bare HTTP/1.x client over one loopback connection, for what a library client
// hides: pipelining, HEAD, unfinished requests, oversize heads, who closes when. It
// waits on the event loop, so servers living in the test keep answering.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <optional>

namespace qmtest {

// One parsed response. A header sent twice keeps only its last value, since the map holds one
// value per name. The body is exactly as many bytes as Content-Length gave.
struct RawResponse {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Every received byte collects in m_buffer, fed both by the readyRead handler and by each wait
// loop. read() takes one response off its front and leaves later pipelined bytes for the next
// call. m_closed, once set, is never cleared.
class RawClient {
public:
    explicit RawClient(quint16 port, const QHostAddress &from = {}) : m_port(port)
    {
        // A bound socket sits in BoundState, which connected() treats like an unconnected one.
        // Binding to 127.0.0.x lets a test spread connections over several source addresses.
        if (!from.isNull())
            m_socket.bind(from);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_buffer += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
            // Only these two errors count as the peer going away; a refused connection leaves
            // m_closed false.
            if (e == QAbstractSocket::RemoteHostClosedError || e == QAbstractSocket::NetworkError)
                m_closed = true;
        });
    }

    // Returns at once, so many clients can start connecting before any is waited on.
    void connectNow() { m_socket.connectToHost(QHostAddress::LocalHost, m_port); }
    bool connected(int timeoutMs = 5000)
    {
        // Starts connecting only from rest, so calling it after connectNow() just waits. False if
        // not connected within the time.
        if (m_socket.state() == QAbstractSocket::UnconnectedState || m_socket.state() == QAbstractSocket::BoundState)
            connectNow();
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray &bytes)
    {
        // flush() hands over what the socket takes now; the rest goes out as the event loop runs.
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Writes `bytes` in pieces while the server keeps the connection; how much it took.
    qint64 sendWhileOpen(const QByteArray &piece, qint64 total, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        while (sent < total && !m_closed && clock.elapsed() < timeoutMs) {
            // Keeps under 256 KiB queued and pauses 5 ms while more than 64 KiB waits, so a server
            // that stops reading leaves the loop waiting rather than the queue growing. The result
            // counts bytes queued, not bytes the server took, and can pass total by less than one
            // piece.
            if (m_socket.bytesToWrite() < 256 * 1024) {
                m_socket.write(piece);
                sent += piece.size();
            }
            QTest::qWait(m_socket.bytesToWrite() > 64 * 1024 ? 5 : 0);
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                m_closed = true;
        }
        return sent;
    }

    // One response; `noBody` for an answer to HEAD.
    std::optional<RawResponse> read(bool noBody = false, int timeoutMs = 10000)
    {
        qsizetype end = -1;
        if (!QTest::qWaitFor(
                [&] {
                    m_buffer += m_socket.readAll();
                    // The head ends at the first blank line. If the server closes before a full
                    // head arrives, the answer is nullopt.
                    end = m_buffer.indexOf("\r\n\r\n");
                    return end >= 0 || m_closed;
                },
                timeoutMs) ||
            end < 0)
            return std::nullopt;
        RawResponse response;
        // Lines are split on '\n' and then trimmed, so the '\r' ends vanish; "HTTP/1.1 200 OK"
        // splits into three parts and gives status 200.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        const QList<QByteArray> status = lines.first().trimmed().split(' ');
        if (status.size() < 2 || !status[0].startsWith("HTTP/1."))
            return std::nullopt;
        response.status = status[1].toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line without a colon, or one starting with a colon, is skipped.
            if (colon > 0)
                response.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        m_buffer.remove(0, end + 4);
        // No body for HEAD, 1xx, 204 or 304. Otherwise Content-Length decides, with 0 when it is
        // absent; chunked bodies are not read.
        const bool bodyless = noBody || response.status == 304 || response.status == 204 || response.status < 200;
        const qsizetype length = bodyless ? 0 : response.headers.value("content-length", "0").toLongLong();
        if (!QTest::qWaitFor(
                [&] {
                    m_buffer += m_socket.readAll();
                    return m_buffer.size() >= length || m_closed;
                },
                timeoutMs) ||
            m_buffer.size() < length)
            return std::nullopt;
        response.body = m_buffer.left(length);
        // Whatever follows stays for the next read, which is how pipelined answers come out one by
        // one.
        m_buffer.remove(0, length);
        return response;
    }

    // True when the server closes the connection within the time.
    bool closedByServer(int timeoutMs)
    {
        return QTest::qWaitFor(
            [this] {
                // Draining input here keeps late bytes available to pending().
                m_buffer += m_socket.readAll();
                return m_closed || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    bool closed() const { return m_closed; }
    // Bytes received and not yet read as a response.
    QByteArray pending()
    {
        m_buffer += m_socket.readAll();
        // Returns a copy without consuming it, for failure messages.
        return m_buffer;
    }
    void abort() { m_socket.abort(); }

private:
    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_closed = false;
};

} // namespace qmtest
