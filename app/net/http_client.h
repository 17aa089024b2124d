// One HTTP GET: extra headers, an optional limit on the whole answer, a bounded
// number of redirects, a cap on the body size, and decoding by the answer's charset.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace qm {

// Connection errors, time limits, oversize bodies and abandoned requests.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Limit on the whole answer (a slow drip does not extend it); none when empty.
    std::optional<std::chrono::milliseconds> timeLimit;
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    int maxRedirects = 5;
    // When set and destroyed before the answer is complete, the request is aborted
    // and the call throws HttpError.
    QPointer<QObject> owner;
};

struct HttpResponse {
    int status = 0;            // of the final answer, after redirects
    QByteArray body;           // raw bytes, at most maxBodyBytes
    QByteArray contentType;    // the Content-Type header as sent
    QUrl finalUrl;
};

// Performs the GET with a fresh network client that is dropped with its answer.
// Answers of any status are returned; everything else throws HttpError.
QCoro::Task<HttpResponse> httpGet(HttpRequest request);

// How a body without a usable charset is decoded.
enum class CharsetFallback {
    Utf8ThenLatin1, // JSON: UTF-8 (RFC 8259), invalid sequences replaced; windows-1252 only
                    // when the bytes hold no valid multi-byte UTF-8 sequence at all
    Latin1,
};

// Decodes a body by the charset parameter of its Content-Type; an absent or unknown
// charset uses the fallback. "ISO-8859-1"/"latin1" labels decode as windows-1252, as
// browsers do.
QString decodeBody(const QByteArray &body, const QByteArray &contentType, CharsetFallback fallback);

} // namespace qm
