// quillmere-gateway, the real program, against a loopback stand-in of Crossref:
// many concurrent clients share one upstream request per feed and get the built-in
// source's exact answer; HTTP caching headers; failures; the command line.
#include "../papersource/crossref_stand_in.h"
#include "await.h"
#include "check_feeds.h"
#include "feed_table.h"
#include "paper_source.h"
#include "refresh/feed_sync.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using qmtest::Reply;

namespace {
const QStringList kFeeds = {"JPE Just Accepted", "AER: Insight Forthcoming", "JA&E in Press", "Econometrica Forthcoming",
                            "AEJ: Macro Forthcoming"};
const QStringList kIssns = {"0022-3808", "2640-205X", "0165-4101", "0012-9682", "1945-7707"};

QList<qmtest::Work> worksOf(const QString &issn, int n)
{
    QList<qmtest::Work> works;
    for (int i = 0; i < n; ++i)
        works << qmtest::Work{QStringLiteral("10.9/%1.%2").arg(issn).arg(i), QStringLiteral("Paper <b>%1</b> of %2").arg(i).arg(issn),
                              {{"Émile", "Durand"}}, {2024, 1 + i % 12, 2}, {}, {}, "<jats:p>Abstract &amp; more.</jats:p>"};
    return works;
}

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
    if (!reply->isFinished())
        done.wait(30000);
    Got got;
    got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    got.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        got.headers.insert(name.toLower(), value);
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

    // Starts the gateway on a free port; its address in m_base.
    bool start(QStringList extra = {})
    {
        m_gateway = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMERE_CROSSREF_URL", m_crossref->baseUrl());
        env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
        env.insert("XDG_CACHE_HOME", m_dir->filePath("xdg-cache"));
        m_gateway->setProcessEnvironment(env);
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
        return a.status == 200 ? a.body : QByteArray();
    }

private slots:
    void init()
    {
        m_crossref = std::make_unique<qmtest::CrossrefStandIn>();
        m_dir = std::make_unique<QTemporaryDir>();
        for (const QString &issn : kIssns) {
            const QList<qmtest::Work> works = worksOf(issn, 12);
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
        m_crossref.reset();
        m_dir.reset();
    }

    void fiftyClientsShareOneUpstreamRequestPerFeed()
    {
        QVERIFY(start());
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
            if (!bodies.contains(feed))
                bodies[feed] = body;
            QCOMPARE(body, bodies[feed]);
            reply->deleteLater();
        }
        for (const QString &issn : kIssns)
            QCOMPARE(m_crossref->worksRequests(issn), 1);
        for (const QString &feed : kFeeds) {
            const auto papers = qm::feed::parseAnswer(QString::fromUtf8(bodies[feed]));
            QCOMPARE(papers.size(), 12);
            QCOMPARE(papers[0].journal, feed);
            QCOMPARE(bodies[feed], embeddedAnswer({feed}));
        }
    }

    void httpCachingHeaders()
    {
        QVERIFY(start({"--cache-minutes", "30"}));
        QNetworkAccessManager nam;
        const Got first = get(nam, papersUrl({kFeeds[0], kFeeds[2]}));
        QCOMPARE(first.status, 200);
        const QByteArray cacheControl = first.headers.value("cache-control");
        QVERIFY2(cacheControl.startsWith("public, max-age="), cacheControl.constData());
        const int maxAge = cacheControl.mid(16).toInt();
        QVERIFY2(maxAge > 1700 && maxAge <= 1800, cacheControl.constData());
        const QByteArray etag = first.headers.value("etag");
        QVERIFY(etag.startsWith('"') && etag.endsWith('"') && etag.size() > 10);

        const Got notModified = get(nam, papersUrl({kFeeds[0], kFeeds[2]}), "\"other\", " + etag);
        QCOMPARE(notModified.status, 304);
        QVERIFY(notModified.body.isEmpty());
        QCOMPARE(notModified.headers.value("etag"), etag);
        QCOMPARE(get(nam, papersUrl({kFeeds[0], kFeeds[2]}), "\"other\"").status, 200);
        QCOMPARE(get(nam, papersUrl({kFeeds[0]})).headers.value("etag") == etag, false);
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
        QCOMPARE(get(nam, QUrl(m_base + "/get-papers")).status, 400);
        QCOMPARE(get(nam, QUrl(m_base + "/get-papers?feed=x")).status, 400);
        const Got missing = get(nam, QUrl(m_base + "/nothing"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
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
        leaver.abort();

        QNetworkAccessManager nam;
        const Got failed = get(nam, papersUrl({kFeeds[1]}));
        QCOMPARE(failed.status, 502);
        QCOMPARE(failed.headers.value("cache-control"), QByteArray("no-store"));
        QCOMPARE(failed.body, QByteArray(R"({"error":"No answer from Crossref for: AER: Insight Forthcoming"})"));
        QTest::qWait(1800); // the stalled answer arrives for nobody
        QCOMPARE(get(nam, QUrl(m_base + "/health")).status, 200);
        QCOMPARE(get(nam, papersUrl({kFeeds[3]})).status, 200); // from the cache now
        QCOMPARE(m_crossref->worksRequests(kIssns[3]), 1);
        m_gateway->terminate();
        m_gateway->waitForFinished(5000);
        const QString log = QString::fromUtf8(m_gateway->readAllStandardError() + m_gateway->readAllStandardOutput());
        QVERIFY2(log.contains("Crossref request failed for feed: AER: Insight Forthcoming. Error: Crossref answered status 500"),
                 qPrintable(log));
        QVERIFY2(log.contains("client gone before the answer"), qPrintable(log));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: quillmere-gateway";
        QTest::newRow("unknown option") << QStringList{"--port", "80"} << 2 << "unknown option \"--port\"";
        QTest::newRow("listen without port") << QStringList{"--listen", "127.0.0.1"} << 2 << "--listen wants ADDRESS:PORT";
        QTest::newRow("listen bad host") << QStringList{"--listen", "nohost:80"} << 2 << "--listen wants ADDRESS:PORT";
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
        QVERIFY(!out.contains('\r'));
    }

    void checkFeedsReportsDifferences()
    {
        const papersource::FeedTable &table = papersource::FeedTable::builtIn();
        for (const QString &name : table.names()) {
            const papersource::FeedEntry feed = *table.find(name); // a copy: the loop outlives find()'s answer
            for (const QString &issn : feed.issns)
                if (issn != QLatin1String("2640-2068")) // unknown upstream
                    m_crossref->setTitle(issn, feed.journal.toUpper());
        }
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
        QCOMPARE(proc.exitCode(), 1);
        QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 3, qPrintable(out));
        QCOMPARE(lines[0], QStringLiteral("JPE Just Accepted: ISSN 0022-3808: the table says \"Journal of Political Economy\", "
                                          "Crossref says \"Journal of Political Economics\""));
        QCOMPARE(lines[1], QStringLiteral("AER: Insight Forthcoming: ISSN 2640-2068: ISSN unknown to Crossref"));
        QVERIFY2(lines[2].startsWith("Checked "), qPrintable(lines[2]));
        QVERIFY2(lines[2].endsWith(": 2 differences."), qPrintable(lines[2]));
    }

    void titlesCompareLoosely()
    {
        QCOMPARE(gateway::comparableTitle("The Journal of Law, Economics, & Organization"),
                 gateway::comparableTitle("Journal of Law Economics and Organization"));
        QVERIFY(gateway::comparableTitle("Economica") != gateway::comparableTitle("Econometrica"));
    }
};

QTEST_GUILESS_MAIN(TestGateway)
#include "test_gateway.moc"
