// A polite HTTP client for the metadata service: a User-Agent with the program, its
// version and a contact address, a few requests at a time, 429 answers honoured
// (Retry-After holds back every request), a limit on each whole answer, a body cap
// and a bounded number of redirects.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <stdexcept>

namespace papersource {

// No usable answer: refused connection, time limit, oversize body, too long a wait.
class UpstreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpstreamLimits {
    int maxConcurrent = 3;
    std::chrono::milliseconds timeLimit{20000};     // per request, whole answer
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds maxRetryAfter{60000}; // longer waits give up
    std::chrono::milliseconds defaultRetryAfter{5000};
    int max429Retries = 3;
    int maxRedirects = 5;
};

struct UpstreamReply {
    int status = 0;
    QByteArray body;
};

class UpstreamClient : public QObject {
    Q_OBJECT
public:
    UpstreamClient(QByteArray userAgent, UpstreamLimits limits, QObject *parent = nullptr);

    // GET with Accept: application/json. Answers of any status but 429 are returned;
    // 429 is retried after its Retry-After (at most max429Retries times).
    QCoro::Task<UpstreamReply> get(QUrl url);

    const QByteArray &userAgent() const { return m_userAgent; }

private:
    struct Permit;
    struct Acquire {
        UpstreamClient *client;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> h) { client->m_waiting.push_back(h); }
        void await_resume() {}
    };
    void release();
    QCoro::Task<UpstreamReply> getOnce(const QUrl &url, std::chrono::milliseconds *retryAfter);

    QNetworkAccessManager m_nam;
    QByteArray m_userAgent;
    UpstreamLimits m_limits;
    int m_running = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
    QDateTime m_notBefore; // set by a 429: no request before then
};

// Seconds or an HTTP date; nullopt when absent or unreadable.
std::optional<std::chrono::milliseconds> parseRetryAfter(const QByteArray &value, const QDateTime &now);

// A contact address that may go into a header: an e-mail address without blanks or
// control characters; empty when `contact` is not one.
QString usableContact(const QString &contact);

} // namespace papersource
