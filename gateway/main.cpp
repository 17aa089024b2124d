// quillmere-gateway: the built-in paper source as an HTTP service that a group of
// Quillmere programs share (QUILLMERE_PAPER_SERVICE_URL=http://HOST:PORT).
#include "answer_cache.h"
#include "check_feeds.h"
#include "crossref_mapping.h"
#include "gateway_options.h"
#include "gateway_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {
// The pipe that carries a stop signal into the event loop: the handler writes to [1] and the
// notifier in main reads [0]; both stay -1 until catchStopSignals makes the pipe.
int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 's';
    // Only write(), which POSIX allows in a signal handler, runs here; because the pipe is
    // non-blocking, a full pipe drops the byte instead of blocking, and the bytes already queued
    // still wake the loop.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT reach the event loop through a pipe.
bool catchStopSignals()
{
    // O_NONBLOCK also lets the drain loop in main stop once the pipe is empty; O_CLOEXEC keeps
    // both ends out of child processes.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "quillmere-gateway: %s\n", qPrintable(papersource::printable(message)));
    return 2;
}

// The cache folder must exist (or be creatable) and take files.
QString unusableCacheFolder(const QString &dir)
{
    const QFileInfo info(dir);
    // A file that already has the folder's name is reported before mkpath is tried.
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(dir);
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder %1").arg(dir);
    // Writability is proved by creating a real temporary file, which QTemporaryFile removes when
    // probe goes out of scope; an empty result means the folder is usable.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("write-test-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write in %1: %2").arg(dir, probe.errorString());
    return {};
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));

    QString error;
    // Only the arguments after the program name are parsed; a failure prints the reason and a
    // hint, then exits with 2.
    const auto parsed = gateway::parseOptions(app.arguments().mid(1), &error);
    if (!parsed) {
        fail(error);
        std::fprintf(stderr, "Try 'quillmere-gateway --help'.\n");
        return 2;
    }
    gateway::GatewayOptions options = *parsed;
    if (options.help) {
        std::fputs(qPrintable(gateway::usage()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("quillmere-gateway " QM_VERSION "\n", stdout);
        return 0;
    }

    papersource::Options sourceOptions;
    // A blank QUILLMERE_CROSSREF_URL counts as unset and leaves the source's default address.
    if (const QString url = qEnvironmentVariable("QUILLMERE_CROSSREF_URL").trimmed(); !url.isEmpty())
        sourceOptions.crossrefUrl = url;
    sourceOptions.contact = options.contact;
    sourceOptions.product = QByteArrayLiteral("quillmere-gateway/" QM_VERSION);
    sourceOptions.freshFor = std::chrono::minutes(options.cacheMinutes);
    // Without a given feed table, the source is pointed at feeds.json in the config folder; only a
    // table that was given is required to exist.
    sourceOptions.overrideFile = options.feedsFile.isEmpty()
                                     ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                                           QStringLiteral("/feeds.json")
                                     : options.feedsFile;
    if (!options.feedsFile.isEmpty() && !QFileInfo::exists(options.feedsFile))
        return fail(QStringLiteral("the feed table %1 does not exist").arg(options.feedsFile));
    // A feed check does not use the cache file, so no folder is checked or made for it.
    if (!options.checkFeeds) {
        const QString dir = options.cacheDir.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                : options.cacheDir;
        if (const QString why = unusableCacheFolder(dir); !why.isEmpty())
            return fail(QStringLiteral("unusable cache folder: ") + why);
        sourceOptions.cacheFile = QDir(dir).filePath(QStringLiteral("paper-source.db"));
        // A damaged cache must not keep the service down (a unit restarting it for
        // ever): it is set aside and a fresh one started.
        papersource::setAsideIfDamaged(sourceOptions.cacheFile);
    }

    std::unique_ptr<papersource::PaperSource> source;
    try {
        // A constructor that throws ends the program with status 2 and the exception's text.
        source = std::make_unique<papersource::PaperSource>(sourceOptions);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (sourceOptions.contact.isEmpty())
        std::fprintf(stderr, "quillmere-gateway: no --contact given; Crossref asks clients to name one\n");

    if (options.checkFeeds) {
        int code = 1;
        // The check runs as a coroutine started by a zero timer so that it runs inside app.exec();
        // its result becomes the loop's exit and the return value, and code stays 1 if the loop
        // ends first.
        auto run = [&]() -> QCoro::Task<> {
            auto check = gateway::checkFeeds(*source);
            code = co_await check;
            QCoreApplication::exit(code);
        };
        QTimer::singleShot(0, &app, [&] { run(); });
        app.exec();
        return code;
    }

    gateway::ServerLimits limits;
    // Tests shorten the fixed waits (header deadline, idle keep-alive, stop grace).
    if (const int divisor = qEnvironmentVariableIntValue("QUILLMERE_GATEWAY_WAIT_DIVISOR"); divisor > 1) {
        // A divisor of 4 makes each wait a quarter as long; unset or non-numeric reads as 0, and 0
        // or 1 leaves the waits unchanged.
        limits.headDeadline /= divisor;
        limits.idleTimeout /= divisor;
        limits.stopGrace /= divisor;
    }
    auto server = std::make_unique<gateway::GatewayServer>(*source, limits);
    QString why;
    if (!server->listen(options.address, options.port, &why))
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(options.address.toString()).arg(options.port).arg(why));
    if (!catchStopSignals())
        return fail(QStringLiteral("cannot catch SIGTERM and SIGINT"));
    QSocketNotifier stopSignal(g_signalPipe[0], QSocketNotifier::Read);
    // Draining every queued byte folds several signals that arrived together into one stop call.
    QObject::connect(&stopSignal, &QSocketNotifier::activated, server.get(), [&server] {
        char drain[16];
        while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
        }
        server->stop();
    });
    // Stays true unless the server reports that some answers were still running when the grace
    // period ended.
    bool finished = true;
    QObject::connect(server.get(), &gateway::GatewayServer::stopped, &app, [&finished](bool allFinished) {
        finished = allFinished;
        // The loop exits with 0 after a stop, whether or not every answer finished.
        QCoreApplication::exit(0);
    });
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + options.address.toString() + QLatin1Char(']')
                             : options.address.toString();
    std::fprintf(stdout, "quillmere-gateway listening on http://%s:%u\n", qPrintable(host), unsigned(server->port()));
    // Output to a pipe or file is buffered, so the line is flushed at once for whatever watches
    // for it.
    std::fflush(stdout);
    const int code = app.exec();
    if (!finished) {
        // Answers still being resolved hold the source: leave both to the exit.
        std::fprintf(stderr, "quillmere-gateway: stopped; answers unfinished after the grace period got 503\n");
        (void)server.release();
        (void)source.release();
        return code;
    }
    // The server goes before the source it refers to.
    server.reset();
    source.reset(); // closes the cache
    std::fprintf(stderr, "quillmere-gateway: stopped\n");
    return code;
}
