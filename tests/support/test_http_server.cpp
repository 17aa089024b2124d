/*
 * Serves scripted HTTP replies to tests on a loopback port. Each accepted socket buffers bytes
 * until the end of the headers, then becomes a Request that is recorded and announced. respond
 * then picks a Reply from the handler or the per-path table and writes it at once, after a delay,
 * in timed chunks, or drops the connection. Every reply closes its connection.
 */
#include "test_http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace qmtest {

Reply Reply::json(QByteArray body, int status, QByteArray contentType)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    // An empty content type adds no header here, so the sender falls back to text/plain.
    if (!contentType.isEmpty())
        r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

Reply Reply::html(QByteArray body, int status)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return r;
}

Reply Reply::redirect(const QByteArray &location, int status)
{
    Reply r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    // Port 0 lets the system choose a free port, read back through port().
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            handleConnection(socket);
    });
}

TestHttpServer::~TestHttpServer() = default;

void TestHttpServer::on(const QByteArray &path, Reply reply)
{
    m_replies[path] = {std::move(reply)};
}

void TestHttpServer::onSequence(const QByteArray &path, QList<Reply> replies)
{
    m_replies[path] = std::move(replies);
}

QList<Request> TestHttpServer::requestsFor(const QByteArray &path) const
{
    QList<Request> out;
    for (const auto &r : m_requests)
        if (r.path() == path)
            out.append(r);
    return out;
}

void TestHttpServer::handleConnection(QTcpSocket *socket)
{
    // Parenting to the server frees sockets still open when it is destroyed; closed ones delete
    // themselves on disconnect.
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // Only the request line and headers are parsed; any body stays unread in the buffer.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Lines end in "\r\n"; splitting on '\n' and trimming drops the '\r'.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A repeated header name keeps its last value.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        buffer->remove(0, end + 4);
        m_requests.append(request);
        emit requestReceived(request);
        respond(socket, request);
    });
}

void TestHttpServer::respond(QTcpSocket *socket, const Request &request)
{
    Reply reply;
    if (m_handler) {
        reply = m_handler(request);
    } else {
        auto it = m_replies.find(request.path());
        if (it == m_replies.end() || it->isEmpty()) {
            reply.status = 404;
            reply.body = "not found";
        } else {
            // A sequence hands out its replies in turn and then keeps the last: with A, B, C
            // queued, requests get A, B, C, C, C.
            reply = it->size() > 1 ? it->takeFirst() : it->first();
        }
    }
    // The socket can be gone by the time a delayed send runs; the guard makes that case do
    // nothing.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, reply]() {
        if (!guard)
            return;
        if (reply.drop) {
            guard->abort();
            return;
        }
        // The reason phrase is always "Status"; only the number varies.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        bool hasType = false;
        for (const auto &[name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
            hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
        }
        if (!hasType)
            head += "Content-Type: text/plain\r\n";
        // A drip reply has no Content-Length, so the client learns the end only when the
        // connection closes.
        if (reply.dripChunk > 0) {
            head += "Connection: close\r\n\r\n";
            guard->write(head);
            auto offset = std::make_shared<qsizetype>(0);
            auto *timer = new QTimer(guard);
            timer->setInterval(reply.dripIntervalMs);
            QObject::connect(timer, &QTimer::timeout, guard, [guard, reply, offset, timer] {
                if (!guard)
                    return;
                if (reply.endless) {
                    guard->write(QByteArray(reply.dripChunk, 'x'));
                    return;
                }
                // Example: a 10-byte body in chunks of 4 goes out as 4, 4 and 2 bytes; offset
                // reaches 12, past the size, so the timer stops and the socket closes.
                guard->write(reply.body.mid(*offset, reply.dripChunk));
                *offset += reply.dripChunk;
                if (*offset >= reply.body.size()) {
                    timer->stop();
                    guard->disconnectFromHost();
                }
            });
            timer->start();
            return;
        }
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        guard->write(head + reply.body);
        guard->disconnectFromHost();
    };
    // The single shot runs in the socket's context, so it is dropped if the socket is destroyed
    // first.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, send);
    else
        send();
}

} // namespace qmtest
