// The NBER and EconPapers lookups against local pages served over 127.0.0.1: paths,
// headers, the record forms, every failure path, bounds and the listing pattern.
#include "fakes.h"
#include "nber/nber_client.h"
#include "test_http_server.h"

#include <QFile>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTcpServer>
#include <QTimer>
#include <QTest>
#include <QCoroTask>

using namespace qm::nber;
using qmtest::Reply;
using qmtest::TestHttpServer;

namespace {

// Reads a fixture from the nber subfolder of the directory named by QM_TEST_DATA. A missing or
// unreadable file stops the whole run with qFatal, so no test ever compares against an empty page
// by accident.
QByteArray fixture(const char *name)
{
    QFile file(qEnvironmentVariable("QM_TEST_DATA") + QStringLiteral("/nber/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// An address on which nothing listens.
QString refusedUrl()
{
    // Binds a listener to a port the system picks on the loopback address, reads that port and
    // closes the listener again. The returned address then names a port where nothing accepts
    // connections, which the Refused rows use to get a connection failure.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Lets a test call a coroutine lookup as if it were a plain function and get its value.
template<typename T>
T run(QCoro::Task<T> task)
{
    // QCoro::waitFor runs a local event loop until the task completes, so network replies and
    // timers such as the one in abandonedWhenTheOwnerGoes are still delivered while the test
    // blocks.
    return QCoro::waitFor(std::move(task));
}

// The parameter type only accepts arrays of exactly nine entries, which both user-agent tables
// passed below must have. Each entry is copied into a QStringList so that contains() and set
// construction can be used on it.
QStringList list(const std::array<const char *, 9> &agents)
{
    QStringList out;
    for (const char *a : agents)
        out.append(QString::fromLatin1(a));
    return out;
}

// Each value selects how script() makes a server answer one path. Redirect gives a single hop,
// FiveRedirects and SixRedirects give chains of that many hops, and Endless gives a body that
// never finishes.
enum class Answer { Page, NoMeta, Status404, Status500, Drop, Refused, Redirect, FiveRedirects, SixRedirects, Endless };

} // namespace

// Registers Answer with the meta-type system so that QTest::addColumn<Answer> and QFETCH can store
// it in data rows.
Q_DECLARE_METATYPE(Answer)

class TestNberClient : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> services;
    // These two local servers stand in for the NBER site and for EconPapers. init points the
    // QUILLMERE_NBER_URL and QUILLMERE_ECONPAPERS_URL variables at them, and each test checks the
    // requests they record.
    std::unique_ptr<TestHttpServer> nber;
    // Requests to this server are counted to see whether a lookup fell back to EconPapers, and how
    // often.
    std::unique_ptr<TestHttpServer> econ;
    // Holds the messages captured by captureLog during one test. init clears it, so each data row
    // starts with an empty log.
    QStringList logLines;

    // The installed message handler is a plain function, so it reaches the running test object
    // through this pointer. Outside init/cleanup the pointer is null and messages are dropped.
    static inline TestNberClient *current = nullptr;
    static void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // The check for null covers messages that arrive after cleanup has cleared the pointer.
        if (current)
            current->logLines.append(message);
    }

    // Scripts `server` to answer `path` as `answer`; returns the address to use.
    QString script(TestHttpServer &server, const QByteArray &path, Answer answer, const QByteArray &page)
    {
        // Every case except Refused registers a route on the server and falls through to return
        // the server's base URL. Refused returns the dead address instead, so callers must put the
        // returned address into the environment variable.
        switch (answer) {
        case Answer::Page:
            server.on(path, Reply::html(page));
            break;
        case Answer::NoMeta:
            server.on(path, Reply::html(fixture("nber_no_meta.html")));
            break;
        case Answer::Status404:
            server.on(path, Reply::html("<html><body><h1>Not found</h1></body></html>", 404));
            break;
        case Answer::Status500:
            // The 500 reply carries the real page body, so only the status can make the client
            // reject it.
            server.on(path, Reply::html(page, 500));
            break;
        // The rows using a reply with drop set expect the lookup to treat it like a failed
        // connection, not like an HTTP error.
        case Answer::Drop: {
            Reply r;
            r.drop = true;
            server.on(path, r);
            break;
        }
        case Answer::Refused:
            return refusedUrl();
        case Answer::Redirect:
            // This is one hop: path redirects to /moved plus path, and that URL serves the page.
            server.on(path, Reply::redirect("/moved" + path));
            server.on("/moved" + path, Reply::html(page));
            break;
        case Answer::FiveRedirects:
        case Answer::SixRedirects: {
            // For five hops the routes are path → /r1, then the loop adds /r1 → /r2 up to /r4 →
            // /r5, and /r5 serves the page, which makes five redirects. For six hops the chain
            // reaches /r6. The failure table expects the first to be followed and the second to
            // end in the EconPapers fallback.
            const int hops = answer == Answer::FiveRedirects ? 5 : 6;
            server.on(path, Reply::redirect("/r1"));
            for (int i = 1; i < hops; ++i)
                server.on("/r" + QByteArray::number(i), Reply::redirect("/r" + QByteArray::number(i + 1)));
            server.on("/r" + QByteArray::number(hops), Reply::html(page));
            break;
        }
        case Answer::Endless: {
            Reply r;
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
            // The reply keeps sending 256 * 1024-byte chunks about every millisecond and never
            // ends. The rows that use it expect the lookup to give up and count it as a failure.
            r.dripChunk = 256 * 1024;
            r.dripIntervalMs = 1;
            r.endless = true;
            server.on(path, r);
            break;
        }
        }
        // Returned for every answer except Refused, so the client talks to this server.
        return server.baseUrl();
    }

private slots:
    // QTest calls this before every test function and every data row. Each row therefore gets
    // fresh servers, fresh service fakes, a fixed referrer to compare against and an empty log.
    void init()
    {
        services = std::make_unique<qmtest::FakeServices>();
        nber = std::make_unique<TestHttpServer>();
        econ = std::make_unique<TestHttpServer>();
        qputenv("QUILLMERE_NBER_URL", nber->baseUrl().toUtf8());
        qputenv("QUILLMERE_ECONPAPERS_URL", econ->baseUrl().toUtf8());
        qputenv("QUILLMERE_REFERRER_URL", "https://search.example/");
        logLines.clear();
        current = this;
        // Replacing the handler also keeps captured messages off the normal output while a test
        // runs.
        qInstallMessageHandler(captureLog);
    }
    void cleanup()
    {
        // The default handler is restored before the servers are destroyed, so messages during
        // teardown are no longer captured.
        qInstallMessageHandler(nullptr);
        current = nullptr;
        nber.reset();
        econ.reset();
        services.reset();
    }

    // Numbers under four digits are padded with leading zeros, for example 7 → "0007". Longer
    // numbers stay as they are, for example 12345 → "12345".
    void numberText_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << qint64(1) << "0001";
        QTest::newRow("7") << qint64(7) << "0007";
        QTest::newRow("812") << qint64(812) << "0812";
        QTest::newRow("1000") << qint64(1000) << "1000";
        QTest::newRow("12345") << qint64(12345) << "12345";
        QTest::newRow("99999") << qint64(99999) << "99999";
    }
    void numberText()
    {
        QFETCH(qint64, number);
        QFETCH(QString, text);
        QCOMPARE(qm::nber::numberText(number), text);
    }

    // NBER is asked for /papers/w plus the padded number, and EconPapers for /paper/nbrnberwo/
    // plus the padded number plus ".htm". Both lookups give the identifier "w" plus the padded
    // number.
    void randomLookupPaths_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QByteArray>("nberPath");
        QTest::addColumn<QByteArray>("econPath");
        QTest::addColumn<QString>("id");
        QTest::newRow("7") << qint64(7) << QByteArray("/papers/w0007") << QByteArray("/paper/nbrnberwo/0007.htm") << "w0007";
        QTest::newRow("31234") << qint64(31234) << QByteArray("/papers/w31234") << QByteArray("/paper/nbrnberwo/31234.htm")
                               << "w31234";
    }
    void randomLookupPaths()
    {
        QFETCH(qint64, number);
        QFETCH(QByteArray, nberPath);
        QFETCH(QByteArray, econPath);
        QFETCH(QString, id);
        // The NBER page has no report number: the identifier is built from the number.
        nber->on(nberPath, Reply::html(fixture("nber_no_meta.html")));
        QCOMPARE(run(fetchRandomPaperInfo(qm::nber::numberText(number))).record.value("id"), id);
        QCOMPARE(nber->requests().size(), 1);
        QCOMPARE(nber->requests().first().target, nberPath);

        // Registering the same path again with a 404 makes this second lookup fall back to
        // EconPapers. That EconPapers page has no authors, yet the identifier is still built from
        // the number.
        nber->on(nberPath, Reply::html("", 404));
        econ->on(econPath, Reply::html(fixture("econpapers_no_authors.htm")));
        QCOMPARE(run(fetchRandomPaperInfo(qm::nber::numberText(number))).record.value("id"), id);
        QCOMPARE(econ->requests().size(), 1);
        QCOMPARE(econ->requests().first().target, econPath);
    }

