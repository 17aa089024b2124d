#include "gateway_server.h"
#include "crossref_mapping.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>

namespace gateway {

namespace {
using Status = QHttpServerResponder::StatusCode;

const QByteArray kJson = "application/json; charset=utf-8";

void say(const QString &line)
{
    qInfo().noquote() << line;
}

QByteArray errorBody(const QString &message)
{
    nlohmann::ordered_json body;
    body["error"] = message.toStdString();
    return QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QByteArray etagOf(const QByteArray &body)
{
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(32) + '"';
}

// If-None-Match holds a list of tags (weak ones too) or "*".
bool matches(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (QByteArray tag : ifNoneMatch.split(',')) {
        tag = tag.trimmed();
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == "*" || tag == etag)
            return true;
    }
    return false;
}

void write(QHttpServerResponder &responder, Status status, const QByteArray &body,
           const QList<QPair<QByteArray, QByteArray>> &extra = {}, bool withBody = true)
{
    responder.writeStatusLine(status);
    if (withBody)
        responder.writeHeader("Content-Type", kJson);
    responder.writeHeader("Content-Length", QByteArray::number(withBody ? body.size() : 0));
    for (const auto &[name, value] : extra)
        responder.writeHeader(name, value);
    responder.writeBody(withBody ? body : QByteArray());
}
} // namespace

GatewayServer::GatewayServer(papersource::PaperSource &source, QObject *parent)
    : QAbstractHttpServer(parent), m_source(source)
{
}

bool GatewayServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    const QByteArray logLine = papersource::printable(QString::fromUtf8(request.url().toEncoded(QUrl::RemoveScheme |
                                                                                                 QUrl::RemoveAuthority)))
                                   .toUtf8();
    if (request.method() != QHttpServerRequest::Method::Get) {
        write(responder, Status::MethodNotAllowed, errorBody(QStringLiteral("Only GET is served.")),
              {{"Allow", "GET"}, {"Cache-Control", "no-store"}});
        return true;
    }
    if (path == QLatin1String("/health")) {
        write(responder, Status::Ok, R"({"status":"ok"})", {{"Cache-Control", "no-store"}});
        return true;
    }
    if (path != QLatin1String("/get-papers")) {
        write(responder, Status::NotFound, errorBody(QStringLiteral("Not found. Use /get-papers?journal=NAME.")),
              {{"Cache-Control", "no-store"}});
        return true;
    }
    const QStringList feeds = request.query().allQueryItemValues(QStringLiteral("journal"), QUrl::FullyDecoded);
    if (feeds.isEmpty() || feeds.size() > kMaxFeedsPerRequest) {
        write(responder, Status::BadRequest,
              errorBody(QStringLiteral("Give between 1 and %1 journal parameters.").arg(kMaxFeedsPerRequest)),
              {{"Cache-Control", "no-store"}});
        return true;
    }
    auto serve = servePapers(std::move(responder), QPointer<QTcpSocket>(socket), feeds, request.value("If-None-Match"),
                             logLine);
    Q_UNUSED(serve); // runs on; answers when the papers are there
    return true;
}

void GatewayServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // Every request is handled above.
}

QCoro::Task<> GatewayServer::servePapers(QHttpServerResponder responder, QPointer<QTcpSocket> socket,
                                         QStringList feeds, QByteArray ifNoneMatch, QByteArray logLine)
{
    QElapsedTimer clock;
    clock.start();
    auto ask = m_source.answer(feeds);
    const papersource::Answer answer = co_await ask;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        say(QStringLiteral("GET %1: client gone before the answer").arg(QString::fromUtf8(logLine)));
        co_return;
    }
    if (answer.status != 200) {
        write(responder, Status::BadGateway, answer.body, {{"Cache-Control", "no-store"}});
        say(QStringLiteral("GET %1 502 %2 ms").arg(QString::fromUtf8(logLine)).arg(clock.elapsed()));
        co_return;
    }
    const qint64 freshMs = std::chrono::milliseconds(m_source.options().freshFor).count();
    const qint64 age = answer.oldestMs > 0 ? QDateTime::currentMSecsSinceEpoch() - answer.oldestMs : 0;
    const qint64 maxAge = std::max<qint64>(0, (freshMs - std::max<qint64>(0, age)) / 1000);
    const QByteArray etag = etagOf(answer.body);
    const QList<QPair<QByteArray, QByteArray>> headers{{"Cache-Control", "public, max-age=" + QByteArray::number(maxAge)},
                                                       {"ETag", etag}};
    if (!ifNoneMatch.isEmpty() && matches(ifNoneMatch, etag)) {
        write(responder, Status::NotModified, {}, headers, false);
        say(QStringLiteral("GET %1 304 %2 ms").arg(QString::fromUtf8(logLine)).arg(clock.elapsed()));
        co_return;
    }
    write(responder, Status::Ok, answer.body, headers);
    say(QStringLiteral("GET %1 200 %2 ms").arg(QString::fromUtf8(logLine)).arg(clock.elapsed()));
}

bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return false; // IPv6 needs brackets
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    QHostAddress a;
    if (host == QLatin1String("localhost"))
        a = QHostAddress::LocalHost;
    else if (!a.setAddress(host))
        return false;
    *address = a;
    *port = quint16(p);
    return true;
}

} // namespace gateway
