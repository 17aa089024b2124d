/*
 * Serves HTTP through libmicrohttpd and hands paper lookups to the Qt thread. On libmicrohttpd's
 * threads, onUri creates a Request and onRequest steps it through its Phase: head checks in
 * refuse, then the body is drained, then handle runs. onCompleted undoes its counting, and
 * onConnection reports each connection to the ConnectionGuard. A fresh cached answer is sent at
 * once; otherwise the connection is suspended and enqueue, on the Qt thread, joins it to the
 * waiters of the same key, one resolve per key fetches the papers, and release resumes every
 * waiter. stop quiesces the server, and checkStopped polls until nothing is in flight or the grace
 * runs out.
 */
#include "gateway_server.h"
#include "crossref_mapping.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QSet>
#include <QtConcurrent>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gateway {

namespace {
const char *const kJson = "application/json; charset=utf-8";

// Descriptors kept for everything but client connections (cache, upstream, the
// server's own), and room for connections shut but not yet closed.
constexpr int kReservedFiles = 128;
// The guard's cap is lowered by both reserves, and libmicrohttpd's own connection limit is set
// kClosingSlack above the guard's cap, so connections that are shut but not yet closed do not
// block new ones. With 1024 open files: 1024 - 128 - 64 = 832 guarded, 896 for libmicrohttpd.
constexpr int kClosingSlack = 64;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Builds a compact {"error": message} body; invalid UTF-8 is replaced instead of making the dump
// throw.
QByteArray errorBody(const QString &message)
{
    nlohmann::ordered_json body;
    body["error"] = message.toStdString();
    return QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A response sending these bytes without copying them: it holds a reference until
// libmicrohttpd is done with it.
MHD_Response *bytesResponse(const QByteArray &bytes)
{
    // The copy lives on the heap and belongs to the response: libmicrohttpd calls the lambda to
    // delete it when the response is destroyed, and it is deleted here if no response was made.
    auto *held = new QByteArray(bytes);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(held->size()), const_cast<char *>(held->constData()),
        [](void *cls) { delete static_cast<QByteArray *>(cls); }, held);
    if (!response)
        delete held;
    return response;
}

// '+' is turned into a space before percent-decoding, so an encoded plus stays a literal '+':
// "a+b%2Bc" becomes "a b+c".
QByteArray decoded(QByteArray part)
{
    part.replace('+', ' '); // HTML forms and many clients send a space as "+"
    return QByteArray::fromPercentEncoding(part);
}

// The journal names of a query, in order, each once.
QStringList journalNames(const QByteArray &query)
{
    QStringList names;
    QSet<QString> seen;
    for (const QByteArray &item : query.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        // The parameter name is compared after decoding. An item with no '=' is a name alone, so
        // "journal" by itself yields an empty journal name, which is kept.
        if (decoded(item.left(eq < 0 ? item.size() : eq)) != "journal")
            continue;
        const QString name = QString::fromUtf8(decoded(eq < 0 ? QByteArray() : item.mid(eq + 1)));
        // Repeats are dropped by exact string, so names that differ only in case are both kept;
        // feeds reached by two spellings are merged later in resolve.
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}
} // namespace

// Created in onUri, or in onRequest when missing, and deleted in onCompleted; libmicrohttpd hands
// it back through *state on each call for the same request.
struct GatewayServer::Request {
    // New: the headers are not yet seen. Reading: a body is drained before answering. Waiting:
    // suspended until release fills in the result. Answered: a response is queued, and later calls
    // only discard body data.
    enum class Phase { New, Reading, Answered, Waiting };
    QByteArray target; // as sent
    Phase phase = Phase::New;
    // True once the request is counted in m_inFlight and the guard is told, so onCompleted undoes
    // exactly that.
    bool counted = false;
    // True while the request waits on the Qt thread, so onCompleted logs a client that left;
    // release clears it when it has already logged.
    bool waited = false;
    // Set on the Qt thread before the connection is resumed.
    std::shared_ptr<const JoinedAnswer> answer;
    int status = 0;
    QByteArray body;
};

struct HttpCallbacks {
    // Takes over the response: it is destroyed right after queuing, and libmicrohttpd keeps its
    // own reference. While stopping, Connection: close ends keep-alive connections after this
    // answer.
    static MHD_Result queue(GatewayServer *self, MHD_Connection *connection, unsigned status, MHD_Response *response)
    {
        if (!response)
            return MHD_NO;
        if (self->m_stopping.load(std::memory_order_relaxed))
            MHD_add_response_header(response, "Connection", "close");
        const MHD_Result result = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return result;
    }