    // NBER always answers 404, so each of the twelve lookups makes one NBER request and one
    // EconPapers request. This lets both header sets be checked on every request.
    void randomLookupHeaders()
    {
        nber->on("/papers/w0042", Reply::html("", 404));
        econ->on("/paper/nbrnberwo/0042.htm", Reply::html(fixture("econpapers_paper.htm")));
        const QStringList primary = list(kPrimaryUserAgents);
        const QStringList fallback = list(kFallbackUserAgents);
        for (int i = 0; i < 12; ++i)
            run(fetchRandomPaperInfo(QStringLiteral("0042")));
        QCOMPARE(nber->requests().size(), 12);
        QCOMPARE(econ->requests().size(), 12);
        QSet<QByteArray> seen;
        for (const auto &r : nber->requests()) {
            QVERIFY2(primary.contains(QString::fromLatin1(r.headers.value("user-agent"))), r.headers.value("user-agent"));
            QCOMPARE(r.headers.value("accept-language"), QByteArray("en-US,en;q=0.9"));
            QCOMPARE(r.headers.value("referer"), QByteArray("https://search.example/"));
            seen.insert(r.headers.value("user-agent"));
        }
        // The primary table holds eight distinct strings. Twelve draws that all came out the same
        // would only be likely if the agent were picked once rather than per request.
        QVERIFY2(seen.size() > 1, "the user agent is drawn for each request");
        // EconPapers requests take their agent from the fallback table and send neither the
        // referrer nor the NBER accept-language value.
        for (const auto &r : econ->requests()) {
            QVERIFY2(fallback.contains(QString::fromLatin1(r.headers.value("user-agent"))), r.headers.value("user-agent"));
            QVERIFY(!r.headers.contains("referer"));
            QVERIFY(r.headers.value("accept-language") != "en-US,en;q=0.9");
        }
    }

