// The HTTP face of the paper source: GET (or HEAD) /get-papers?journal=...[&journal=...]
// with the paper service's answer, and GET /health. Answers carry Cache-Control and an
// ETag (If-None-Match gives 304), so a standard HTTP cache can sit in front.
//
// HTTP is spoken by libmicrohttpd on its own thread: it bounds each request head,
// answers pipelined requests in order and honours Connection: close and HTTP/1.0.
// An answer that is cached and fresh is sent from that thread straight from the shared
// bytes; any other request is handed to the paper source on the Qt thread and its
// connection waits (suspended) for the result.
#pragma once

#include "connection_guard.h"
#include "joined_answers.h"
#include "paper_source.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>

struct MHD_Daemon;
struct MHD_Connection;

namespace gateway {

struct ServerLimits {
    int maxHeadBytes = 16 * 1024;   // request line and headers
    int maxFeedsPerRequest = 200;   // distinct names
    std::chrono::milliseconds headDeadline{10000};
    std::chrono::milliseconds idleTimeout{30000};
    int maxConnections = 1000;      // lowered to fit the open-file limit
    int maxPerAddress = 256;
    std::chrono::milliseconds stopGrace{10000};
    qint64 sharedAnswerBytes = 64 * 1024 * 1024;
    int threads = 2;
};

class GatewayServer : public QObject {
    Q_OBJECT
public:
    explicit GatewayServer(papersource::PaperSource &source, ServerLimits limits = {}, QObject *parent = nullptr);
    ~GatewayServer() override;

    static constexpr int kMaxFeedsPerRequest = 200;

    // Starts serving; false with a reason in `error`.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const { return m_port; }
    const ServerLimits &limits() const { return m_limits; }

    // Stops accepting, lets the answers in flight finish (at most the stop grace; later
    // ones get 503), closes every connection, then emits stopped().
    void stop();

signals:
    // `finished`: no answer was cut short.
    void stopped(bool finished);

public:
    struct Request; // one request's state, owned by its connection

private:
    struct Waiter {
        MHD_Connection *connection;
        Request *request;
    };

    void enqueue(QByteArray key, QStringList names, Waiter waiter);
    QCoro::Task<> resolve(QByteArray key, QStringList names);
    void release(const QByteArray &key, std::shared_ptr<const JoinedAnswer> answer, int status, const QByteArray &body);
    void checkStopped();
    void finishStop(bool finished);

    friend struct HttpCallbacks; // libmicrohttpd's callbacks (on its threads)
    // An answer for a request refused at its head (too large, another method), or -1.
    int refuse(MHD_Connection *connection, const char *method, Request *request);
    int handle(MHD_Connection *connection, const char *method, Request *request);
    int answerFromCache(MHD_Connection *connection, const JoinedAnswer &answer);

    papersource::PaperSource &m_source;
    ServerLimits m_limits;
    qint64 m_freshMs;
    std::unique_ptr<ConnectionGuard> m_guard;
    JoinedAnswers m_answers;
    MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_inFlight{0};
    std::atomic<bool> m_stopping{false};
    QHash<QByteArray, QList<Waiter>> m_waiting; // by answer key, on the Qt thread
    QTimer m_stopTimer;
    QElapsedTimer m_stopClock;
    bool m_cutShort = false;
};

// "ADDRESS:PORT" ("[::1]:8080" for IPv6); false when malformed.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port);

} // namespace gateway
