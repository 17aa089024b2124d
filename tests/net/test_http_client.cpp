// One GET against a scripted server on 127.0.0.1: statuses, time limits, size cap,
// redirects, abandoned requests, and decoding bodies by their charset.
#include "net/http_client.h"
#include "store_support.h"
#include "test_http_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using qmtest::Reply;

namespace {
// Builds a GET request for the scripted server's address plus the given path and query, leaving
// every other field at its default.
qm::HttpRequest requestFor(const qmtest::TestHttpServer &server, const QString &pathAndQuery)
{
    qm::HttpRequest r;
    r.url = QUrl(server.baseUrl() + pathAndQuery);
    return r;
}

// Runs the request to the end and gives the HttpError message, or an empty string when the request
// succeeded; any other exception type propagates and fails the test. Callers treat empty as
// success, so an HttpError with an empty message would look like success.
QString errorOf(qm::HttpRequest request)
{
    try {
        qmtest::awaitTask(qm::httpGet(std::move(request)));
    } catch (const qm::HttpError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    // Every status, error statuses and the bodiless 204 included, comes back as a response rather
    // than an exception, with body and content type as the server sent them.
    void answersOfAnyStatusAreReturned_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << QByteArray(R"({"papers":[]})");
        QTest::newRow("404") << 404 << QByteArray("missing");
        QTest::newRow("500") << 500 << QByteArray("broken");
        QTest::newRow("503 empty") << 503 << QByteArray();
        QTest::newRow("204") << 204 << QByteArray();
    }
    void answersOfAnyStatusAreReturned()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        qmtest::TestHttpServer server;
        server.on("/x", Reply::json(body, status, "application/json; charset=utf-8"));
        auto request = requestFor(server, "/x?a=1");
        request.headers.append(qMakePair(QByteArray("X-Probe"), QByteArray("yes")));
        const qm::HttpResponse response = qmtest::awaitTask(qm::httpGet(request));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        QCOMPARE(response.contentType, QByteArray("application/json; charset=utf-8"));
        // Exactly one request reaches the server, so an error status is not retried. The target
        // keeps its query, and the custom header arrives; it is looked up under its lower-case
        // name.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/x?a=1"));
        QCOMPARE(server.requests().first().headers.value("x-probe"), QByteArray("yes"));
    }