    // fetchPaperInfo(42) asks for /papers/w0042 and leaves the user agent, referer and
    // accept-language to whatever the network stack sends by default.
    void sequentialLookupSendsNoHeadersOfItsOwn()
    {
        nber->on("/papers/w0042", Reply::html(fixture("nber_paper.html")));
        QVERIFY(run(fetchPaperInfo(42)).has_value());
        const auto r = nber->requests().value(0);
        QVERIFY(!list(kPrimaryUserAgents).contains(QString::fromLatin1(r.headers.value("user-agent"))));
        QVERIFY(!r.headers.contains("referer"));
        QVERIFY(r.headers.value("accept-language") != "en-US,en;q=0.9");
    }

    void userAgentsAreEquallyLikelyByIndex()
    {
        // Entries 1 and 4 of the primary table are the same string. A pick that is uniform by
        // index therefore gives that string twice the weight of any other.
        QCOMPARE(QString::fromLatin1(kPrimaryUserAgents[1]), QString::fromLatin1(kPrimaryUserAgents[4]));
        const QStringList fallback = list(kFallbackUserAgents);
        QCOMPARE(QSet<QString>(fallback.cbegin(), fallback.cend()).size(), 9);
        // A fixed seed makes the counts the same on every run, so the ranges below cannot fail by
        // chance.
        QRandomGenerator random(1234);
        QHash<QString, int> counts;
        const int draws = 9000;
        for (int i = 0; i < draws; ++i)
            ++counts[pickUserAgent(kPrimaryUserAgents, random)];
        // 9000 draws over nine indices expect about 1000 draws per index. The shared string at
        // indices 1 and 4 expects about 2000, hence the ranges 1700–2300 and 800–1200. The eight
        // distinct strings give eight keys.
        QCOMPARE(counts.size(), 8);
        const int doubled = counts.value(QString::fromLatin1(kPrimaryUserAgents[1]));
        QVERIFY2(doubled > 1700 && doubled < 2300, qPrintable(QString::number(doubled)));
        for (int i : {0, 2, 3, 5, 6, 7, 8}) {
            const int c = counts.value(QString::fromLatin1(kPrimaryUserAgents[size_t(i)]));
            QVERIFY2(c > 800 && c < 1200, qPrintable(QString::number(c)));
        }
    }

    // A successful NBER page yields the whole record with no failure text, and EconPapers is never
    // asked.
    void randomRecordFromTheNberPage()
    {
        nber->on("/papers/w31234", Reply::html(fixture("nber_paper.html")));
        const RandomLookupResult result = run(fetchRandomPaperInfo(QStringLiteral("31234")));
        QCOMPARE(result.record,
                 makeRecord("w31234", "Trade Frictions and the Geography of Firms", "May 2023", QString::fromUtf8("Ana Müller"),
                            "We study how trade frictions shape where firms locate.  Results & robustness1 hold."));
        QVERIFY(result.failure.isEmpty());
        QCOMPARE(econ->requests().size(), 0);
    }