    static MHD_Result json(GatewayServer *self, MHD_Connection *connection, unsigned status, const QByteArray &body,
                           const char *allow = nullptr)
    {
        MHD_Response *response = bytesResponse(body);
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, "Content-Type", kJson);
        MHD_add_response_header(response, "Cache-Control", "no-store");
        if (allow)
            MHD_add_response_header(response, "Allow", allow);
        return queue(self, connection, status, response);
    }

    // Runs when the request line is known, before the headers. The pointer returned here arrives
    // as *state in onRequest, so the target is kept raw, as sent, not decoded.
    static void *onUri(void *, const char *uri, MHD_Connection *)
    {
        auto *request = new GatewayServer::Request;
        request->target = QByteArray(uri);
        return request;
    }

    static MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *, const char *method,
                                const char *, const char *, size_t *uploadSize, void **state)
    {
        auto *self = static_cast<GatewayServer *>(cls);
        auto *request = static_cast<GatewayServer::Request *>(*state);
        if (!request) {
            request = new GatewayServer::Request;
            *state = request;
        }
        using Phase = GatewayServer::Request::Phase;
        switch (request->phase) {
        // Called again after release has resumed the connection. A shared answer goes through
        // answerFromCache (ETag, max-age); a failure is sent as a JSON body with its status.
        case Phase::Waiting:
            request->phase = Phase::Answered;
            if (request->answer)
                return MHD_Result(self->answerFromCache(connection, *request->answer));
            return json(self, connection, unsigned(request->status), request->body);
        case Phase::Answered:
            *uploadSize = 0; // a body nobody asked for
            return MHD_YES;
        case Phase::Reading:
            // Answered once the request is read whole: an answer queued earlier
            // would close the connection.
            if (*uploadSize > 0) {
                *uploadSize = 0;
                return MHD_YES;
            }
            request->phase = Phase::Answered;
            return MHD_Result(self->handle(connection, method, request));
        case Phase::New:
            break;
        }
        // Counted before refuse, so a refused request is also balanced in onCompleted. refuse
        // gives MHD_YES or MHD_NO as an int, or -1 to go on.
        request->counted = true;
        self->m_inFlight.fetch_add(1);
        self->m_guard->requestStarted(connection);
        if (const int refused = self->refuse(connection, method, request); refused >= 0) {
            request->phase = Phase::Answered;
            return MHD_Result(refused);
        }
        request->phase = Phase::Reading;
        return MHD_YES;
    }

    static void onCompleted(void *cls, MHD_Connection *connection, void **state, MHD_RequestTerminationCode reason)
    {
        auto *self = static_cast<GatewayServer *>(cls);
        auto *request = static_cast<GatewayServer::Request *>(*state);
        if (!request)
            return;
        // Tells the guard the connection now waits for its next request, on any ending of the
        // request, not only a completed one.
        if (request->counted) {
            self->m_guard->answerSent(connection);
            self->m_inFlight.fetch_sub(1);
        }
        // Logged only for a request that waited on the Qt thread and did not end with its answer
        // sent.
        if (request->waited && reason != MHD_REQUEST_TERMINATED_COMPLETED_OK)
            qInfo().noquote() << QStringLiteral("GET %1: client gone before the answer")
                                     .arg(papersource::printable(QString::fromUtf8(request->target)));
        delete request;
        *state = nullptr;
    }

    static void onConnection(void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode event)
    {
        auto *self = static_cast<GatewayServer *>(cls);
        // The guard gets the socket and the client address, or -1 and null when libmicrohttpd
        // gives none. Any other notification is treated as the connection's close.
        if (event == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo *from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            self->m_guard->started(connection, fd ? fd->connect_fd : -1, from ? from->client_addr : nullptr);
        } else {
            self->m_guard->closed(connection);
        }
    }
};

GatewayServer::GatewayServer(papersource::PaperSource &source, ServerLimits limits, QObject *parent)
    : QObject(parent), m_source(source), m_limits(limits),
      m_freshMs(std::chrono::milliseconds(source.options().freshFor).count()), m_answers(limits.sharedAnswerBytes)
{
    // Polls every 20 ms while stopping; see checkStopped.
    m_stopTimer.setInterval(20);
    connect(&m_stopTimer, &QTimer::timeout, this, &GatewayServer::checkStopped);
}