    // The rows: a connection dropped without an answer; an answer delayed 2000 ms against a 300 ms
    // limit; 60 bytes sent 2 at a time every 100 ms, which is 30 chunks or about 3 s against a 500
    // ms limit, so the limit covers the whole request and not each read; a body one byte over the
    // cap; and an endless stream of 64 KiB chunks every 1 ms that must stop at the 1 MiB cap
    // (1048576 bytes) long before its 10 s limit.
    void failuresThrow_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("timeLimitMs");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("errorPart");
        Reply drop;
        drop.drop = true;
        Reply slow = Reply::json("{}");
        slow.delayMs = 2000;
        // Each chunk arrives well within any per-byte timeout, the whole takes ~3 s.
        Reply drip = Reply::json(QByteArray(60, 'a'));
        drip.dripChunk = 2;
        drip.dripIntervalMs = 100;
        Reply endless = Reply::json({});
        endless.dripChunk = 64 * 1024;
        endless.dripIntervalMs = 1;
        endless.endless = true;
        // An empty part is contained in any message, so this row checks only that the request
        // failed.
        QTest::newRow("dropped connection") << drop << 0 << qint64(1024) << QString();
        QTest::newRow("answer too late") << slow << 300 << qint64(1024) << QStringLiteral("within 300 ms");
        QTest::newRow("slow drip") << drip << 500 << qint64(1024) << QStringLiteral("within 500 ms");
        QTest::newRow("body over cap") << Reply::json(QByteArray(2049, 'x')) << 0 << qint64(2048)
                                       << QStringLiteral("larger than 2048 bytes");
        QTest::newRow("endless body") << endless << 10000 << qint64(1024 * 1024)
                                      << QStringLiteral("larger than 1048576 bytes");
    }
    void failuresThrow()
    {
        QFETCH(Reply, reply);
        QFETCH(int, timeLimitMs);
        QFETCH(qint64, cap);
        QFETCH(QString, errorPart);
        qmtest::TestHttpServer server;
        server.on("/x", reply);
        auto request = requestFor(server, "/x");
        // A limit of 0 leaves the request's default time limit in place.
        if (timeLimitMs > 0)
            request.timeLimit = std::chrono::milliseconds(timeLimitMs);
        request.maxBodyBytes = cap;
        QElapsedTimer clock;
        clock.start();
        const QString error = errorOf(request);
        QVERIFY2(!error.isEmpty(), "the request should have failed");
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // The request must give up close to its own limit, within 1500 ms of it, and not wait out
        // the server's delay or drip.
        if (timeLimitMs > 0)
            QVERIFY2(clock.elapsed() < timeLimitMs + 1500, qPrintable(QString::number(clock.elapsed())));
    }

    // A body of exactly maxBodyBytes is accepted, so only a body strictly larger than the cap
    // fails.
    void bodyExactlyAtCapIsKept()
    {
        qmtest::TestHttpServer server;
        server.on("/x", Reply::json(QByteArray(2048, 'x')));
        auto request = requestFor(server, "/x");
        request.maxBodyBytes = 2048;
        QCOMPARE(qmtest::awaitTask(qm::httpGet(request)).body.size(), 2048);
    }

    // 16 bytes in chunks of 3 every 20 ms are 6 chunks in about 120 ms, far inside 5 s; the
    // reassembled body must match byte for byte.
    void dripWithinLimitIsComplete()
    {
        qmtest::TestHttpServer server;
        Reply drip = Reply::json(QByteArray("0123456789abcdef"));
        drip.dripChunk = 3;
        drip.dripIntervalMs = 20;
        server.on("/x", drip);
        auto request = requestFor(server, "/x");
        request.timeLimit = 5s;
        const auto response = qmtest::awaitTask(qm::httpGet(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("0123456789abcdef"));
    }

    // Listening on port 0 takes a free port, and closing the listener leaves nothing there, so the
    // connection is refused; the 5 s limit keeps a hang from blocking the run.
    void refusedConnectionThrows()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        qm::HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
        request.timeLimit = 5s;
        const QString error = errorOf(request);
        QVERIFY2(error.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(error));
    }

    // Each address is refused before any connection: the wrong scheme, http with no host, and a
    // text with no scheme at all.
    void addressesThatAreNotHttpThrow_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("no host") << "http:///x";
        QTest::newRow("relative") << "www.example.org/x";
    }
    void addressesThatAreNotHttpThrow()
    {
        QFETCH(QString, url);
        qm::HttpRequest request;
        request.url = QUrl(url);
        QVERIFY(errorOf(request).contains(QStringLiteral("Not an http(s) address")));
    }

    // /a redirects to the absolute address of /b, and finalUrl reports where the answer came from.
    // /loop redirects to itself, so with maxRedirects 3 the request must fail. The server's log is
    // cleared first so that only the loop's requests are counted.
    void redirectsAreFollowedUpToTheLimit()
    {
        qmtest::TestHttpServer server;
        server.on("/a", Reply::redirect(server.baseUrl().toUtf8() + "/b"));
        server.on("/b", Reply::json("done"));
        server.on("/loop", Reply::redirect("/loop"));
        auto request = requestFor(server, "/a");
        const auto response = qmtest::awaitTask(qm::httpGet(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("done"));
        QCOMPARE(response.finalUrl.path(), QStringLiteral("/b"));

        auto loop = requestFor(server, "/loop");
        loop.maxRedirects = 3;
        server.clearRequests();
        QVERIFY(!errorOf(loop).isEmpty());
        // The first request and three redirects; Qt may resend one request when the
        // server has just closed the connection, never more.
        const auto loops = server.requestsFor("/loop").size();
        QVERIFY2(loops >= 4 && loops <= 5, qPrintable(QString::number(loops)));

        // With maxRedirects 0 no redirect is followed, and the 302 itself is the answer.
        auto manual = requestFor(server, "/a");
        manual.maxRedirects = 0;
        QCOMPARE(qmtest::awaitTask(qm::httpGet(manual)).status, 302);
    }

    // The owner is deleted after 100 ms while the server holds its answer for 3000 ms; the request
    // must end with an "abandoned" error well before the answer would come, under 2500 ms.
    void destroyedOwnerAbortsTheRequest()
    {
        qmtest::TestHttpServer server;
        Reply slow = Reply::json("{}");
        slow.delayMs = 3000;
        server.on("/x", slow);
        auto *owner = new QObject;
        auto request = requestFor(server, "/x");
        request.owner = owner;
        QTimer::singleShot(100, owner, [owner] { delete owner; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(errorOf(request).contains(QStringLiteral("abandoned")));
        QVERIFY(clock.elapsed() < 2500);
    }

    // utf8 and cp1252 are the same text in two encodings; the curly quotes 0x93 and 0x94 exist
    // only in windows-1252. Rows labelled ISO-8859-1, latin1 and us-ascii still give those quotes,
    // so each of these labels is decoded as windows-1252. Without a usable label, Utf8ThenLatin1
    // reads valid UTF-8 as UTF-8 and anything else as windows-1252, while Latin1 always reads
    // single bytes, so C3 A9 becomes two characters. An explicit utf-8 label gives U+FFFD for an
    // invalid byte instead of a fallback, a byte order mark is dropped, and 0x81, undefined in
    // windows-1252, becomes U+0081.
    void decodeBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("expected");
        const int json = int(qm::CharsetFallback::Utf8ThenLatin1);
        const int latin = int(qm::CharsetFallback::Latin1);
        const QByteArray utf8 = "\xc3\x89lasticit\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d";
        const QString text = QStringLiteral("Élasticité “q”");
        const QByteArray cp1252 = "\xc9lasticit\xe9 \x93q\x94";
        QTest::newRow("named utf-8") << utf8 << QByteArray("application/json; charset=utf-8") << json << text;
        QTest::newRow("quoted upper-case") << utf8 << QByteArray("application/json;Charset=\"UTF-8\"") << json << text;
        QTest::newRow("json without charset, utf-8 bytes") << utf8 << QByteArray("application/json") << json << text;
        QTest::newRow("json without charset, latin bytes") << cp1252 << QByteArray("application/json") << json << text;
        QTest::newRow("no content type") << utf8 << QByteArray() << json << text;
        QTest::newRow("iso-8859-1 reads as windows-1252") << cp1252 << QByteArray("text/html; charset=ISO-8859-1")
                                                          << json << text;
        QTest::newRow("latin1 label") << cp1252 << QByteArray("text/html; charset=latin1") << json << text;
        QTest::newRow("us-ascii label") << cp1252 << QByteArray("text/html; charset=us-ascii") << json << text;
        QTest::newRow("unknown label, utf-8 bytes") << utf8 << QByteArray("application/json; charset=x-klingon")
                                                    << json << text;
        QTest::newRow("unknown label, latin bytes") << cp1252 << QByteArray("application/json; charset=x-klingon")
                                                    << json << text;
        QTest::newRow("latin fallback") << cp1252 << QByteArray("text/html") << latin << text;
        QTest::newRow("latin fallback keeps utf-8 bytes as bytes")
            << QByteArray("\xc3\xa9") << QByteArray("text/html") << latin << QStringLiteral("Ã©");
        QTest::newRow("utf-16le") << QByteArray("\x41\x00\xe9\x00", 4) << QByteArray("text/plain; charset=utf-16le")
                                  << json << QStringLiteral("Aé");
        QTest::newRow("named utf-8, invalid byte") << QByteArray("a\xff" "b")
                                                   << QByteArray("application/json; charset=utf-8") << json
                                                   << QStringLiteral("a\ufffdb");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{}") << QByteArray("application/json") << json
                                         << QStringLiteral("{}");
        QTest::newRow("undefined windows-1252 byte") << QByteArray("\x81") << QByteArray("text/plain; charset=cp1252")
                                                     << json << QString(QChar(0x81));
    }
    // The fallback column is an int, so it is cast back to qm::CharsetFallback here.
    void decodeBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, fallback);
        QFETCH(QString, expected);
        QCOMPARE(qm::decodeBody(body, contentType, qm::CharsetFallback(fallback)), expected);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