    // Generated hostile pages: the parse completes and every text is the page's text
    // taken once, never the text of each nested element again.
    void hostilePages_data()
    {
        // On NBER pages the title comes from the dcterms.title meta tag, and the abstract comes
        // from the intro-inner div even when 20,000 unclosed divs enclose it. The authors fall
        // back to "Unknown Author". On EconPapers pages the title comes from h1.colored and the
        // authors from italic runs in paragraphs.
        QTest::addColumn<bool>("econPapers");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("authors");
        QTest::addColumn<QString>("abstract");
        QTest::newRow("20,000 unclosed div")
            << false
            << QByteArray("<html><head><meta name=\"dcterms.title\" content=\"Deep\"></head><body>") +
                   QByteArray("<div>").repeated(20000) +
                   "<div class=\"page-header__intro-inner\"><p>Inside all of them</p>"
            << QStringLiteral("Deep") << QStringLiteral("Unknown Author") << QStringLiteral("Inside all of them");
        QTest::newRow("<b><i>x repeated 20,000 times")
            << true << QByteArray("<h1 class=\"colored\">Formatting</h1><p>") + QByteArray("<b><i>x").repeated(20000)
            << QStringLiteral("Formatting") << QString(20000, u'x') << QStringLiteral("No abstract available.");
        QTest::newRow("8,000 nested i in one p")
            << true << QByteArray("<h1 class=\"colored\">Nested</h1><p>") + QByteArray("<i>a").repeated(8000) + "</p>"
            << QStringLiteral("Nested") << QString(8000, u'a') << QStringLiteral("No abstract available.");
        // Each outermost italic's text is taken once, including the text of nested italics, and
        // the runs are joined with ", ". Here that gives "Ann Lee", then "Bo", then "deep er". The
        // paragraph starting "Abstract:" becomes the abstract. In the repeated rows every italic
        // nests inside the one before, so a single run of 20,000 x or 8,000 a results.
        QTest::newRow("nested italics and several paragraphs")
            << true
            << QByteArray("<h1 class=\"colored\">Mixed</h1><p><i>Ann <i>Lee</i></i> and <i>Bo</i></p><p>Abstract: "
                          "<i>deep <i>er</i></i></p>")
            << QStringLiteral("Mixed") << QStringLiteral("Ann Lee, Bo, deep er")
            << QStringLiteral("Abstract: deep er");
    }
    void hostilePages()
    {
        QFETCH(bool, econPapers);
        QFETCH(QByteArray, page);
        QFETCH(QString, title);
        QFETCH(QString, authors);
        QFETCH(QString, abstract);
        const PaperInfo record = econPapers ? parseEconPapersPage(page, QStringLiteral("0042"))
                                            : parseNberPageForRandom(page, QStringLiteral("0042"));
        QCOMPARE(record.value("title"), title);
        // Comparing the lengths first makes a mismatch on a 20,000-character string fail with two
        // numbers.
        QCOMPARE(record.value("authors").size(), authors.size());
        QCOMPARE(record.value("authors"), authors);
        QCOMPARE(record.value("abstract"), abstract);
        // Iterating a PaperInfo visits its field values, so every field of the record is checked
        // against the limit.
        for (const QString &field : record)
            QVERIFY(field.size() <= kMaxFieldChars);
    }