GatewayServer::~GatewayServer()
{
    // Still running, so stop never finished. Posted enqueue calls run first: each either joins a
    // list in m_waiting or, with m_stopping and m_cutShort set, is released at once with 503.
    // Every remaining key is then released, and only then is the server stopped.
    if (m_daemon) {
        // Suspended connections must be resumed before the server stops.
        m_cutShort = true;
        m_stopping = true;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        for (const QByteArray &key : m_waiting.keys())
            release(key, nullptr, 503, errorBody(QStringLiteral("The gateway is stopping.")));
        MHD_stop_daemon(m_daemon);
    }
}

bool GatewayServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // As many connections as the open-file limit leaves room for.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // An unlimited limit counts as 1 << 20 (1048576) files.
    const qint64 fileLimit = files.rlim_cur == RLIM_INFINITY ? 1 << 20 : qint64(files.rlim_cur);
    // The room left after the reserves, never below 16: a limit of 200 gives 8, which is raised to
    // 16.
    const int fit = int(std::max<qint64>(16, fileLimit - kReservedFiles - kClosingSlack));
    ConnectionGuard::Limits guardLimits;
    guardLimits.maxConnections = std::min(m_limits.maxConnections, fit);
    // A single address may never hold more than the total cap.
    guardLimits.maxPerAddress = std::min(m_limits.maxPerAddress, guardLimits.maxConnections);
    guardLimits.headDeadline = m_limits.headDeadline;
    guardLimits.idleTimeout = m_limits.idleTimeout;
    m_guard = std::make_unique<ConnectionGuard>(guardLimits);

    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    // Binding here lets a failure be reported through errno and the chosen port be read back; the
    // socket is then handed to libmicrohttpd.
    sockaddr_storage bindTo{};
    socklen_t bindSize = 0;
    if (v6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&bindTo);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR raw = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &raw, sizeof raw);
        bindSize = sizeof *in6;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&bindTo);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        bindSize = sizeof *in;
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A deep accept queue: a crowd of clients arriving at once must not be refused.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&bindTo), bindSize) != 0 || ::listen(fd, 1024) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundSize);
    m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);

    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (v6)
        flags |= MHD_USE_IPv6;
    const unsigned threads = unsigned(std::max(1, m_limits.threads));
    // The idle timeout is rounded up to whole seconds, at least 1: 30000 ms gives 30, 1500 ms
    // gives 2, 0 gives 1.
    const unsigned idleSeconds = unsigned(std::max<qint64>(1, (m_limits.idleTimeout.count() + 999) / 1000));
    // The request head and the answer's headers share this pool; a head beyond it is
    // refused by the server itself (414 or 431).
    const size_t perConnectionMemory = size_t(m_limits.maxHeadBytes) + 24 * 1024;
    // With the defaults, each connection's pool is 16384 + 24576 = 40960 bytes. A thread-pool size
    // of 0 keeps a single internal thread; 2 or more threads form a pool.
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, reinterpret_cast<MHD_AccessHandlerCallback>(&HttpCallbacks::onRequest), this,
        MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        unsigned(guardLimits.maxConnections + kClosingSlack), MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, perConnectionMemory, MHD_OPTION_URI_LOG_CALLBACK, &HttpCallbacks::onUri,
        this, MHD_OPTION_NOTIFY_COMPLETED, &HttpCallbacks::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpCallbacks::onConnection, this, MHD_OPTION_THREAD_POOL_SIZE, threads > 1 ? threads : 0u, MHD_OPTION_END);
    if (!m_daemon) {
        *error = QStringLiteral("the HTTP server did not start");
        ::close(fd);
        return false;
    }
    return true;
}

int GatewayServer::refuse(MHD_Connection *connection, const char *method, Request *request)
{
    // The whole head, request line included, within the limit.
    const qsizetype requestLine = qsizetype(std::strlen(method)) + request->target.size() + 11;
    if (requestLine > m_limits.maxHeadBytes)
        return HttpCallbacks::json(this, connection, MHD_HTTP_URI_TOO_LONG,
                                   errorBody(QStringLiteral("The request line is too long.")));
    const MHD_ConnectionInfo *head = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (head && head->header_size > size_t(m_limits.maxHeadBytes))
        return HttpCallbacks::json(this, connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                   errorBody(QStringLiteral("The request head is too large.")));
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return HttpCallbacks::json(this, connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                                   errorBody(QStringLiteral("Only GET and HEAD are served.")), "GET, HEAD");
    // -1: the request is served by handle once it has been read.
    return -1;
}

