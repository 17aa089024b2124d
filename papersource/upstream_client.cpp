/*
 * Fetches upstream JSON for the paper source while keeping a cap on how many requests run at once.
 * A caller gets in through Acquire if fewer than maxConcurrent requests are running; otherwise its
 * coroutine handle is queued. Permit's destructor calls release, which either frees the slot or
 * hands it to the first waiter. get wraps getOnce in a retry loop for status 429. Every call waits
 * until m_notBefore, one deadline shared by all requests. getOnce applies the time limit and the
 * body cap by aborting the reply. parseRetryAfter and usableContact are free helpers.
 */
#include "upstream_client.h"

#include <QLocale>
#include <QNetworkReply>
#include <QTimeZone>
#include <QRegularExpression>
#include <QTimer>
#include <QCoroSignal>
#include <QCoroTimer>

namespace papersource {

UpstreamClient::UpstreamClient(QByteArray userAgent, UpstreamLimits limits, QObject *parent)
    : QObject(parent), m_userAgent(std::move(userAgent)), m_limits(limits)
{
    // Qt follows redirects under this policy unless one would go from https to http;
    // setMaximumRedirectsAllowed in getOnce bounds how many are followed.
    m_nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool UpstreamClient::Acquire::await_ready()
{
    // Returning true skips suspension and takes a slot; returning false makes await_suspend queue
    // the handle without counting it, because the slot is counted only when release hands it over.
    if (client->m_running < client->m_limits.maxConcurrent) {
        ++client->m_running;
        return true;
    }
    return false;
}

void UpstreamClient::release()
{
    if (m_waiting.empty()) {
        // Only a slot that nobody waits for is freed; a handed-over slot keeps m_running
        // unchanged, so the count stays at most maxConcurrent.
        --m_running;
        return;
    }
    // The permit passes to the next waiter, resumed from the event loop so that
    // this coroutine finishes first.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QTimer::singleShot(0, this, [next] { next.resume(); });
}

struct UpstreamClient::Permit {
    UpstreamClient *client;
    // The slot is released on every way out of get: co_return, a thrown UpstreamError, or
    // destruction of the unfinished task.
    ~Permit() { client->release(); }
};

QCoro::Task<UpstreamReply> UpstreamClient::get(QUrl url)
{
    Acquire acquire{this}; // named: see Flight::Wait in paper_source.cpp
    co_await acquire;
    Permit permit{this};
    // retry counts the 429 answers received so far. With max429Retries = 3, the fourth 429 (retry
    // 3) throws "after 4 tries".
    for (int retry = 0;; ++retry) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // m_notBefore is shared, so one 429 holds back every request that reaches this point;
        // those requests sleep while still holding their slot.
        if (m_notBefore.isValid() && now < m_notBefore) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(now.msecsTo(m_notBefore)));
            co_await pause;
        }
        std::chrono::milliseconds retryAfter{0};
        auto once = getOnce(url, &retryAfter);
        UpstreamReply reply = co_await once;
        if (reply.status != 429)
            co_return reply;
        if (retry >= m_limits.max429Retries)
            throw UpstreamError("still rate-limited (status 429) after " + std::to_string(retry + 1) + " tries");
        // This check comes after the retry count. A Retry-After of 120 s against the default 60 s
        // throws at once instead of waiting.
        if (retryAfter > m_limits.maxRetryAfter)
            throw UpstreamError("rate-limited (status 429) for " + std::to_string(retryAfter.count() / 1000) +
                                " s, longer than the wait allowed");
        const QDateTime until = QDateTime::currentDateTimeUtc().addMSecs(retryAfter.count());
        // The deadline only moves later; a shorter Retry-After from a concurrent 429 never brings
        // forward one already set.
        if (!m_notBefore.isValid() || until > m_notBefore)
            m_notBefore = until;
    }
}

QCoro::Task<UpstreamReply> UpstreamClient::getOnce(const QUrl &url, std::chrono::milliseconds *retryAfter)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setRawHeader("Accept", "application/json");
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    QNetworkReply *reply = m_nam.get(request);
    // On every exit the reply is disconnected before it is aborted, so abort's signals cannot
    // reach lambdas that capture this frame's locals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->abort();
        r->deleteLater();
    });
    bool timedOut = false, tooLarge = false;
    // The limit covers the whole answer: a slow drip does not extend it.
    QTimer limit;
    limit.setSingleShot(true);
    // The timer is started once for the whole transfer and is never restarted by progress. It is
    // local, so it cannot fire after this frame ends.
    connect(&limit, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    limit.start(m_limits.timeLimit);
    const qint64 cap = m_limits.maxBodyBytes;
    // total comes from the announced length, so an oversize answer can be stopped before its body
    // arrives; received catches bodies whose length is not given.
    connect(reply, &QNetworkReply::downloadProgress, reply, [&tooLarge, reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            tooLarge = true;
            reply->abort();
        }
    });
    // A reply that has already finished would never emit finished again, so awaiting it would
    // hang.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    limit.stop();
    // An abort leaves no HTTP status, so the abort flags are checked before the status; otherwise
    // the cause would be reported as a generic network error.
    if (timedOut)
        throw UpstreamError(
            QStringLiteral("no complete answer within %1 s").arg(m_limits.timeLimit.count() / 1000.0).toStdString());
    if (tooLarge)
        throw UpstreamError("the answer is larger than " + std::to_string(cap) + " bytes");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer at all, for example a refused connection or a name
    // lookup failure.
    if (!status.isValid())
        throw UpstreamError(reply->errorString().toStdString());
    UpstreamReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    // The cap is applied again to the bytes actually read.
    if (out.body.size() > cap)
        throw UpstreamError("the answer is larger than " + std::to_string(cap) + " bytes");
    // Retry-After is read only on 429. If it is missing or unreadable, defaultRetryAfter (5000 ms
    // by default) is used.
    if (out.status == 429)
        *retryAfter = parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc())
                          .value_or(m_limits.defaultRetryAfter);
    co_return out;
}

std::optional<std::chrono::milliseconds> parseRetryAfter(const QByteArray &value, const QDateTime &now)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = v.toLongLong(&ok);
    // A plain integer means seconds, so "120" gives 120000 ms; a negative number is treated as
    // unreadable.
    if (ok)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(seconds * 1000));
    // An HTTP date: "Thu, 17 Dec 2026 06:00:30 GMT" (English names, always GMT).
    QString text = QString::fromLatin1(v);
    if (!text.endsWith(QLatin1String(" GMT")))
        return std::nullopt;
    // The format string has no zone field, so the " GMT" suffix is removed and UTC is set
    // explicitly below.
    text.chop(4);
    QDateTime when = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!when.isValid())
        return std::nullopt;
    when.setTimeZone(QTimeZone::utc());
    // A date in the past gives 0, which means retry at once. With now at 06:00:00 and the header
    // at 06:00:30 GMT, the result is 30000 ms.
    return std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(when)));
}

QString usableContact(const QString &contact)
{
    static const QRegularExpression email(QStringLiteral("^[A-Za-z0-9._%+\\-]{1,64}@[A-Za-z0-9.\\-]{1,253}\\.[A-Za-z]{2,63}$"));
    const QString c = contact.trimmed();
    return email.match(c).hasMatch() ? c : QString();
}

} // namespace papersource
