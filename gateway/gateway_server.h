// The HTTP face of the paper source: GET /get-papers?journal=...[&journal=...] with
// the paper service's answer, and GET /health. Answers carry Cache-Control and an
// ETag (If-None-Match gives 304), so a standard HTTP cache can sit in front.
#pragma once

#include "paper_source.h"

#include <QAbstractHttpServer>
#include <QCoroTask>

class QHttpServerResponder;

namespace gateway {

class GatewayServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit GatewayServer(papersource::PaperSource &source, QObject *parent = nullptr);

    static constexpr int kMaxFeedsPerRequest = 200;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QCoro::Task<> servePapers(QHttpServerResponder responder, QPointer<QTcpSocket> socket, QStringList feeds,
                              QByteArray ifNoneMatch, QByteArray logLine);

    papersource::PaperSource &m_source;
};

// "ADDRESS:PORT" ("[::1]:8080" for IPv6); false when malformed.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port);

} // namespace gateway
