#include "net/http_client.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>

#include <array>
#include <memory>

Q_LOGGING_CATEGORY(lcHttp, "quillmere.http")

namespace qm {

namespace {

// Deletes QObjects through the event loop: a reply may still be inside one of its
// own signal emissions when the request ends.
struct LaterDeleter {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

// Why a request was cut short by this client (rather than by the network).
enum class Abort { None, TimeLimit, TooLarge, Abandoned };

QString describe(const HttpRequest &request, const QString &what)
{
    return what + QStringLiteral(" (") + request.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) +
           QStringLiteral(")");
}

} // namespace

QCoro::Task<HttpResponse> httpGet(HttpRequest request)
{
    const bool hasOwner = !request.owner.isNull();
    if (!request.url.isValid() || request.url.host().isEmpty() ||
        (request.url.scheme() != QLatin1String("http") && request.url.scheme() != QLatin1String("https")))
        throw HttpError(describe(request, QStringLiteral("Not an http(s) address")).toStdString());

    std::unique_ptr<QNetworkAccessManager, LaterDeleter> manager(new QNetworkAccessManager());

    QNetworkRequest nr(request.url);
    if (request.maxRedirects > 0) {
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        nr.setMaximumRedirectsAllowed(request.maxRedirects);
    } else {
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    for (const auto &[name, value] : request.headers)
        nr.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(manager->get(nr));
    QNetworkReply *r = reply.get();

    auto body = std::make_shared<QByteArray>();
    auto abort = std::make_shared<Abort>(Abort::None);
    const qint64 cap = request.maxBodyBytes;

    auto stop = [r, abort](Abort why) {
        if (*abort == Abort::None)
            *abort = why;
        r->abort();
    };

    // Read as the bytes arrive so that an oversize answer is cut off at the cap
    // instead of being buffered whole.
    auto drain = [r, body, cap, stop]() {
        const qint64 available = r->bytesAvailable();
        if (available <= 0)
            return;
        if (body->size() + available > cap) {
            stop(Abort::TooLarge);
            return;
        }
        body->append(r->read(available));
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, drain);

    // One-shot completion owned by this request: however often the reply reports
    // its end, the waiting coroutine is resumed once, by a watcher of its own.
    auto finished = std::make_shared<QPromise<void>>();
    finished->start();
    QFuture<void> whenFinished = finished->future();
    QObject::connect(r, &QNetworkReply::finished, r, [finished] {
        if (!finished->future().isFinished())
            finished->finish();
    });

    // The limit covers the whole answer: a transfer timeout alone restarts with
    // every byte, so a slow drip would never end.
    std::unique_ptr<QTimer, LaterDeleter> timer;
    if (request.timeLimit) {
        timer.reset(new QTimer());
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, r, [stop] { stop(Abort::TimeLimit); });
        timer->start(*request.timeLimit);
    }

    if (hasOwner) {
        if (!request.owner)
            stop(Abort::Abandoned);
        else
            QObject::connect(request.owner.data(), &QObject::destroyed, r, [stop] { stop(Abort::Abandoned); });
    }

    if (!r->isFinished())
        co_await whenFinished;
    if (timer)
        timer->stop();
    if (*abort == Abort::None)
        drain();
    QObject::disconnect(r, nullptr, nullptr, nullptr);

    if (hasOwner && !request.owner && *abort == Abort::None)
        *abort = Abort::Abandoned;
    switch (*abort) {
    case Abort::TimeLimit:
        throw HttpError(describe(request, QStringLiteral("No complete answer within %1 ms")
                                              .arg(request.timeLimit->count()))
                            .toStdString());
    case Abort::TooLarge:
        throw HttpError(
            describe(request, QStringLiteral("Answer larger than %1 bytes").arg(request.maxBodyBytes)).toStdString());
    case Abort::Abandoned:
        throw HttpError(describe(request, QStringLiteral("Request abandoned")).toStdString());
    case Abort::None: break;
    }

    const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = r->error();
    // Errors of the content or server classes come with a complete HTTP answer whose
    // status the caller judges; everything else (connection, protocol, redirects, a
    // body cut off) leaves no usable answer.
    const bool httpAnswer = statusAttr.isValid() &&
                            (error == QNetworkReply::NoError ||
                             (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                             (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError));
    if (!httpAnswer)
        throw HttpError(describe(request, r->errorString()).toStdString());

    HttpResponse response;
    response.status = statusAttr.toInt();
    response.body = std::move(*body);
    response.contentType = r->rawHeader("Content-Type");
    response.finalUrl = r->url();
    co_return response;
}

namespace {

// windows-1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 control of
// the same value, as browsers do.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeWindows1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// The labels browsers read as windows-1252.
bool isWindows1252Label(const QByteArray &label)
{
    static const QByteArrayList labels = {
        "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "latin-1", "us-ascii",
        "windows-1252", "x-cp1252",
    };
    return labels.contains(label);
}

bool isUtf8Label(const QByteArray &label)
{
    return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).trimmed();
        return value.toLower();
    }
    return {};
}

std::optional<QString> decodeStrictUtf8(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Whether the bytes hold at least one well-formed UTF-8 sequence of two to four
// bytes (no overlong forms, no surrogates, nothing above U+10FFFF).
bool hasValidMultiByteUtf8(const QByteArray &body)
{
    const auto *b = reinterpret_cast<const unsigned char *>(body.constData());
    const qsizetype n = body.size();
    const auto cont = [&](qsizetype i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && b[i] >= lo && b[i] <= hi;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        if (c < 0xC2 || c > 0xF4)
            continue;
        if (c <= 0xDF) {
            if (cont(i + 1))
                return true;
        } else if (c <= 0xEF) {
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            if (cont(i + 1, lo, hi) && cont(i + 2))
                return true;
        } else {
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3))
                return true;
        }
    }
    return false;
}

QString decodeFallback(const QByteArray &body, CharsetFallback fallback)
{
    if (fallback == CharsetFallback::Utf8ThenLatin1) {
        if (auto text = decodeStrictUtf8(body))
            return *text;
        // Valid multi-byte sequences mean UTF-8 with a few bad bytes: only those become
        // U+FFFD. A body without any is taken as windows-1252 (old Latin-1 senders).
        if (hasValidMultiByteUtf8(body))
            return QStringDecoder(QStringDecoder::Utf8).decode(body);
    }
    return decodeWindows1252(body);
}

} // namespace

QString decodeBody(const QByteArray &body, const QByteArray &contentType, CharsetFallback fallback)
{
    const QByteArray label = charsetOf(contentType);
    if (label.isEmpty())
        return decodeFallback(body, fallback);
    if (isWindows1252Label(label))
        return decodeWindows1252(body);
    if (isUtf8Label(label)) {
        // The named charset is honoured: malformed sequences become U+FFFD.
        QStringDecoder decoder(QStringDecoder::Utf8);
        return decoder.decode(body);
    }
    QStringDecoder decoder(label.constData());
    if (!decoder.isValid()) {
        qCInfo(lcHttp).noquote() << QStringLiteral("Unknown charset, using the default: ") +
                                        QString::fromLatin1(label);
        return decodeFallback(body, fallback);
    }
    return decoder.decode(body);
}

} // namespace qm