int GatewayServer::handle(MHD_Connection *connection, const char *, Request *request)
{
    const qsizetype mark = request->target.indexOf('?');
    // The path is percent-decoded without turning '+' into a space. Anything after '#' in the
    // query is cut off below.
    const QByteArray path = QByteArray::fromPercentEncoding(request->target.left(mark < 0 ? request->target.size() : mark));
    if (path == "/health")
        return HttpCallbacks::json(this, connection, MHD_HTTP_OK, R"({"status":"ok"})");
    if (path != "/get-papers")
        return HttpCallbacks::json(this, connection, MHD_HTTP_NOT_FOUND,
                                   errorBody(QStringLiteral("Not found. Use /get-papers?journal=NAME.")));
    QByteArray query = mark < 0 ? QByteArray() : request->target.mid(mark + 1);
    if (const qsizetype hash = query.indexOf('#'); hash >= 0)
        query.truncate(hash);
    const QStringList names = journalNames(query);
    // The count is of distinct names, after journalNames has removed repeats.
    if (names.isEmpty() || names.size() > m_limits.maxFeedsPerRequest)
        return HttpCallbacks::json(
            this, connection, MHD_HTTP_BAD_REQUEST,
            errorBody(QStringLiteral("Give between 1 and %1 journal parameters.").arg(m_limits.maxFeedsPerRequest)));
    // A fresh hit in m_answers is sent at once from this thread.
    QByteArray key = answerKey(names);
    if (const auto answer = m_answers.find(key, nowMs()))
        return answerFromCache(connection, *answer);
    // The paper source lives on the Qt thread; this connection waits for it.
    request->phase = Request::Phase::Waiting;
    request->waited = true;
    // Waiting is set before suspending, so the call after release resumes the connection sends the
    // stored result. The lambda runs enqueue on this object's thread.
    MHD_suspend_connection(connection);
    QMetaObject::invokeMethod(
        this, [this, key = std::move(key), names, connection, request] { enqueue(key, names, {connection, request}); },
        Qt::QueuedConnection);
    // MHD_YES with nothing queued keeps the suspended connection open.
    return MHD_YES;
}

int GatewayServer::answerFromCache(MHD_Connection *connection, const JoinedAnswer &answer)
{
    // Age counts from the oldest feed in the answer, or 0 when that is unknown. max-age is the
    // freshness left, in seconds and never negative: with 60 fresh minutes and an age of 10
    // minutes it is 3000.
    const qint64 age = answer.oldestMs > 0 ? nowMs() - answer.oldestMs : 0;
    const qint64 maxAge = std::max<qint64>(0, (m_freshMs - std::max<qint64>(0, age)) / 1000);
    const char *ifNoneMatch = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match");
    const bool notModified = ifNoneMatch && etagMatches(QByteArray(ifNoneMatch), answer.etag);
    // A matching If-None-Match gets an empty 304 without Content-Type but with the same
    // Cache-Control and ETag.
    MHD_Response *response = notModified ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                                         : bytesResponse(answer.body);
    if (!response)
        return MHD_NO;
    if (!notModified)
        MHD_add_response_header(response, "Content-Type", kJson);
    MHD_add_response_header(response, "Cache-Control", ("public, max-age=" + QByteArray::number(maxAge)).constData());
    MHD_add_response_header(response, "ETag", answer.etag.constData());
    return HttpCallbacks::queue(this, connection, notModified ? MHD_HTTP_NOT_MODIFIED : MHD_HTTP_OK, response);
}

void GatewayServer::enqueue(QByteArray key, QStringList names, Waiter waiter)
{
    // The first waiter for a key starts resolve; later ones join its list and are released with
    // it.
    QList<Waiter> &waiters = m_waiting[key];
    waiters.append(waiter);
    if (waiters.size() > 1)
        return; // the answer for these names is on its way
    // Once cut short, a newly arriving request gets its 503 at once instead of a lookup.
    if (m_stopping && m_cutShort) {
        release(key, nullptr, 503, errorBody(QStringLiteral("The gateway is stopping.")));
        return;
    }
    auto job = resolve(std::move(key), std::move(names));
    Q_UNUSED(job); // runs on; releases its waiters when the papers are there
}

