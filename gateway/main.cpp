// quillmere-gateway: the built-in paper source as an HTTP service that a group of
// Quillmere programs share (QUILLMERE_PAPER_SERVICE_URL=http://HOST:PORT).
#include "check_feeds.h"
#include "crossref_mapping.h"
#include "gateway_options.h"
#include "gateway_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>

namespace {
int fail(const QString &message)
{
    std::fprintf(stderr, "quillmere-gateway: %s\n", qPrintable(papersource::printable(message)));
    return 2;
}

// The cache folder must exist (or be creatable) and take files.
QString unusableCacheFolder(const QString &dir)
{
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(dir);
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder %1").arg(dir);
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

    papersource::Options sourceOptions;
    if (const QString url = qEnvironmentVariable("QUILLMERE_CROSSREF_URL").trimmed(); !url.isEmpty())
        sourceOptions.crossrefUrl = url;
    sourceOptions.contact = options.contact;
    sourceOptions.product = QByteArrayLiteral("quillmere-gateway/" QM_VERSION);
    sourceOptions.freshFor = std::chrono::minutes(options.cacheMinutes);
    sourceOptions.overrideFile = options.feedsFile.isEmpty()
                                     ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                                           QStringLiteral("/feeds.json")
                                     : options.feedsFile;
    if (!options.feedsFile.isEmpty() && !QFileInfo::exists(options.feedsFile))
        return fail(QStringLiteral("the feed table %1 does not exist").arg(options.feedsFile));
    if (!options.checkFeeds) {
        const QString dir = options.cacheDir.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                : options.cacheDir;
        if (const QString why = unusableCacheFolder(dir); !why.isEmpty())
            return fail(QStringLiteral("unusable cache folder: ") + why);
        sourceOptions.cacheFile = QDir(dir).filePath(QStringLiteral("paper-source.db"));
    }

    std::unique_ptr<papersource::PaperSource> source;
    try {
        source = std::make_unique<papersource::PaperSource>(sourceOptions);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (sourceOptions.contact.isEmpty())
        std::fprintf(stderr, "quillmere-gateway: no --contact given; Crossref asks clients to name one\n");

    if (options.checkFeeds) {
        int code = 1;
        auto run = [&]() -> QCoro::Task<> {
            auto check = gateway::checkFeeds(*source);
            code = co_await check;
            QCoreApplication::exit(code);
        };
        QTimer::singleShot(0, &app, [&] { run(); });
        app.exec();
        return code;
    }

    gateway::GatewayServer server(*source);
    // A deep accept queue: a crowd of clients arriving at once must not be refused.
    auto *tcp = new QTcpServer(&server);
    tcp->setListenBacklogSize(1024);
    if (!tcp->listen(options.address, options.port))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options.address.toString())
                        .arg(options.port)
                        .arg(tcp->errorString()));
    server.bind(tcp);
    const quint16 port = tcp->serverPort();
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + options.address.toString() + QLatin1Char(']')
                             : options.address.toString();
    std::fprintf(stdout, "quillmere-gateway listening on http://%s:%u\n", qPrintable(host), unsigned(port));
    std::fflush(stdout);
    return app.exec();
}
