// A scripted HTTP/1.1 server on 127.0.0.1 for tests. Each path answers with a
// scripted reply: status, headers, body, a delay before the answer, a slow drip of
// the body, or a dropped connection. Every request is recorded.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace qmtest {

struct Reply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;        // wait before sending anything
    bool drop = false;      // close the connection without an answer
    int dripChunk = 0;      // when > 0: send the body in chunks of this size ...
    int dripIntervalMs = 0; // ... every this many milliseconds
    bool endless = false;   // with drip: never stop sending

    static Reply json(QByteArray body, int status = 200, QByteArray contentType = "application/json");
    static Reply html(QByteArray body, int status = 200);
    static Reply redirect(const QByteArray &location, int status = 302);
};

struct Request {
    QByteArray method;
    QByteArray target; // path and query as sent
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Answers requests whose path equals `path` (query ignored). Later calls replace.
    void on(const QByteArray &path, Reply reply);
    // Answers the next requests of `path` with these replies in turn, then the last.
    void onSequence(const QByteArray &path, QList<Reply> replies);
    // Computes the reply from the request (takes precedence over on()).
    void onRequest(std::function<Reply(const Request &)> handler) { m_handler = std::move(handler); }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsFor(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const Request &request);

private:
    void handleConnection(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    QHash<QByteArray, QList<Reply>> m_replies;
    std::function<Reply(const Request &)> m_handler;
    QList<Request> m_requests;
};

} // namespace qmtest