QCoro::Task<> GatewayServer::resolve(QByteArray key, QStringList names)
{
    // Names as the feed table spells them, each feed once.
    QStringList feeds;
    QStringList unknown;
    QSet<QString> seen;
    for (const QString &name : names) {
        // The feed table maps each name to its entry. Two names reaching the same feed ask for it
        // once, in the order first seen.
        const std::optional<papersource::FeedEntry> entry = m_source.table().find(name);
        if (!entry)
            unknown.append(name);
        else if (!seen.contains(entry->name)) {
            seen.insert(entry->name);
            feeds.append(entry->name);
        }
    }
    // One unknown name fails the whole request with 404, naming every unknown one.
    if (!unknown.isEmpty()) {
        release(key, nullptr, 404,
                errorBody(QStringLiteral("No feed named: ") + unknown.join(QStringLiteral(", "))));
        co_return;
    }
    auto ask = m_source.answer(feeds);
    const papersource::Answer answer = co_await ask;
    // Any other status from the source becomes 502, carrying the source's body.
    if (answer.status != 200) {
        release(key, nullptr, 502, answer.body);
        co_return;
    }
    auto joined = std::make_shared<JoinedAnswer>();
    joined->body = answer.body;
    joined->oldestMs = answer.oldestMs;
    // Bodies over 256 KiB are hashed on the thread pool while the Qt thread goes on; smaller ones
    // are hashed inline.
    if (answer.body.size() > 256 * 1024) {
        auto hash = QtConcurrent::run([body = answer.body] { return etagOf(body); });
        joined->etag = co_await hash;
    } else {
        joined->etag = etagOf(answer.body);
    }
    const qint64 now = nowMs();
    // Fresh until the oldest feed's time plus the fresh span, or now plus that span when the
    // source gives no time: an oldestMs of 1000 and 60 minutes give 3601000.
    joined->freshUntilMs = (answer.oldestMs > 0 ? answer.oldestMs : now) + m_freshMs;
    // Kept only while every feed in it is fresh: until then the source would answer
    // the very same bytes.
    if (joined->freshUntilMs > now && answer.oldestMs <= now)
        m_answers.put(key, joined);
    release(key, std::move(joined), 200, {});
}

void GatewayServer::release(const QByteArray &key, std::shared_ptr<const JoinedAnswer> answer, int status,
                            const QByteArray &body)
{
    // take removes the key first, so a request arriving later starts a new lookup instead of
    // joining a list already served.
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        // A suspended connection is not read: look whether its client left meanwhile.
        if (const MHD_ConnectionInfo *fd = MHD_get_connection_info(waiter.connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            char byte;
            const ssize_t n = ::recv(fd->connect_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            // A peek of 0 bytes is an orderly close, and an error other than EAGAIN is a broken
            // connection; the connection is resumed all the same.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                waiter.request->waited = false; // said here, not again at completion
                qInfo().noquote() << QStringLiteral("GET %1: client gone before the answer")
                                         .arg(papersource::printable(QString::fromUtf8(waiter.request->target)));
            }
        }
        waiter.request->answer = answer;
        waiter.request->status = status;
        waiter.request->body = body;
        // Resuming makes libmicrohttpd call onRequest again, now in the Waiting phase.
        MHD_resume_connection(waiter.connection);
    }
}

void GatewayServer::stop()
{
    // exchange lets only the first call go on; without a running server there is nothing to stop.
    if (!m_daemon || m_stopping.exchange(true))
        return;
    // No new connections; those waiting for a request are closed, answers go on.
    const int listener = MHD_quiesce_daemon(m_daemon);
    if (listener >= 0)
        ::close(listener);
    m_guard->shutWaiting();
    m_stopClock.start();
    m_stopTimer.start();
    // Checked at once, so an idle server stops without waiting for the timer.
    checkStopped();
}

void GatewayServer::checkStopped()
{
    // Done when no counted request and no waiter remain; finished means no waiter was cut short.
    if (m_inFlight.load() == 0 && m_waiting.isEmpty()) {
        finishStop(!m_cutShort);
        return;
    }
    const qint64 grace = m_limits.stopGrace.count();
    // When the grace is over, every waiter gets 503; answers already being sent go on.
    if (!m_cutShort && m_stopClock.elapsed() >= grace) {
        m_cutShort = true;
        for (const QByteArray &key : m_waiting.keys())
            release(key, nullptr, 503, errorBody(QStringLiteral("The gateway is stopping.")));
    }
    // One more second is left for those answers, then the server stops regardless: with the
    // default 10 s grace, at 11 s.
    if (m_cutShort && m_stopClock.elapsed() >= grace + 1000)
        finishStop(false);
}

void GatewayServer::finishStop(bool finished)
{
    m_stopTimer.stop();
    // Requests handed over but not yet queued here get their 503 before the end.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_daemon) {
        // Stopping the server ends every connection still open.
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
    emit stopped(finished);
}

bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon splits host and port, so "[::1]:8080" gives "[::1]" and 8080. ":8080" and
    // "8080" are refused, and port 0 is allowed.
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
    // localhost means the IPv4 loopback only.
    if (host == QLatin1String("localhost"))
        a = QHostAddress::LocalHost;
    else if (!a.setAddress(host))
        return false;
    *address = a;
    *port = quint16(p);
    return true;
}

} // namespace gateway
