// quillmere-gateway, the real program, against a loopback stand-in of Crossref:
// many concurrent clients share one upstream request per feed and get the built-in
// source's exact answer; HTTP caching headers; failures; the command line.
#include "../papersource/crossref_stand_in.h"
#include "await.h"
#include "raw_http.h"
#include "check_feeds.h"
#include "feed_table.h"
#include "joined_answers.h"
#include "paper_source.h"
#include "refresh/feed_sync.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>

#include <sys/resource.h>

#include <csignal>

using qmtest::RawClient;
using qmtest::Reply;

namespace {
// The tests pair these lists by index: a script on kIssns[i] shows up in the answers for
// kFeeds[i].
const QStringList kFeeds = {"JPE Just Accepted", "AER: Insight Forthcoming", "JA&E in Press", "Econometrica Forthcoming",
                            "AEJ: Macro Forthcoming"};
const QStringList kIssns = {"0022-3808", "2640-205X", "0165-4101", "0012-9682", "1945-7707"};

// Builds n works whose titles hold HTML markup, whose author's name is accented and whose abstract
// is JATS with an entity, so answers carry markup and non-ASCII text end to end. Months cycle 1 to
// 12 through 1 + i % 12: i = 11 gives 12 and i = 12 gives 1.
QList<qmtest::Work> worksOf(const QString &issn, int n)
{
    QList<qmtest::Work> works;
    for (int i = 0; i < n; ++i)
        works << qmtest::Work{QStringLiteral("10.9/%1.%2").arg(issn).arg(i), QStringLiteral("Paper <b>%1</b> of %2").arg(i).arg(issn),
                              {{"Émile", "Durand"}}, {2024, 1 + i % 12, 2}, {}, {}, "<jats:p>Abstract &amp; more.</jats:p>"};
    return works;
}

// Status, body and lower-cased headers of a QNetworkAccessManager reply, the counterpart of
// RawResponse for an ordinary client.
struct Got {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;
};

Got get(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &ifNoneMatch = {})
{
    QNetworkRequest request(url);
    if (!ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", ifNoneMatch);
    QNetworkReply *reply = nam.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The isFinished() check avoids a full 30 s wait when finished was emitted before the spy
    // existed.
    if (!reply->isFinished())
        done.wait(30000);
    Got got;
    got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    got.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        got.headers.insert(name.toLower(), value);
    // The reply belongs to the manager; deleteLater frees it once control returns to the event
    // loop.
    reply->deleteLater();
    return got;
}
} // namespace

class TestGateway : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::CrossrefStandIn> m_crossref;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_gateway;
    QString m_base;