    // A multi-megabyte meta field reaches the screens cut to the field limit, on a
    // character boundary and with an ellipsis; texts up to the limit stay whole.
    void fieldsAreCapped_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // A 3 MB title becomes kMaxFieldChars - 1 copies of T plus an ellipsis, exactly
        // kMaxFieldChars characters in total.
        const QString huge(3 * 1024 * 1024, u'T');
        QTest::newRow("3 MB title") << huge << QString(kMaxFieldChars - 1, u'T') + QChar(0x2026);
        // This four-byte UTF-8 character takes two QChar units. Placed after kMaxFieldChars - 2
        // letters, it fills the last two places before the limit. Cutting one unit short of the
        // limit would split it, so the whole character is dropped and the result is kMaxFieldChars
        // - 2 letters plus the ellipsis.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("pair across the cut") << QString(kMaxFieldChars - 2, u'a') + emoji + QString(50, u'b')
                                             << QString(kMaxFieldChars - 2, u'a') + QChar(0x2026);
        QTest::newRow("exactly the limit") << QString(kMaxFieldChars, u'c') << QString(kMaxFieldChars, u'c');
        QTest::newRow("short") << QStringLiteral("Short") << QStringLiteral("Short");
    }
    void fieldsAreCapped()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // The test values contain no quotes, so they can be placed raw into the attribute. The
        // same text goes into dcterms.creator, so the authors field must be cut the same way.
        const QByteArray page = "<html><head><meta name=\"dcterms.title\" content=\"" + title.toUtf8() +
                                "\"><meta name=\"dcterms.creator\" content=\"" + title.toUtf8() + "\"></head></html>";
        nber->on("/papers/w0077", Reply::html(page));
        const RandomLookupResult result = run(fetchRandomPaperInfo(QStringLiteral("0077")));
        QCOMPARE(result.record.value("title").size(), expected.size());
        QCOMPARE(result.record.value("title"), expected);
        QCOMPARE(result.record.value("authors"), expected);
        QCOMPARE(econ->requests().size(), 0);
        // Records built from script values are bounded the same way.
        QCOMPARE(fromVariant(QVariantMap{{"title", title}}).value("title"), expected);
    }

    // Pages are read on a pool of their own, not on the global pool that the end of
    // the program waits for: with that pool busy, a lookup waits and the global pool
    // stays idle; it completes once the pool is free.
    void pagesAreReadOnTheirOwnPool()
    {
        nber->on("/papers/w0077", Reply::html(fixture("nber_paper.html")));
        // pageReaderPool is the pool on which pages are parsed. It must differ from the global
        // pool for the idle check below to mean anything.
        QThreadPool *pool = pageReaderPool();
        QVERIFY(pool != QThreadPool::globalInstance());
        QSemaphore started;
        QSemaphore release;
        const int threads = pool->maxThreadCount();
        QList<QFuture<void>> blockers;
        // Each blocker signals started and then waits on release. Because started.acquire(threads)
        // only returns once every blocker is running, the pool has no free thread left.
        for (int i = 0; i < threads; ++i)
            blockers.append(QtConcurrent::run(pool, [&] {
                started.release();
                release.acquire();
            }));
        started.acquire(threads);

        // The outer optional shows whether the continuation has run, and the inner one holds the
        // lookup's own result.
        std::optional<std::optional<PaperInfo>> result;
        auto lookup = fetchPaperInfo(77).then([&](std::optional<PaperInfo> record) { result = record; });
        // The request still reaches the server, so the fetch itself does not need the blocked
        // pool. Only reading the page waits for it.
        QTRY_COMPARE(nber->requests().size(), 1);
        // Waiting 200 ms gives a lookup that wrongly used another pool time to finish, which the
        // next check would then catch.
        QTest::qWait(200);
        QVERIFY(!result.has_value());
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);

        // Once the blockers are released, the page is read and the continuation stores the record.
        // Waiting on each blocker afterwards ensures none still uses started or release, which are
        // captured by reference, when they go out of scope.
        release.release(threads);
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->has_value());
        QCOMPARE((**result).value("title"), QStringLiteral("Trade Frictions and the Geography of Firms"));
        for (auto &blocker : blockers)
            blocker.waitForFinished();
    }

    void recordForms_data()
    {
        QTest::addColumn<bool>("random");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("expected"); // id, title, date, authors, abstract
        // The two lookups use different fallbacks for an empty page. The random one gives "Error
        // from NBER", the date "NBER" and an abstract ending in a full stop. The sequential one
        // gives "No Title", "No Date" and an abstract with no full stop.
        QTest::newRow("random, nothing on the page")
            << true << fixture("nber_no_meta.html")
            << QStringList{"w0077", "Error from NBER", "NBER", "Unknown Author", "No abstract available."};
        QTest::newRow("sequential, nothing on the page")
            << false << fixture("nber_no_meta.html")
            << QStringList{"w0077", "No Title", "No Date", "Unknown Author", "No abstract available"};
        // The page that yields w31234 for the random lookup yields w0077 here, because the
        // sequential lookup always builds the identifier from the requested number.
        QTest::newRow("sequential ignores the report number")
            << false << fixture("nber_paper.html")
            << QStringList{"w0077", "Trade Frictions and the Geography of Firms", "May 2023", QString::fromUtf8("Ana Müller"),
                           "We study how trade frictions shape where firms locate.  Results & robustness1 hold."};
        QTest::newRow("random, broken markup")
            << true << fixture("nber_broken.html")
            << QStringList{"w0077", "Unclosed & Unbalanced", "October 2019", "Unknown Author",
                           "Abstract in a table cell with mis-nested tags\n"};
        QTest::newRow("sequential, empty body")
            << false << QByteArray() << QStringList{"w0077", "No Title", "No Date", "Unknown Author", "No abstract available"};
    }
    void recordForms()
    {
        QFETCH(bool, random);
        QFETCH(QByteArray, page);
        QFETCH(QStringList, expected);
        nber->on("/papers/w0077", Reply::html(page));
        // Every row answers 200, so the sequential lookup returns a record and dereferencing it is
        // valid here.
        const PaperInfo record = random ? run(fetchRandomPaperInfo(QStringLiteral("0077"))).record : *run(fetchPaperInfo(77));
        QCOMPARE(record, makeRecord(expected[0], expected[1], expected[2], expected[3], expected[4]));
        QCOMPARE(econ->requests().size(), 0);
    }

    // An EconPapers page gives its date as "2023-05". When fields are missing, EconPapers
    // fallbacks differ from NBER's: the authors stay empty instead of "Unknown Author", the title
    // becomes "Error from RePEc" and the date "NBER".
    void econPapersRecord_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("full page")
            << fixture("econpapers_paper.htm")
            << QStringList{"w0007", "Trade Frictions and the Geography of Firms", "2023-05",
                           QString::fromUtf8("Ana Müller, Bo Chen, Chidi Okafor"),
                           "Abstract: We study how trade frictions shape where firms locate."};
        QTest::newRow("no authors in paragraphs, no abstract, no date")
            << fixture("econpapers_no_authors.htm")
            << QStringList{"w0007", "Only a Title", "NBER", "", "No abstract available."};
        QTest::newRow("nothing at all") << QByteArray("<html></html>")
                                        << QStringList{"w0007", "Error from RePEc", "NBER", "", "No abstract available."};
    }
    void econPapersRecord()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, expected);
        // The 404 from NBER makes every row go through the EconPapers fallback.
        nber->on("/papers/w0007", Reply::html("", 404));
        econ->on("/paper/nbrnberwo/0007.htm", Reply::html(page));
        const RandomLookupResult result = run(fetchRandomPaperInfo(QStringLiteral("0007")));
        QCOMPARE(result.record, makeRecord(expected[0], expected[1], expected[2], expected[3], expected[4]));
        QVERIFY(result.failure.isEmpty());
    }

    // Every row of the failure table for the random-screen lookup.
    void randomFailures_data()
    {
        // econRequests is how many requests EconPapers must receive. failure says whether the
        // lookup must end in the error record and report a failure text.
        QTest::addColumn<Answer>("nberAnswer");
        QTest::addColumn<Answer>("econAnswer");
        QTest::addColumn<QString>("title");   // of the resulting record
        QTest::addColumn<int>("econRequests");
        QTest::addColumn<bool>("failure");
        const QString nberTitle = "Trade Frictions and the Geography of Firms";
        // The EconPapers page has the same title as the NBER page, so the econRequests column is
        // what tells the two sources apart.
        QTest::newRow("200") << Answer::Page << Answer::Status404 << nberTitle << 0 << false;
        QTest::newRow("redirect followed") << Answer::Redirect << Answer::Status404 << nberTitle << 0 << false;
        QTest::newRow("404 -> EconPapers") << Answer::Status404 << Answer::Page << nberTitle << 1 << false;
        QTest::newRow("500 -> EconPapers") << Answer::Status500 << Answer::Page << nberTitle << 1 << false;
        QTest::newRow("dropped -> EconPapers") << Answer::Drop << Answer::Page << nberTitle << 1 << false;
        QTest::newRow("refused -> EconPapers") << Answer::Refused << Answer::Page << nberTitle << 1 << false;
        QTest::newRow("five redirects followed") << Answer::FiveRedirects << Answer::Status404 << nberTitle << 0 << false;
        QTest::newRow("six redirects -> EconPapers") << Answer::SixRedirects << Answer::Page << nberTitle << 1 << false;
        QTest::newRow("endless body -> EconPapers") << Answer::Endless << Answer::Page << nberTitle << 1 << false;
        QTest::newRow("404, EconPapers 404") << Answer::Status404 << Answer::Status404 << "Error loading paper" << 1 << true;
        QTest::newRow("404, EconPapers dropped") << Answer::Status404 << Answer::Drop << "Error loading paper" << 1 << true;
        // EconPapers gets 0 requests in this row because its address is also the dead port, so
        // nothing reaches the econ server.
        QTest::newRow("refused, EconPapers refused") << Answer::Refused << Answer::Refused << "Error loading paper" << 0 << true;
        QTest::newRow("404, EconPapers endless") << Answer::Status404 << Answer::Endless << "Error loading paper" << 1 << true;
    }
    void randomFailures()
    {
        QFETCH(Answer, nberAnswer);
        QFETCH(Answer, econAnswer);
        QFETCH(QString, title);
        QFETCH(int, econRequests);
        QFETCH(bool, failure);
        // The environment variables set in init are overwritten with script's return value, so
        // Refused rows point at the dead port.
        qputenv("QUILLMERE_NBER_URL", script(*nber, "/papers/w0005", nberAnswer, fixture("nber_paper.html")).toUtf8());
        qputenv("QUILLMERE_ECONPAPERS_URL",
                script(*econ, "/paper/nbrnberwo/0005.htm", econAnswer, fixture("econpapers_paper.htm")).toUtf8());
        const RandomLookupResult result = run(fetchRandomPaperInfo(QStringLiteral("0005")));
        QCOMPARE(result.record.value("title"), title);
        // The network client may send a GET again once when the connection drops unanswered.
        if (econAnswer == Answer::Drop)
            QVERIFY(econ->requests().size() >= econRequests);
        else
            QCOMPARE(econ->requests().size(), econRequests);
        // Both failure signals must agree with the table: the record is recognised as the
        // EconPapers failure record, and the failure text is not empty.
        QCOMPARE(isEconPapersFailure(result.record), failure);
        QCOMPARE(!result.failure.isEmpty(), failure);
        if (failure)
            QCOMPARE(result.record, makeRecord("Error", "Error loading paper", "", "", "There was an error fetching the paper data."));
        if (econAnswer == Answer::Status404 && failure)
            QCOMPARE(result.failure, QStringLiteral("Failed to load paper"));
        // The lookup writes no line itself: the screen does when it shows the record.
        QVERIFY2(logLines.filter("Error fetching paper info").isEmpty(), qPrintable(logLines.join('\n')));
    }

    // Every row of the failure table for the sequential-screen lookup.
    void sequentialFailures_data()
    {
        // HTTP error statuses give no record at all. Transport failures (refused, dropped,
        // endless) instead give a record with the id "Error" and the title "Failed to load paper".
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("title"); // "" means no record
        QTest::newRow("200") << Answer::Page << "Trade Frictions and the Geography of Firms";
        QTest::newRow("404: no record") << Answer::Status404 << "";
        QTest::newRow("500: no record") << Answer::Status500 << "";
        QTest::newRow("refused: failure record") << Answer::Refused << "Failed to load paper";
        QTest::newRow("dropped: failure record") << Answer::Drop << "Failed to load paper";
        QTest::newRow("endless: failure record") << Answer::Endless << "Failed to load paper";
    }
    void sequentialFailures()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, title);
        // Only NBER is scripted here, because this lookup is only checked against the NBER server.
        qputenv("QUILLMERE_NBER_URL", script(*nber, "/papers/w0005", answer, fixture("nber_paper.html")).toUtf8());
        const std::optional<PaperInfo> record = run(fetchPaperInfo(5));
        QCOMPARE(record.has_value(), !title.isEmpty());
        if (record) {
            QCOMPARE(record->value("title"), title);
            if (title == "Failed to load paper")
                QCOMPARE(*record, makeRecord("Error", "Failed to load paper", "", "", "Unable to fetch data at this time."));
        }
        // The sequential lookup writes no "Error fetching" line on any of these paths.
        QVERIFY2(logLines.filter("Error fetching").isEmpty(), qPrintable(logLines.join('\n')));
    }

    // Only the numbers 1 to 99999 are looked up. -1, 0 and 100000 send no request and return no
    // record.
    void sequentialBounds_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QByteArray>("path"); // empty: nothing is sent
        QTest::newRow("-1") << qint64(-1) << QByteArray();
        QTest::newRow("0") << qint64(0) << QByteArray();
        QTest::newRow("1") << qint64(1) << QByteArray("/papers/w0001");
        QTest::newRow("99999") << qint64(99999) << QByteArray("/papers/w99999");
        QTest::newRow("100000") << qint64(100000) << QByteArray();
    }
    void sequentialBounds()
    {
        QFETCH(qint64, number);
        QFETCH(QByteArray, path);
        // This handler answers every path, so a number outside the range that was sent anyway
        // would show up as a recorded request.
        nber->onRequest([](const qmtest::Request &) { return Reply::html(fixture("nber_paper.html")); });
        const std::optional<PaperInfo> record = run(fetchPaperInfo(number));
        QCOMPARE(record.has_value(), !path.isEmpty());
        QCOMPARE(nber->requests().size(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty()) {
            QCOMPARE(nber->requests().first().target, path);
            // "/papers/w" is nine characters long, so path.mid(9) keeps the padded number. For
            // example "/papers/w0001" gives "0001" and the id "w0001".
            QCOMPARE(record->value("id"), QStringLiteral("w") + QString::fromLatin1(path.mid(9)));
        }
    }

    // A match is exactly five ASCII digits followed directly by a colon, with no letter or digit
    // in front. The first match in the text wins.
    void latestNumberPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("line starting with the number") << "31234: A Title" << qint64(31234);
        QTest::newRow("first match wins") << "x\n31234: A\n31233: B" << qint64(31234);
        QTest::newRow("six digits") << "123456: A Title" << qint64(-1);
        QTest::newRow("four digits") << "1234: A Title" << qint64(-1);
        QTest::newRow("letter before") << "w31234: A Title" << qint64(-1);
        QTest::newRow("space before colon") << "31234 : A Title" << qint64(-1);
        QTest::newRow("after punctuation") << "(31234: A)" << qint64(31234);
        // The six-digit run is rejected, and the search goes on to find 54321 later in the same
        // text.
        QTest::newRow("six digits then five") << "123456: a; 54321: b" << qint64(54321);
        QTest::newRow("nothing") << "no numbers here" << qint64(-1);
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("٣١٢٣٤: A") << qint64(-1);
    }
    void latestNumberPattern()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        // value_or(-1) maps "no match" to the -1 used in the data column.
        QCOMPARE(parseLatestNumber(text).value_or(-1), expected);
    }

    // The listing is read from EconPapers at /paper/nbrnberwo/. A 404 gives no number silently.
    // Transport failures give no number and write exactly one log line.
    void latestNumberLookup_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::addColumn<bool>("logged");
        QTest::newRow("listing") << Answer::Page << fixture("econpapers_listing.html") << qint64(31234) << false;
        QTest::newRow("listing without a match") << Answer::Page << fixture("econpapers_listing_empty.html") << qint64(-1)
                                                 << false;
        QTest::newRow("404") << Answer::Status404 << QByteArray() << qint64(-1) << false;
        QTest::newRow("refused") << Answer::Refused << QByteArray() << qint64(-1) << true;
        QTest::newRow("dropped") << Answer::Drop << QByteArray() << qint64(-1) << true;
        QTest::newRow("endless") << Answer::Endless << QByteArray() << qint64(-1) << true;
    }
    void latestNumberLookup()
    {
        QFETCH(Answer, answer);
        QFETCH(QByteArray, page);
        QFETCH(qint64, expected);
        QFETCH(bool, logged);
        qputenv("QUILLMERE_ECONPAPERS_URL", script(*econ, "/paper/nbrnberwo/", answer, page).toUtf8());
        QCOMPARE(run(fetchUpToDateNumber()).value_or(-1), expected);
        // No request can reach the server in the Refused row. For the other rows at least one
        // request is expected, because a dropped connection may be retried once.
        if (answer != Answer::Refused) {
            QCOMPARE(econ->requests().size() >= 1, true);
            QCOMPARE(econ->requests().first().target, QByteArray("/paper/nbrnberwo/"));
        }
        const QStringList lines = logLines.filter("Error fetching up-to-date number: ");
        QCOMPARE(lines.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY(lines.first().startsWith("Error fetching up-to-date number: ") && lines.first().size() > 35);
    }

    void abandonedWhenTheOwnerGoes()
    {
        // The NBER reply is delayed by 3000 ms, while the owner is deleted after 100 ms.
        Reply slow = Reply::html(fixture("nber_paper.html"));
        slow.delayMs = 3000;
        nber->on("/papers/w0009", slow);
        econ->on("/paper/nbrnberwo/0009.htm", Reply::html(fixture("econpapers_paper.htm")));
        // The owner is deleted by the timer, not by the test. The QPointer passed to the lookup
        // becomes null at that moment.
        auto *owner = new QObject;
        QTimer::singleShot(100, [owner] { delete owner; });
        QElapsedTimer timer;
        timer.start();
        const RandomLookupResult result = run(fetchRandomPaperInfo(QStringLiteral("0009"), QPointer<QObject>(owner)));
        // Finishing well before the 3000 ms delay shows the lookup stops once its owner is gone.
        // It returns the EconPapers failure record, makes no fallback request and writes no log
        // line.
        QVERIFY2(timer.elapsed() < 2500, "the request ends with its owner");
        QVERIFY(isEconPapersFailure(result.record));
        QCOMPARE(econ->requests().size(), 0); // no fallback for a closed screen
        QVERIFY2(logLines.filter("Error fetching").isEmpty(), qPrintable(logLines.join('\n')));
    }

    // A URL is produced only for an id made of "w" plus digits, on a site with an http or https
    // scheme and a host. Any other id or site gives no URL.
    void recordPageUrl_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // "" means not opened
        QTest::newRow("paper") << "https://www.nber.example" << "w31234" << "https://www.nber.example/papers/w31234";
        // Leading zeros in the id and a port in the site are kept as they are.
        QTest::newRow("padded") << "http://127.0.0.1:8080" << "w0007" << "http://127.0.0.1:8080/papers/w0007";
        QTest::newRow("error record") << "https://www.nber.example" << "Error" << "";
        QTest::newRow("placeholder") << "https://www.nber.example" << "" << "";
        QTest::newRow("path escape") << "https://www.nber.example" << "w1/../../x" << "";
        QTest::newRow("query") << "https://www.nber.example" << "w1?x=1" << "";
        QTest::newRow("other host") << "https://www.nber.example" << "w1@evil.example" << "";
        QTest::newRow("no w") << "https://www.nber.example" << "31234" << "";
        QTest::newRow("script site") << "javascript:alert(1)//" << "w1" << "";
        QTest::newRow("file site") << "file:///etc" << "w1" << "";
        QTest::newRow("no host") << "https://" << "w1" << "";
    }
    void recordPageUrl()
    {
        QFETCH(QString, site);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        qputenv("QUILLMERE_NBER_URL", site.toUtf8());
        const std::optional<QUrl> url = qm::nber::recordPageUrl(id);
        // No URL is mapped to an empty string so that both outcomes can be checked in a single
        // QCOMPARE.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }
};

// This creates a QCoreApplication without a GUI, which supplies the event loop that the network
// requests and QCoro::waitFor need. The moc include below is required because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNberClient)
#include "test_nber_client.moc"