    // Starts the gateway on a free port; its address in m_base. `fileLimit`: the
    // open-file limit it runs under (as systemd gives by default).
    bool start(QStringList extra = {}, int waitDivisor = 1, int fileLimit = 0)
    {
        m_gateway = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMERE_CROSSREF_URL", m_crossref->baseUrl());
        env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
        env.insert("XDG_CACHE_HOME", m_dir->filePath("xdg-cache"));
        // Tests that speak of times "shortened tenfold" pass 10; the variable is set only above 1.
        if (waitDivisor > 1)
            env.insert("QUILLMERE_GATEWAY_WAIT_DIVISOR", QString::number(waitDivisor));
        m_gateway->setProcessEnvironment(env);
        if (fileLimit > 0)
            m_gateway->setChildProcessModifier([fileLimit] {
                const rlimit files{rlim_t(fileLimit), rlim_t(fileLimit)};
                setrlimit(RLIMIT_NOFILE, &files);
            });
        // Port 0 lets the system pick a free port, and the gateway prints the address it got,
        // which is read below.
        m_gateway->start(QStringLiteral(QM_GATEWAY_BIN),
                         QStringList{"--listen", "127.0.0.1:0", "--cache", m_dir->filePath("cache"), "--contact",
                                     "ops@example.org"} + extra);
        if (!m_gateway->waitForStarted())
            return false;
        // The stand-in lives here: wait on the event loop, not in a blocking read.
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < 20000) {
            QTest::qWait(20);
            out += m_gateway->readAllStandardOutput();
        }
        const qsizetype at = out.indexOf("http://");
        if (at < 0)
            return false;
        m_base = QString::fromLatin1(out.mid(at, out.indexOf('\n', at) - at)).trimmed();
        return true;
    }

    quint16 port() const { return quint16(QUrl(m_base).port()); }
    // The path and query alone, as written after the method in a raw request line.
    QByteArray target(const QStringList &feeds) const
    {
        return papersUrl(feeds).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }
    // The gateway's resident memory in kB.
    qint64 rssKb() const
    {
        // Reads the "VmRSS:" line of /proc/<pid>/status: "VmRSS:   12345 kB" gives 12345. Gives -1
        // when the file cannot be read or has no such line. /proc makes this Linux-specific.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_gateway->processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1;
    }
    // Output of the gateway so far (both streams).
    QString output()
    {
        // Reading drains the process's pipes, so each read is kept in m_output and every call
        // returns all output seen since start().
        m_output += m_gateway->readAllStandardOutput() + m_gateway->readAllStandardError();
        return QString::fromUtf8(m_output);
    }
    QByteArray m_output;

    // The gateway has ended (perhaps already, while the event loop ran).
    bool ended(int timeoutMs)
    {
        // The state is checked first because waitForFinished returns false for a process that is
        // no longer running, which would look like a timeout.
        return m_gateway->state() == QProcess::NotRunning || m_gateway->waitForFinished(timeoutMs);
    }

    // Two levels above QM_TEST_DATA; tests using it skip when that variable is empty.
    static QString sourceDir() { return qEnvironmentVariable("QM_TEST_DATA") + "/../.."; }
    static QString readme()
    {
        QFile file(sourceDir() + "/README.md");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Valid only after start(), since the URL is built on m_base. Each display name passes through
    // requestName first.
    QUrl papersUrl(const QStringList &feeds) const
    {
        QStringList names;
        for (const QString &f : feeds)
            names << qm::feed::requestName(f);
        return qm::feed::papersUrl(m_base, names);
    }

    // The built-in source's answer against the same stand-in, with its own cache.
    QByteArray embeddedAnswer(const QStringList &feeds)
    {
        papersource::Options o;
        o.crossrefUrl = m_crossref->baseUrl();
        o.cacheFile = m_dir->filePath("embedded/cache.db");
        papersource::PaperSource source(o);
        const papersource::Answer a = qmtest::wait(source.answer(feeds));
        // Any other status gives an empty array, which then fails the byte comparison.
        return a.status == 200 ? a.body : QByteArray();
    }

private slots:
    void init()
    {
        m_crossref = std::make_unique<qmtest::CrossrefStandIn>();
        m_dir = std::make_unique<QTemporaryDir>();
        for (const QString &issn : kIssns) {
            const QList<qmtest::Work> works = worksOf(issn, 12);
            // Serves the slice starting at offset of the 12 works, with 12 as the total.
            m_crossref->onPage(issn, [works](int rows, int offset) {
                Reply r = Reply::json(qmtest::worksPage(works.mid(offset, rows), int(works.size())));
                r.delayMs = 300; // every client arrives while upstream is still busy
                return r;
            });
        }
    }
    void cleanup()
    {
        if (m_gateway) {
            m_gateway->kill();
            m_gateway->waitForFinished();
        }
        m_gateway.reset();
        // Cleared because output() accumulates across calls.
        m_output.clear();
        m_crossref.reset();
        m_dir.reset();
    }

    void fiftyClientsShareOneUpstreamRequestPerFeed()
    {
        QVERIFY(start());
        // Each client gets its own manager, so the 250 requests travel through separate connection
        // pools instead of queueing behind one manager's per-host limit.
        std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
        QList<QPair<QString, QNetworkReply *>> replies;
        for (int c = 0; c < 50; ++c) {
            clients.push_back(std::make_unique<QNetworkAccessManager>());
            for (const QString &feed : kFeeds)
                replies.append({feed, clients.back()->get(QNetworkRequest(papersUrl({feed})))});
        }
        for (const auto &[feed, reply] : replies)
            if (!reply->isFinished())
                QVERIFY(QSignalSpy(reply, &QNetworkReply::finished).wait(60000));
        QHash<QString, QByteArray> bodies;
        for (const auto &[feed, reply] : replies) {
            QVERIFY2(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200,
                     qPrintable(reply->errorString()));
            QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("application/json; charset=utf-8"));
            const QByteArray body = reply->readAll();
            // The first body seen for a feed is the reference, and every other client must receive
            // the same bytes.
            if (!bodies.contains(feed))
                bodies[feed] = body;
            QCOMPARE(body, bodies[feed]);
            reply->deleteLater();
        }
        // One upstream works request per ISSN, although 50 clients asked for every feed. It is
        // checked before embeddedAnswer adds requests of its own.
        for (const QString &issn : kIssns)
            QCOMPARE(m_crossref->worksRequests(issn), 1);
        for (const QString &feed : kFeeds) {
            const auto papers = qm::feed::parseAnswer(QString::fromUtf8(bodies[feed]));
            QCOMPARE(papers.size(), 12);
            // The feed name passes through unchanged into each paper's journal field.
            QCOMPARE(papers[0].journal, feed);
            QCOMPARE(bodies[feed], embeddedAnswer({feed}));
        }
    }

    void httpCachingHeaders()
    {
        // With 30 minutes, max-age must lie between 1701 and 1800 seconds.
        QVERIFY(start({"--cache-minutes", "30"}));
        QNetworkAccessManager nam;
        const Got first = get(nam, papersUrl({kFeeds[0], kFeeds[2]}));
        QCOMPARE(first.status, 200);
        const QByteArray cacheControl = first.headers.value("cache-control");
        QVERIFY2(cacheControl.startsWith("public, max-age="), cacheControl.constData());
        // "public, max-age=" is 16 characters, so mid(16) is the number.
        const int maxAge = cacheControl.mid(16).toInt();
        QVERIFY2(maxAge > 1700 && maxAge <= 1800, cacheControl.constData());
        const QByteArray etag = first.headers.value("etag");
        QVERIFY(etag.startsWith('"') && etag.endsWith('"') && etag.size() > 10);

        // The tag comes second, after a non-matching one, so a match anywhere in the list must
        // give 304.
        const Got notModified = get(nam, papersUrl({kFeeds[0], kFeeds[2]}), "\"other\", " + etag);
        QCOMPARE(notModified.status, 304);
        QVERIFY(notModified.body.isEmpty());
        QCOMPARE(notModified.headers.value("etag"), etag);
        QCOMPARE(get(nam, papersUrl({kFeeds[0], kFeeds[2]}), "\"other\"").status, 200);
        // A different feed set must not share the etag.
        QCOMPARE(get(nam, papersUrl({kFeeds[0]})).headers.value("etag") == etag, false);
        // Four requests involved kFeeds[0], yet upstream was asked only once.
        QCOMPARE(m_crossref->worksRequests(kIssns[0]), 1);
        // Two feeds in one request: both answers in the order asked.
        QCOMPARE(first.body, embeddedAnswer({kFeeds[0], kFeeds[2]}));
    }

    void otherPathsAndBadRequests()
    {
        QVERIFY(start());
        QNetworkAccessManager nam;
        const Got health = get(nam, QUrl(m_base + "/health"));
        QCOMPARE(health.status, 200);
        QCOMPARE(health.body, QByteArray(R"({"status":"ok"})"));
        // A request with no journal parameter and one whose parameter has another name both give
        // 400.
        QCOMPARE(get(nam, QUrl(m_base + "/get-papers")).status, 400);
        QCOMPARE(get(nam, QUrl(m_base + "/get-papers?feed=x")).status, 400);
        const Got missing = get(nam, QUrl(m_base + "/nothing"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
        // Any body would do; only the method matters.
        QNetworkReply *post = nam.post(QNetworkRequest(QUrl(m_base + "/get-papers?journal=x")), QByteArray("x"));
        QVERIFY(QSignalSpy(post, &QNetworkReply::finished).wait(10000));
        QCOMPARE(post->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 405);
        post->deleteLater();
        // A feed with no source answers an empty list.
        const Got none = get(nam, papersUrl({"PNAS Economic Sciences Recent"}));
        QCOMPARE(none.status, 200);
        QCOMPARE(none.body, QByteArray(R"({"papers":[]})"));
    }

    void upstreamFailureAndAClientGoneMidRequest()
    {
        // kIssns[1] answers 500, and kIssns[3] answers only after 1.5 s.
        m_crossref->script(kIssns[1], {Reply::json("busy", 500)}, true);
        Reply stall = Reply::json(qmtest::worksPage({}));
        stall.delayMs = 1500;
        m_crossref->script(kIssns[3], {stall}, true);
        QVERIFY(start());
        // A client asks for the stalled feed and leaves before the answer.
        QTcpSocket leaver;
        leaver.connectToHost(QHostAddress::LocalHost, QUrl(m_base).port());
        QVERIFY(leaver.waitForConnected(5000));
        leaver.write("GET " + papersUrl({kFeeds[3]}).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                     " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(leaver.waitForBytesWritten(5000));
        QTest::qWait(200);
        // abort() drops the connection at once, about 200 ms in, while the 1.5 s upstream answer
        // is still pending.
        leaver.abort();

        QNetworkAccessManager nam;
        const Got failed = get(nam, papersUrl({kFeeds[1]}));
        QCOMPARE(failed.status, 502);
        QCOMPARE(failed.headers.value("cache-control"), QByteArray("no-store"));
        QCOMPARE(failed.body, QByteArray(R"({"error":"No answer from Crossref for: AER: Insight Forthcoming"})"));
        QTest::qWait(1800); // the stalled answer arrives for nobody
        QCOMPARE(get(nam, QUrl(m_base + "/health")).status, 200);
        // Still one upstream request in total: the answer fetched for the client that left was
        // kept, and it now serves this one.
        QCOMPARE(get(nam, papersUrl({kFeeds[3]})).status, 200); // from the cache now
        QCOMPARE(m_crossref->worksRequests(kIssns[3]), 1);
        // The log is read only after the process has ended, so it holds everything written.
        m_gateway->terminate();
        m_gateway->waitForFinished(5000);
        const QString log = QString::fromUtf8(m_gateway->readAllStandardError() + m_gateway->readAllStandardOutput());
        QVERIFY2(log.contains("Crossref request failed for feed: AER: Insight Forthcoming. Error: Crossref answered status 500"),
                 qPrintable(log));
        QVERIFY2(log.contains("client gone before the answer"), qPrintable(log));
    }

    // A request head beyond 16 KB is refused (414 for the request line, 431 for the
    // headers); one within it is served.
    void requestHeadLimits_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // 20 KiB, beyond the 16 KB limit.
        const QByteArray name(20 * 1024, 'a');
        QTest::newRow("20 KB URL") << "GET /get-papers?journal=" + name + " HTTP/1.1\r\nHost: x\r\n\r\n" << 414;
        QTest::newRow("1 MB URL") << "GET /get-papers?journal=" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                  << 414;
        QTest::newRow("20 KB header line") << "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + name + "\r\n\r\n" << 431;
        QTest::newRow("1 MB header line")
            << "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(1 << 20, 'b') + "\r\n\r\n" << 431;
        QByteArray lines;
        // 108,890 bytes in all: 10,000 lines of "X-<n>: y\r\n" take 20,000 bytes of "X-", 38,890
        // digits for 0 to 9,999 and 50,000 bytes of ": y\r\n".
        for (int i = 0; i < 10000; ++i)
            lines += "X-" + QByteArray::number(i) + ": y\r\n";
        QTest::newRow("10,000 header lines") << "GET /health HTTP/1.1\r\nHost: x\r\n" + lines + "\r\n" << 431;
        // 15 KiB leaves room for the request line and Host header under the limit, so this row
        // expects 200.
        QTest::newRow("15 KB of headers") << "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(15 * 1024, 'c') +
                                                 "\r\n\r\n"
                                          << 200;
    }
    void requestHeadLimits()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // Each row starts its own gateway.
        QVERIFY(start());
        RawClient client(port());
        QVERIFY(client.connected());
        // The whole request is queued as one piece. The client keeps what the server has not read
        // yet, so a refusal can arrive before the rest is taken.
        client.sendWhileOpen(request, request.size());
        const auto response = client.read();
        // On failure the message shows the first 200 bytes received.
        QVERIFY2(response, client.pending().left(200).constData());
        QCOMPARE(response->status, status);
        // A refused head must also end the connection within 5 s.
        if (status != 200)
            QVERIFY(client.closedByServer(5000));
        // A fresh connection afterwards shows the gateway still serves after the refusal.
        RawClient next(port());
        QVERIFY(next.connected());
        next.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(next.read().value_or(qmtest::RawResponse{}).status, 200);
    }

    // A client sending a header without end is cut off early; memory stays small.
    void endlessHeaderIsCutOff()
    {
        QVERIFY(start());
        // Baseline memory, taken before the endless header starts.
        const qint64 before = rssKb();
        RawClient client(port());
        QVERIFY(client.connected());
        // The header value never ends, so the head is never complete.
        client.send("GET /health HTTP/1.1\r\nHost: x\r\nX-Endless: ");
        // Sends 64 KiB pieces up to 200 MiB (200 << 20) or for 20 s, whichever comes first; the
        // loop stops as soon as the server closes.
        const qint64 sent = client.sendWhileOpen(QByteArray(64 * 1024, 'z'), 200 << 20, 20000);
        QVERIFY2(client.closed(), qPrintable(QStringLiteral("still open after %1 MB").arg(sent >> 20)));
        // Under 4 MiB queued in all; sent also counts up to about 256 KiB still waiting in the
        // client's own buffer.
        QVERIFY2(sent < (4 << 20), qPrintable(QStringLiteral("took %1 MB").arg(sent >> 20)));
        // 20 * 1024 kB allows at most 20 MiB of resident growth.
        QVERIFY2(rssKb() - before < 20 * 1024, qPrintable(QStringLiteral("RSS %1 -> %2 kB").arg(before).arg(rssKb())));
    }

    // Unfinished requests past every cap, under the default open-file limit: /health
    // still answers at once, from the same address and from another.
    void unfinishedRequestsDoNotTakeItOffTheAir_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::newRow("one address") << 1;
        QTest::newRow("eight addresses") << 8;
    }
    void unfinishedRequestsDoNotTakeItOffTheAir()
    {
        QFETCH(int, addresses);
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        // The 1,100 held sockets plus the health clients need this process's own limit raised; the
        // test skips when the hard limit is too low.
        if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2400)
            QSKIP("needs 2,400 open files for the clients");
        // The soft limit goes to 4096, or to the hard limit if that is lower.
        files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(files.rlim_max, 4096);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
        // The gateway itself runs with 1024 open files, fewer than the 1,100 connections opened
        // below.
        QVERIFY(start({}, 1, 1024));
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 1100; ++i) {
            held.push_back(std::make_unique<RawClient>(
                port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % addresses))));
            held.back()->connectNow();
        }
        // Counts connections the gateway accepted or closed. The result is not checked; the
        // assertion on the number of requests sent does that work.
        QTest::qWaitFor([&] {
            return std::count_if(held.begin(), held.end(), [](const auto &c) { return c->isConnected() || c->closed(); }) >= 1000;
        }, 10000);
        int sent = 0;
        for (auto &c : held)
            if (c->isConnected()) {
                // No blank line ends the head, so each of these requests stays unfinished.
                c->send("GET /health HTTP/1.1\r\nX-Unfinished: yes\r\n");
                ++sent;
            }
        QVERIFY2(sent > 1000, qPrintable(QString::number(sent)));
        QTest::qWait(300);
        for (const QString &from : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}) {
            QElapsedTimer clock;
            clock.start();
            RawClient health(port(), QHostAddress(from));
            QVERIFY2(health.connected(3000), qPrintable(from));
            health.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
            const auto response = health.read(false, 3000);
            QVERIFY2(response, qPrintable(from));
            QCOMPARE(response->status, 200);
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        }
        QVERIFY(m_gateway->state() == QProcess::Running);
    }

    // A head dripping in is cut at its deadline; an idle kept-alive connection at the
    // idle timeout (both shortened tenfold here: 1 s and 3 s).
    void headerDeadlineAndIdleTimeout()
    {
        // A divisor of 10 gives the 1 s head deadline and the 3 s idle timeout.
        QVERIFY(start({}, 10));
        RawClient drip(port());
        QVERIFY(drip.connected());
        QElapsedTimer clock;
        clock.start();
        // The request line goes first, then one header line every 200 ms, never the blank line.
        drip.send("GET /health HTTP/1.1\r\n");
        while (!drip.closed() && clock.elapsed() < 5000) {
            drip.send("X: y\r\n");
            QTest::qWait(200);
        }
        QVERIFY2(drip.closed(), "a dripping head was not cut");
        // Closed after at least 0.8 s and before 2.5 s, so a steady trickle of header lines does
        // not push back the 1 s deadline.
        QVERIFY2(clock.elapsed() >= 800 && clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

        RawClient idle(port());
        QVERIFY(idle.connected());
        idle.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(idle.read().value_or(qmtest::RawResponse{}).status, 200);
        // Timed from the end of the answer, when the connection turns idle.
        clock.restart();
        QVERIFY(!idle.closedByServer(1500)); // kept alive for a while ...
        QVERIFY(idle.closedByServer(4000));  // ... not for ever
        // Still open at 1.5 s and closed before 5 s: the 3 s idle timeout falls in that span.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // "Connection: close" and HTTP/1.0 close after the answer; HTTP/1.1 keeps it.
    void connectionClose_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Connection: close") << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << true;
        QTest::newRow("HTTP/1.0") << QByteArray("GET /health HTTP/1.0\r\n\r\n") << true;
        QTest::newRow("HTTP/1.1") << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\n\r\n") << false;
    }
    void connectionClose()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, closes);
        QVERIFY(start());
        RawClient client(port());
        QVERIFY(client.connected());
        client.send(request);
        const auto response = client.read();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QCOMPARE(response->body, QByteArray(R"({"status":"ok"})"));
        // 1.5 s is well below the unshortened idle timeout, ten times the 3 s of the shortened
        // one, so the HTTP/1.1 row must stay open through it.
        QCOMPARE(client.closedByServer(1500), closes);
    }

    // HEAD has GET's headers and no body; 304 has no body; pipelined requests are
    // answered in order, a slow feed before a quick /health.
    void headNotModifiedAndPipelining()
    {
        QVERIFY(start());
        QNetworkAccessManager nam;
        // A first GET caches the feed and supplies the etag and body size to compare against.
        const Got got = get(nam, papersUrl({kFeeds[0]}));
        QCOMPARE(got.status, 200);
        RawClient client(port());
        QVERIFY(client.connected());
        // All three requests go in one write, pipelined.
        client.send("HEAD " + target({kFeeds[0]}) + " HTTP/1.1\r\nHost: x\r\n\r\n" + "GET " + target({kFeeds[0]}) +
                    " HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + got.headers.value("etag") + "\r\n\r\n" +
                    "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        // Read as HEAD, so no body is taken. A body sent anyway would be parsed as the next status
        // line, and the checks below would fail.
        const auto head = client.read(true);
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        // HEAD's Content-Length is the GET body's size even though no body follows.
        QCOMPARE(head->headers.value("content-length"), QByteArray::number(got.body.size()));
        for (const QByteArray name : {"content-type", "etag"})
            QCOMPARE(head->headers.value(name), got.headers.value(name));
        QVERIFY(head->headers.value("cache-control").startsWith("public, max-age="));
        const auto notModified = client.read();
        QVERIFY(notModified);
        QCOMPARE(notModified->status, 304);
        QCOMPARE(notModified->headers.value("etag"), got.headers.value("etag"));
        const auto health = client.read();
        QVERIFY(health);
        QCOMPARE(health->status, 200);
        QCOMPARE(health->body, QByteArray(R"({"status":"ok"})")); // nothing left over from the answers before

        // A feed not yet cached (upstream takes 300 ms), then /health.
        client.send("GET " + target({kFeeds[1]}) + " HTTP/1.1\r\nHost: x\r\n\r\nGET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        // Answers come in the order sent: the papers answer comes first, even though /health alone
        // could be answered at once.
        const auto papers = client.read();
        QVERIFY(papers);
        QCOMPARE(papers->status, 200);
        QVERIFY2(papers->body.startsWith(R"({"papers":[{)"), papers->body.left(100).constData());
        const auto second = client.read();
        QVERIFY(second);
        QCOMPARE(second->body, QByteArray(R"({"status":"ok"})"));
    }

    void otherMethodsGet405WithAllow()
    {
        QVERIFY(start());
        // A new connection for each method.
        for (const QByteArray method : {"DELETE", "PUT", "OPTIONS"}) {
            RawClient client(port());
            QVERIFY(client.connected());
            // Content-Length: 0 gives each request a definite, empty body.
            client.send(method + " /get-papers?journal=x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
            const auto response = client.read();
            QVERIFY(response);
            QCOMPARE(response->status, 405);
            QCOMPARE(response->headers.value("allow"), QByteArray("GET, HEAD"));
            QCOMPARE(response->body, QByteArray(R"({"error":"Only GET and HEAD are served."})"));
        }
    }

    // The same feed named many times is answered once; more than 200 distinct names
    // are refused.
    void repeatedNamesCollapse()
    {
        QVERIFY(start());
        QNetworkAccessManager nam;
        const Got once = get(nam, papersUrl({kFeeds[0], kFeeds[2]}));
        QCOMPARE(once.status, 200);
        QStringList repeated;
        // 400 names, but only two distinct ones.
        for (int i = 0; i < 200; ++i)
            repeated << kFeeds[0] << kFeeds[2];
        const Got many = get(nam, papersUrl(repeated));
        QCOMPARE(many.status, 200);
        QCOMPARE(many.body, once.body);
        // Duplicates collapse into the same answer, bytes and etag alike.
        QCOMPARE(many.headers.value("etag"), once.headers.value("etag"));
        QStringList distinct;
        for (int i = 0; i < 201; ++i)
            distinct << QStringLiteral("Feed %1").arg(i);
        const Got tooMany = get(nam, papersUrl(distinct));
        // The limit counts distinct names, so 201 of them are refused.
        QCOMPARE(tooMany.status, 400);
        QCOMPARE(tooMany.body, QByteArray(R"({"error":"Give between 1 and 200 journal parameters."})"));
        distinct.removeLast();
        // 200 distinct names pass the limit and then fail as unknown feeds, hence 404 rather than
        // 400.
        QCOMPARE(get(nam, papersUrl(distinct)).status, 404); // 200 are looked at
    }

    // Clients that do not read a large answer share its bytes: memory does not grow
    // with their number.
    void slowReadersShareOneAnswer()
    {
        for (const QString &issn : kIssns) {
            // 100 works per ISSN with 2000-character abstracts, served without delay. The 500
            // abstracts alone come to about 977 KiB, hence the check for more than 900 KiB.
            QList<qmtest::Work> works = worksOf(issn, 100);
            for (qmtest::Work &w : works)
                w.abstract = "<jats:p>" + QString(2000, QLatin1Char('x')) + "</jats:p>";
            m_crossref->onPage(issn, [works](int rows, int offset) {
                return Reply::json(qmtest::worksPage(works.mid(offset, rows), int(works.size())));
            });
        }
        QVERIFY(start());
        QNetworkAccessManager nam;
        const Got whole = get(nam, papersUrl(kFeeds));
        QCOMPARE(whole.status, 200);
        QVERIFY2(whole.body.size() > 900 * 1024, qPrintable(QString::number(whole.body.size())));
        // Lets the gateway settle before the baseline is taken.
        QTest::qWait(200);
        const qint64 before = rssKb();
        std::vector<std::unique_ptr<RawClient>> readers;
        // 40 clients request the whole answer and never read it. A private copy each would take
        // about 40 × 900 KiB, some 35 MiB, against the 12 MiB allowed.
        for (int i = 0; i < 40; ++i) {
            readers.push_back(std::make_unique<RawClient>(port()));
            QVERIFY(readers.back()->connected());
            readers.back()->send("GET " + target(kFeeds) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        // Gives the gateway time to start writing to all 40.
        QTest::qWait(500);
        const qint64 grown = rssKb() - before;
        QVERIFY2(grown < 12 * 1024, qPrintable(QStringLiteral("RSS grew by %1 kB for 40 readers of a %2 kB answer")
                                                   .arg(grown)
                                                   .arg(whole.body.size() / 1024)));
        // The gateway still answers others while the 40 readers stall.
        QCOMPARE(get(nam, QUrl(m_base + "/health")).status, 200);
    }

    // "+" in a query is a space, as HTML forms send it; "%2B" stays a plus.
    void plusInQueryIsASpace()
    {
        QVERIFY(start());
        QNetworkAccessManager nam;
        const Got spaced = get(nam, papersUrl({kFeeds[1]}));
        QCOMPARE(spaced.status, 200);
        // "AER: Insight Forthcoming" becomes "AER:+Insight+Forthcoming".
        QByteArray plus = "/get-papers?journal=" + kFeeds[1].toUtf8();
        plus.replace(' ', '+');
        // fromEncoded sends the '+' as it stands instead of encoding it.
        const Got plussed = get(nam, QUrl::fromEncoded(m_base.toUtf8() + plus));
        QCOMPARE(plussed.status, 200);
        QCOMPARE(plussed.body, spaced.body);
        QCOMPARE(qm::feed::parseAnswer(QString::fromUtf8(plussed.body)).size(), 12);
        // "%2B" decodes to a literal plus, so the name sought is "AER:+Insight", which no feed
        // has.
        const Got literal = get(nam, QUrl::fromEncoded(m_base.toUtf8() + "/get-papers?journal=AER:%2BInsight"));
        QCOMPARE(literal.status, 404);
        QCOMPARE(literal.body, QByteArray(R"({"error":"No feed named: AER:+Insight"})"));
    }

    // A name the feed table does not know is a 404 naming it, not a cached empty list.
    void unknownFeedIsNotFound()
    {
        QVERIFY(start());
        QNetworkAccessManager nam;
        // One unknown name among known ones fails the whole request.
        const Got unknown = get(nam, papersUrl({kFeeds[0], "No Such Journal"}));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.body, QByteArray(R"({"error":"No feed named: No Such Journal"})"));
        // no-store tells HTTP caches not to keep the 404.
        QCOMPARE(unknown.headers.value("cache-control"), QByteArray("no-store"));
        QCOMPARE(unknown.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
    }

    // Cached answers are served without a console line each.
    void noLinePerRequest()
    {
        QVERIFY(start());
        QNetworkAccessManager nam;
        // The first request reaches upstream and may write lines; the wait lets them arrive before
        // the lines are counted.
        QCOMPARE(get(nam, papersUrl({kFeeds[0]})).status, 200);
        QTest::qWait(100);
        const qsizetype lines = output().count('\n');
        for (int i = 0; i < 50; ++i)
            QCOMPARE(get(nam, papersUrl({kFeeds[0]})).status, 200);
        QTest::qWait(200);
        // Fifty cached answers added no newline to either stream.
        QCOMPARE(output().count('\n'), lines);
    }

    // SIGTERM (and SIGINT): no new connections, the answers in flight are finished,
    // the cache closed, exit 0.
    void stopSignalFinishesAnswersInFlight_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopSignalFinishesAnswersInFlight()
    {
        QFETCH(int, signal);
        for (const QString &issn : kIssns) {
            const QList<qmtest::Work> works = worksOf(issn, 12);
            // With an 800 ms upstream delay, every request is still waiting when the signal comes
            // 200 ms in.
            m_crossref->onPage(issn, [works](int rows, int offset) {
                Reply r = Reply::json(qmtest::worksPage(works.mid(offset, rows), int(works.size())));
                r.delayMs = 800;
                return r;
            });
        }
        QVERIFY(start());
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<RawClient>(port()));
            QVERIFY(clients.back()->connected());
            // i % 5 spreads the 20 clients, four to each feed.
            clients.back()->send("GET " + target({kFeeds[i % kFeeds.size()]}) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        // The signal is sent with ::kill because QProcess::terminate() sends only SIGTERM and
        // could not cover the SIGINT row.
        QTest::qWait(200);
        ::kill(pid_t(m_gateway->processId()), signal);
        QTest::qWait(100);
        RawClient late(port());
        // Either a new connection fails within 0.5 s, or the gateway closes it within 1 s.
        QVERIFY(!late.connected(500) || late.closedByServer(1000));
        for (auto &c : clients) {
            const auto response = c->read(false, 10000);
            QVERIFY(response);
            QCOMPARE(response->status, 200);
            QCOMPARE(qm::feed::parseAnswer(QString::fromUtf8(response->body)).size(), 12);
        }
        QVERIFY2(ended(10000), qPrintable(output()));
        QCOMPARE(m_gateway->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_gateway->exitCode(), 0);
        SQLite::Database cache(m_dir->filePath("cache/paper-source.db").toStdString());
        // One answers row per feed, five in all, shows each upstream answer reached the cache
        // before exit.
        QCOMPARE(cache.execAndGet("SELECT count(*) FROM answers").getInt(), int(kFeeds.size()));
    }

    // An answer still waiting for upstream when the grace period ends gets 503; the
    // gateway exits 0 all the same (grace shortened tenfold: 1 s).
    void stopGraceEnds()
    {
        Reply stall = Reply::json(qmtest::worksPage({}));
        // The 4 s stall outlasts the grace period, which a divisor of 10 cuts to 1 s.
        stall.delayMs = 4000;
        m_crossref->script(kIssns[3], {stall}, true);
        QVERIFY(start({}, 10));
        RawClient client(port());
        QVERIFY(client.connected());
        client.send("GET " + target({kFeeds[3]}) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::qWait(200);
        // SIGTERM goes out 200 ms after the request.
        m_gateway->terminate();
        const auto response = client.read(false, 5000);
        QVERIFY(response);
        // The 503 comes when grace ends, about 1.2 s in, long before the stalled page would.
        QCOMPARE(response->status, 503);
        QVERIFY(ended(5000));
        QCOMPARE(m_gateway->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_gateway->exitCode(), 0);
    }

    // A cache file that is not a database is set aside with one line; a fresh cache
    // takes its place.
    void damagedCacheIsSetAside()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath("cache")));
        // 4 KiB of 'j', which is not a database file.
        const QByteArray junk(4096, 'j');
        QFile bad(m_dir->filePath("cache/paper-source.db"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(junk);
        bad.close();
        QVERIFY(start());
        QNetworkAccessManager nam;
        QCOMPARE(get(nam, papersUrl({kFeeds[0]})).status, 200);
        // The damaged file is renamed, not deleted: exactly one copy is set aside, byte for byte
        // the junk.
        const QStringList aside = QDir(m_dir->filePath("cache")).entryList({"paper-source.db.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir->filePath("cache/" + aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), junk);
        // Exactly one output line names the cache file, and that line names the copy set aside and
        // says a fresh cache was made.
        const QStringList said = output().split('\n').filter("paper-source.db");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(aside.first()) && said.first().contains("fresh cache"), qPrintable(said.first()));
        m_gateway->terminate();
        QVERIFY(ended(5000));
        QCOMPARE(m_gateway->exitCode(), 0);
        SQLite::Database cache(m_dir->filePath("cache/paper-source.db").toStdString());
        // The fresh cache holds the single feed answered above.
        QCOMPARE(cache.execAndGet("SELECT count(*) FROM answers").getInt(), 1);
    }

    // The example unit is hardened: systemd-analyze rates its exposure OK.
    void exampleUnitIsHardened()
    {
        if (qEnvironmentVariableIsEmpty("QM_TEST_DATA"))
            QSKIP("run through ctest: QM_TEST_DATA names the source tree");
        const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        const QString unit = sourceDir() + "/gateway/quillmere-gateway.service";
        QProcess proc;
        // --offline=true rates the unit file as given, without loading it into systemd.
        proc.start(analyze, {"security", "--offline=true", unit});
        QVERIFY(proc.waitForFinished(60000));
        const QString out = QString::fromUtf8(proc.readAllStandardOutput() + proc.readAllStandardError());
        // Captures the numeric exposure and the rating word after it; only the word is checked.
        const QRegularExpressionMatch rating =
            QRegularExpression(R"(Overall exposure level for quillmere-gateway\.service: ([0-9.]+) (\w+))").match(out);
        QVERIFY2(rating.hasMatch(), qPrintable(out.right(400)));
        QVERIFY2(rating.captured(2) == "OK", qPrintable(rating.captured(0)));
        QFile file(unit);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Its address is a setting that the several-hosts drop-in of the README changes.
        QVERIFY(text.contains("\nEnvironment=LISTEN=127.0.0.1:8080\n"));
        QVERIFY(text.contains("--listen ${LISTEN} "));
        QVERIFY(readme().contains("    [Service]\n    Environment=LISTEN=10.0.0.11:8080\n"));
        QVERIFY(readme().contains("        server 10.0.0.11:8080;\n"));
    }

    // The README's nginx block, as pasted into sites-available, passes nginx -t (with
    // the cache folder created and the certificate files present).
    void readmeNginxBlockPasses()
    {
        if (qEnvironmentVariableIsEmpty("QM_TEST_DATA"))
            QSKIP("run through ctest: QM_TEST_DATA names the source tree");
        const QString nginx = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
        const QString openssl = QStandardPaths::findExecutable("openssl");
        if (nginx.isEmpty() || openssl.isEmpty())
            QSKIP("nginx or openssl is not installed");
        QString block;
        bool inBlock = false;
        // Collects the block from the line starting "    proxy_cache_path " up to the first
        // non-empty line not indented by four spaces, dropping the four-space indent. Blank lines
        // inside the block stay.
        for (const QString &line : readme().split('\n')) {
            if (line.startsWith("    proxy_cache_path "))
                inBlock = true;
            if (inBlock && !line.isEmpty() && !line.startsWith("    "))
                break;
            if (inBlock)
                block += line.mid(4) + '\n';
        }
        QVERIFY2(block.contains("server {") && block.contains("ssl_certificate_key"), qPrintable(block));
        const QDir dir(m_dir->path());
        QVERIFY(QDir().mkpath(dir.filePath("nginx-cache")));
        QProcess cert;
        // A throw-away self-signed certificate, valid for one day, so the ssl directives find real
        // files.
        cert.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=papers.example.org",
                             "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        QVERIFY(cert.waitForFinished(60000));
        QCOMPARE(cert.exitCode(), 0);
        // The README's system paths are pointed into the temporary directory.
        block.replace("/var/cache/nginx/quillmere", dir.filePath("nginx-cache"));
        block.replace("/etc/letsencrypt/live/papers.example.org/fullchain.pem", dir.filePath("cert.pem"));
        block.replace("/etc/letsencrypt/live/papers.example.org/privkey.pem", dir.filePath("key.pem"));
        QFile site(dir.filePath("quillmere"));
        QVERIFY(site.open(QIODevice::WriteOnly));
        site.write(block.toUtf8());
        site.close();
        // Debian's nginx.conf includes the sites inside http {}.
        QFile conf(dir.filePath("nginx.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // A minimal main config with the pid file, logs and temp paths under the temporary
        // directory, so nginx -t needs no system directories.
        conf.write(QStringLiteral("pid %1/nginx.pid;\nerror_log %1/error.log;\nevents {}\nhttp {\n"
                                  "    client_body_temp_path %1/body;\n    proxy_temp_path %1/proxy;\n"
                                  "    fastcgi_temp_path %1/fastcgi;\n    uwsgi_temp_path %1/uwsgi;\n"
                                  "    scgi_temp_path %1/scgi;\n    access_log off;\n    include %1/quillmere;\n}\n")
                       .arg(dir.path())
                       .toUtf8());
        conf.close();
        QProcess test;
        // -p makes the temporary directory nginx's prefix.
        test.start(nginx, {"-t", "-p", dir.path(), "-c", dir.filePath("nginx.conf")});
        QVERIFY(test.waitForFinished(30000));
        const QString out = QString::fromUtf8(test.readAllStandardError() + test.readAllStandardOutput());
        QVERIFY2(test.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains("test is successful"), qPrintable(out));
    }

    // The shared answers: keys cannot be confused, stale ones are not served, the
    // bytes held stay under the bound (oldest out first); If-None-Match lists.
    void joinedAnswersAreBounded()
    {
        // A single name that contains a separator must not key like the names it would split into,
        // whether the separator is a newline or a "1:" prefix.
        QVERIFY(gateway::answerKey({"a\nb"}) != gateway::answerKey({"a", "b"}));
        QVERIFY(gateway::answerKey({"1:a"}) != gateway::answerKey({"1", "a"}));
        gateway::JoinedAnswers answers(10'000);
        // Builds an answer of size bytes that stays fresh until the given millisecond.
        const auto make = [](int size, qint64 freshUntil) {
            auto a = std::make_shared<gateway::JoinedAnswer>();
            a->body = QByteArray(size, 'x');
            a->etag = gateway::etagOf(a->body);
            a->freshUntilMs = freshUntil;
            return a;
        };
        answers.put("one", make(4000, 1000));
        answers.put("two", make(4000, 1000));
        QVERIFY(answers.find("one", 999));
        // Fresh means strictly before freshUntilMs: 999 finds it, 1000 does not.
        QVERIFY(!answers.find("one", 1000)); // stale
        // Three 4000-byte answers make 12,000 bytes, over the 10,000 bound, so "one", the oldest,
        // goes and 8,000 bytes remain.
        answers.put("three", make(4000, 1000));
        QVERIFY(!answers.find("one", 0));    // the oldest left
        QVERIFY(answers.find("two", 0) && answers.find("three", 0));
        QVERIFY(answers.bytes() <= 10'000);
        // 20,000 bytes exceed the bound on their own, so the answer is not kept and the two before
        // it stay.
        answers.put("huge", make(20'000, 1000));
        QVERIFY(!answers.find("huge", 0));
        QCOMPARE(answers.size(), 2);
        const QByteArray tag = gateway::etagOf("body");
        // The weak "W/" form of the tag, second in a list, matches; "*" matches any tag.
        QVERIFY(gateway::etagMatches("\"x\", W/" + tag, tag));
        QVERIFY(gateway::etagMatches("*", tag));
        QVERIFY(!gateway::etagMatches("\"x\"", tag));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Exit code 0 for help and version, and 2 for each rejected invocation below.
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: quillmere-gateway";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "quillmere-gateway " QM_VERSION "\n";
        QTest::newRow("unknown option") << QStringList{"--port", "80"} << 2 << "unknown option \"--port\"";
        QTest::newRow("listen without port") << QStringList{"--listen", "127.0.0.1"} << 2 << "--listen wants ADDRESS:PORT";
        QTest::newRow("listen bad host") << QStringList{"--listen", "nohost:80"} << 2 << "--listen wants ADDRESS:PORT";
        // 70,000 is above the largest port, 65,535; this row also uses the "--listen=" form.
        QTest::newRow("listen port too big") << QStringList{"--listen=127.0.0.1:70000"} << 2 << "--listen wants ADDRESS:PORT";
        QTest::newRow("minutes not a number") << QStringList{"--cache-minutes", "ten"} << 2 << "--cache-minutes wants";
        QTest::newRow("minutes negative") << QStringList{"--cache-minutes", "-1"} << 2 << "--cache-minutes wants";
        QTest::newRow("missing value") << QStringList{"--cache"} << 2 << "option --cache needs a value";
        QTest::newRow("contact not an address") << QStringList{"--contact", "me\r\nX: y"} << 2 << "--contact wants an e-mail address";
        QTest::newRow("cache is a file") << QStringList{"--cache", "FILE"} << 2 << "unusable cache folder: ";
        QTest::newRow("cache below a file") << QStringList{"--cache", "FILE/sub"} << 2 << "unusable cache folder: ";
        QTest::newRow("feed table missing") << QStringList{"--feeds", "/nonexistent/feeds.json"} << 2 << "does not exist";
        QTest::newRow("feed table malformed") << QStringList{"--feeds", "FILE"} << 2 << "is not usable";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString file = m_dir->filePath("a-file");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a folder, not a table");
        f.close();
        // Each FILE in the arguments becomes the path of the plain file written above, which is
        // neither a folder nor a usable feed table.
        for (QString &a : args)
            a.replace("FILE", file);
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", m_dir->filePath("xdg-cache"));
        env.insert("QUILLMERE_CROSSREF_URL", "http://127.0.0.1:9");
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(QM_GATEWAY_BIN), args);
        QVERIFY(proc.waitForFinished(10000));
        const QString out = QString::fromUtf8(proc.readAllStandardOutput() + proc.readAllStandardError());
        QCOMPARE(proc.exitCode(), code);
        QVERIFY2(out.contains(message), qPrintable(out));
        // No row's output may contain a carriage return, so the CR LF in the contact row does not
        // come back as given.
        QVERIFY(!out.contains('\r'));
    }

    void checkFeedsReportsDifferences()
    {
        const papersource::FeedTable &table = papersource::FeedTable::builtIn();
        // Every ISSN in the built-in table gets its journal name in upper case as its title, so a
        // difference in case alone must not count.
        for (const QString &name : table.names()) {
            const papersource::FeedEntry feed = *table.find(name); // a copy: the loop outlives find()'s answer
            for (const QString &issn : feed.issns)
                if (issn != QLatin1String("2640-2068")) // unknown upstream
                    m_crossref->setTitle(issn, feed.journal.toUpper());
        }
        // Then one title that differs in more than case.
        m_crossref->setTitle("0022-3808", "Journal of Political Economics");
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMERE_CROSSREF_URL", m_crossref->baseUrl());
        env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(QM_GATEWAY_BIN), {"--check-feeds", "--contact", "ops@example.org"});
        QSignalSpy finished(&proc, &QProcess::finished);
        QVERIFY(finished.wait(60000));
        const QString out = QString::fromUtf8(proc.readAllStandardOutput());
        // Exit code 1 when differences are found.
        QCOMPARE(proc.exitCode(), 1);
        QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        // Three lines: the title mismatch, the unknown ISSN, then the summary.
        QVERIFY2(lines.size() == 3, qPrintable(out));
        QCOMPARE(lines[0], QStringLiteral("JPE Just Accepted: ISSN 0022-3808: the table says \"Journal of Political Economy\", "
                                          "Crossref says \"Journal of Political Economics\""));
        QCOMPARE(lines[1], QStringLiteral("AER: Insight Forthcoming: ISSN 2640-2068: ISSN unknown to Crossref"));
        QVERIFY2(lines[2].startsWith("Checked "), qPrintable(lines[2]));
        QVERIFY2(lines[2].endsWith(": 2 differences."), qPrintable(lines[2]));
    }

    void titlesCompareLoosely()
    {
        // A leading "The", commas and "&" against "and" must compare equal, while titles differing
        // in their letters must not.
        QCOMPARE(gateway::comparableTitle("The Journal of Law, Economics, & Organization"),
                 gateway::comparableTitle("Journal of Law Economics and Organization"));
        QVERIFY(gateway::comparableTitle("Economica") != gateway::comparableTitle("Econometrica"));
    }
};

QTEST_GUILESS_MAIN(TestGateway)
#include "test_gateway.moc"
