// The built-in paper source against a loopback stand-in of Crossref: the answer, the
// polite client (User-Agent, 429, limits, a few requests at a time), the cache and
// the sharing of one upstream request, and every kind of bad upstream input.
#include "crossref_stand_in.h"
#include "paper_source.h"
#include "await.h"
#include "store_support.h"
#include "refresh/feed_sync.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using papersource::Answer;
using papersource::PaperSource;
using qmtest::Reply;
using qmtest::Work;

namespace {
// Two feeds of the table with their first ISSNs.
const QString kJpe = QStringLiteral("JPE Just Accepted");
// Tests below show the JPE feed also asks 1537-534X, its second ISSN.
const QString kJpeIssn = QStringLiteral("0022-3808");
const QString kAer = QStringLiteral("AER Forthcoming");
const QString kAerIssn = QStringLiteral("0002-8282");

// Builds n works with DOIs 10.1/<prefix>.<i>, titles holding an <i> tag that must be stripped, and
// one author. The online day is 1 + i % 28, so it always stays a valid March day; for example, i =
// 29 gives day 2.
QList<Work> someWorks(const QString &prefix, int n)
{
    QList<Work> works;
    for (int i = 0; i < n; ++i) {
        Work w;
        w.doi = QStringLiteral("10.1/%1.%2").arg(prefix).arg(i);
        w.title = QStringLiteral("%1 <i>paper</i> %2").arg(prefix).arg(i);
        w.authors = {{"Ann", "Lee"}};
        w.online = {2024, 3, 1 + i % 28};
        works << w;
    }
    return works;
}

// Parses the body with the same function the refresh uses, so the tests read the answer as the
// program does.
QList<qm::PaperInput> papersOf(const Answer &answer)
{
    return qm::feed::parseAnswer(QString::fromUtf8(answer.body));
}
} // namespace

// init runs before each test function, so every test gets a fresh cache directory and server with
// 5 JPE works and 3 AER works; request counts never carry over.
class TestPaperSource : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<qmtest::CrossrefStandIn> m_crossref;

    // The limits are small so failure cases end quickly. They also set the figures in the expected
    // errors: 1500 ms shows as "1.5 s", and 256 * 1024 shows as "262144 bytes". With a 3 s cap on
    // Retry-After, a 3600 s wait is refused.
    papersource::Options options()
    {
        papersource::Options o;
        o.crossrefUrl = m_crossref->baseUrl();
        o.cacheFile = m_dir->filePath("cache/paper-source.db");
        o.product = "Quillmere/test";
        o.limits.timeLimit = 1500ms;
        o.limits.maxBodyBytes = 256 * 1024;
        o.limits.maxRetryAfter = 3s;
        o.pageRows = 20;
        o.wantedPapers = 20;
        return o;
    }

    // Blocks until the coroutine returned by answer() has finished.
    Answer ask(PaperSource &source, const QStringList &feeds) { return qmtest::wait(source.answer(feeds)); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_crossref = std::make_unique<qmtest::CrossrefStandIn>();
        m_crossref->setWorks(kJpeIssn, someWorks("jpe", 5));
        m_crossref->setWorks(kAerIssn, someWorks("aer", 3));
    }
    void cleanup()
    {
        m_crossref.reset();
        m_dir.reset();
    }

    // 8 papers are 3 AER plus 5 JPE. AER comes first because it was asked first, so papers[3] is
    // the first JPE paper. The day from {2024, 3, 1} shows as "01 Mar 2024", and the <i> tag is
    // gone from the title.
    void answersInTheServiceFormat()
    {
        PaperSource source(options());
        const Answer answer = ask(source, {kAer, kJpe});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QByteArray("application/json; charset=utf-8"));
        const auto papers = papersOf(answer);
        QCOMPARE(papers.size(), 8);
        QCOMPARE(papers[0].journal, kAer); // in the order asked
        QCOMPARE(papers[0].tier, QStringLiteral("T5"));
        QCOMPARE(papers[0].title, QStringLiteral("aer paper 0"));
        QCOMPARE(papers[0].link, QStringLiteral("https://doi.org/10.1/aer.0"));
        QCOMPARE(papers[0].date, QStringLiteral("01 Mar 2024"));
        QCOMPARE(papers[3].journal, kJpe);

        // The request: the journal's works, newest first, articles only.
        const auto request = m_crossref->requests().first();
        // The recorded target holds only the path and query, so a dummy scheme and host are put in
        // front for QUrl to parse it.
        const QUrlQuery query(QUrl::fromEncoded("http://x" + request.target));
        QCOMPARE(query.queryItemValue("filter"), QStringLiteral("type:journal-article"));
        QCOMPARE(query.queryItemValue("sort"), QStringLiteral("published"));
        QCOMPARE(query.queryItemValue("order"), QStringLiteral("desc"));
        QCOMPARE(query.queryItemValue("rows"), QStringLiteral("20"));
        QVERIFY(query.queryItemValue("select").contains("abstract"));
    }

    // The feed name carries an ampersand; the journal in the answer must be exactly the original
    // name, neither still encoded nor decoded twice. The name is served from 0165-4101.
    void requestNamesAreDecodedOnce()
    {
        m_crossref->setWorks(QStringLiteral("0165-4101"), someWorks("jae", 2));
        PaperSource source(options());
        const Answer answer = qmtest::wait(source.answerRequestNames({qm::feed::requestName("JA&E in Press")}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(papersOf(answer).value(0).journal, QStringLiteral("JA&E in Press"));
    }

    // Without a contact the mailto part is omitted. A contact holding CR LF is dropped entirely,
    // so the agent falls back to the no-contact form.
    void userAgentNamesProgramAndContact_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QByteArray>("agent");
        QTest::newRow("contact") << "me@example.org" << QByteArray("Quillmere/test (built-in paper source; mailto:me@example.org)");
        QTest::newRow("none") << "" << QByteArray("Quillmere/test (built-in paper source)");
        QTest::newRow("header injection refused") << "me@example.org\r\nX-Evil: 1"
                                                  << QByteArray("Quillmere/test (built-in paper source)");
    }
    void userAgentNamesProgramAndContact()
    {
        QFETCH(QString, contact);
        QFETCH(QByteArray, agent);
        auto o = options();
        o.contact = contact;
        PaperSource source(o);
        QCOMPARE(ask(source, {kJpe}).status, 200);
        QCOMPARE(m_crossref->requests().first().headers.value("user-agent"), agent);
        // Checks that the CR LF never started a header line of its own.
        QVERIFY(!m_crossref->requests().first().headers.contains("x-evil"));
    }

    // A feed with no ISSN and a name outside the table each cost one log line, but the answer is
    // still 200 with AER's 3 papers. The newline in the name is logged as \n, so the log entry
    // stays one line.
    void feedsWithoutSourceAnswerEmpty()
    {
        qmtest::LogCapture log;
        PaperSource source(options());
        const Answer answer = ask(source, {QStringLiteral("PNAS Economic Sciences Recent"), QStringLiteral("No Such\nFeed"), kAer});
        QCOMPARE(answer.status, 200);
        QCOMPARE(papersOf(answer).size(), 3);
        QCOMPARE(log.linesStartingWith({"No source for feed"}),
                 (QStringList{"No source for feed: PNAS Economic Sciences Recent (the feed table names no ISSN for it)",
                              "No source for feed: No Such\\nFeed (not in the feed table)"}));
    }

    // Each bad upstream answer costs its feed one failed answer (502) with a clear
    // line; the other feed of the same request is still fetched and cached.
    void badUpstreamAnswers_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<QString>("error");
        // 300 KiB of spaces before valid "{}" passes every check except the body size cap.
        Reply big = Reply::json(QByteArray(300 * 1024, ' ') + "{}");
        // A valid empty page, delayed 4000 ms, which is past the 1500 ms limit.
        Reply stall = Reply::json(qmtest::worksPage({}));
        stall.delayMs = 4000;
        // Bytes arrive slowly and without end, so only a limit on the whole answer, not on each
        // read, can stop it.
        Reply drip = Reply::json("{");
        drip.dripChunk = 64;
        drip.dripIntervalMs = 100;
        drip.endless = true;
        // Retry-After 3600 is above the 3 s maximum, so the source gives up instead of waiting.
        Reply tooLongWait = Reply::json("{}", 429);
        tooLongWait.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("3600")));
        // Retry-After 0 on every reply; the expected error names 4 tries in all.
        Reply limited = Reply::json("{}", 429);
        limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("0")));
        QTest::newRow("500") << QList<Reply>{Reply::json("oops", 500)} << "Crossref answered status 500";
        QTest::newRow("stall past the limit") << QList<Reply>{stall} << "no complete answer within 1.5 s";
        QTest::newRow("slow drip past the limit") << QList<Reply>{drip} << "no complete answer within 1.5 s";
        QTest::newRow("body over the cap") << QList<Reply>{big} << "the answer is larger than 262144 bytes";
        QTest::newRow("wrong JSON shape") << QList<Reply>{Reply::json(R"({"message":{"items":7}})")}
                                          << "the answer's message has no \"items\" array";
        QTest::newRow("not JSON") << QList<Reply>{Reply::html("<html>maintenance</html>")} << "the answer is not valid JSON";
        QTest::newRow("429 for an hour") << QList<Reply>{tooLongWait} << "rate-limited (status 429) for 3600 s";
        QTest::newRow("429 every time") << QList<Reply>{limited} << "still rate-limited (status 429) after 4 tries";
        // The empty error text makes startsWith check only the line's fixed prefix.
        QTest::newRow("dropped connection") << QList<Reply>{[] { Reply r; r.drop = true; return r; }()} << "";
    }
    // Besides the 502 for JPE, the test needs exactly one failure line however many retries a case
    // makes.
    void badUpstreamAnswers()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QString, error);
        m_crossref->script(kJpeIssn, replies, true);
        qmtest::LogCapture log;
        PaperSource source(options());
        const Answer answer = ask(source, {kJpe, kAer});
        QCOMPARE(answer.status, 502);
        // The body names only the failed feed, yet the status is 502 for the whole answer even
        // though AER succeeded.
        QCOMPARE(answer.body, QByteArray(R"({"error":"No answer from Crossref for: JPE Just Accepted"})"));
        const QStringList lines = log.linesStartingWith({"Crossref request failed"});
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("Crossref request failed for feed: JPE Just Accepted. Error: " + error), qPrintable(lines[0]));
        // The other feed was fetched and kept: asked alone it comes from the cache.
        QCOMPARE(m_crossref->worksRequests(kAerIssn), 1);
        // Asked alone, AER's request count stays at 1, which proves the first call stored its
        // answer.
        const Answer aer = ask(source, {kAer});
        QCOMPARE(aer.status, 200);
        QCOMPARE(papersOf(aer).size(), 3);
        QCOMPARE(m_crossref->worksRequests(kAerIssn), 1);
    }

    // Listening on port 0 gets a free port. Closing it again makes a connection there refused, and
    // that refusal is the expected error.
    void refusedConnectionFails()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        auto o = options();
        o.crossrefUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        qmtest::LogCapture log;
        PaperSource source(o);
        QCOMPARE(ask(source, {kJpe}).status, 502);
        QVERIFY2(log.linesStartingWith({"Crossref request failed for feed: JPE Just Accepted. Error: Connection refused"}).size() == 1,
                 qPrintable(log.lines().join('\n')));
    }

    // JPE's first reply is a 429 with Retry-After 1, and its second request succeeds. AER is asked
    // 100 ms later but is held back too, so both finish at or after 950 ms, which is 1 s less a
    // margin for the timer.
    void rateLimitIsHonoured()
    {
        Reply limited = Reply::json("{}", 429);
        limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        m_crossref->script(kJpeIssn, {limited});
        PaperSource source(options());
        QElapsedTimer clock;
        clock.start();
        // The other feed waits too: a 429 holds back every request.
        auto first = source.answer({kJpe});
        QTest::qWait(100);
        auto second = source.answer({kAer});
        const Answer a = qmtest::wait(std::move(first));
        const Answer b = qmtest::wait(std::move(second));
        QCOMPARE(a.status, 200);
        QCOMPARE(b.status, 200);
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_crossref->worksRequests(kJpeIssn), 2);
        QCOMPARE(papersOf(a).size(), 5);
    }

    // Seconds become milliseconds, and an HTTP date 30 s after now gives 30000 ms. Text that is
    // not a number, or a negative value, gives nullopt.
    void retryAfterForms()
    {
        const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(6, 0), Qt::UTC);
        QCOMPARE(papersource::parseRetryAfter("7", now), std::optional(7000ms));
        QCOMPARE(papersource::parseRetryAfter("Thu, 17 Dec 2026 06:00:30 GMT", now), std::optional(30000ms));
        QCOMPARE(papersource::parseRetryAfter("soon", now), std::nullopt);
        QCOMPARE(papersource::parseRetryAfter("-3", now), std::nullopt);
    }

    // Page 1 (offset 0) gives works 0–19 less jpe.3, now titled "Issue Information", so 19 papers,
    // fewer than the 30 wanted. Page 2 (offset 20) repeats works 18 and 19, then adds 20–37, so 18
    // new papers. 37 ≥ 30 stops the paging.
    void pagesUntilEnoughPapersAndDuplicatesOnce()
    {
        // 50 works, 20 a page; the second page repeats two DOIs of the first, as
        // offsets do when new works arrive between pages.
        QList<Work> works = someWorks("jpe", 50);
        m_crossref->onPage(kJpeIssn, [works](int rows, int offset) {
            QList<Work> page = works.mid(offset, rows);
            if (offset > 0)
                page = works.mid(offset - 2, 2) + page.mid(0, rows - 2);
            for (Work &w : page)
                if (w.doi.endsWith(".3"))
                    w.title = QStringLiteral("Issue Information");
            return Reply::json(qmtest::worksPage(page, 50));
        });
        auto o = options();
        o.wantedPapers = 30;
        PaperSource source(o);
        const auto papers = papersOf(ask(source, {kJpe}));
        QCOMPARE(m_crossref->worksRequests(kJpeIssn), 2); // 19 papers, then 19 + 18 >= 30
        QCOMPARE(papers.size(), 19 + 18);
        QSet<QString> links;
        for (const auto &p : papers)
            links.insert(p.link);
        QCOMPARE(links.size(), papers.size());
    }

    // The uppercased copy of p.1 is dropped as a duplicate. Titles keep print order, then
    // electronic order. The request asks for container-title.
    void everyIssnIsAskedAndMergedByDoi()
    {
        // The journal deposits some works under its print ISSN and some under its
        // electronic one; one work appears under both.
        const QString electronic = QStringLiteral("1537-534X");
        QList<Work> print = someWorks("p", 3);
        QList<Work> online = someWorks("e", 2);
        Work shared = print[1];
        shared.doi = shared.doi.toUpper(); // DOIs compare without case
        online << shared;
        m_crossref->setWorks(kJpeIssn, print);
        m_crossref->setWorks(electronic, online);
        PaperSource source(options());
        const auto papers = papersOf(ask(source, {kJpe}));
        QCOMPARE(m_crossref->worksRequests(kJpeIssn), 1);
        QCOMPARE(m_crossref->worksRequests(electronic), 1);
        QStringList titles;
        for (const auto &p : papers)
            titles << p.title;
        QCOMPARE(titles, (QStringList{"p paper 0", "p paper 1", "p paper 2", "e paper 0", "e paper 1"}));
        QVERIFY(m_crossref->requests().first().target.contains("container-title"));

        // Asked again within its freshness: the feed's one cached answer, no request.
        QCOMPARE(papersOf(ask(source, {kJpe})).size(), 5);
        QCOMPARE(m_crossref->worksRequests(kJpeIssn) + m_crossref->worksRequests(electronic), 2);
    }

    // The electronic ISSN alone would give one work, but the 503 on the print ISSN fails the feed
    // with 502.
    void anIssnThatFailsFailsTheFeed()
    {
        // One ISSN answering an error is no partial answer: the feed fails (and would
        // use its last good answer).
        m_crossref->setWorks(QStringLiteral("1537-534X"), someWorks("e", 1));
        m_crossref->script(kJpeIssn, {Reply::json("down", 503)}, true);
        PaperSource source(options());
        QCOMPARE(ask(source, {kJpe}).status, 502);
    }

    // The work whose container adds a leading "The" is still kept as the feed's own. The three
    // foreign works, spread over two ISSNs, give one line with count 3 and their container name
    // once.
    void worksOfAnotherJournalAreLeftOutWithOneLine()
    {
        // A wrong ISSN in the table brings the other journal's works: they are left
        // out, with one console line for the feed however many pages and ISSNs.
        QList<Work> print = someWorks("own", 2);
        print[0].containers = {QStringLiteral("The Journal of Political Economy")};
        QList<Work> foreign = someWorks("macro", 3);
        for (Work &w : foreign)
            w.containers = {QStringLiteral("Journal of Political Economy Macroeconomics")};
        m_crossref->setWorks(kJpeIssn, print + foreign.mid(0, 2));
        m_crossref->setWorks(QStringLiteral("1537-534X"), foreign.mid(2));
        qmtest::LogCapture log;
        PaperSource source(options());
        const auto papers = papersOf(ask(source, {kJpe, kAer}));
        QStringList titles;
        for (const auto &p : papers)
            titles << p.title;
        QCOMPARE(titles, (QStringList{"own paper 0", "own paper 1", "aer paper 0", "aer paper 1", "aer paper 2"}));
        QCOMPARE(log.linesStartingWith({"Works of other journals left out for feed: "}),
                 QStringList{"Works of other journals left out for feed: JPE Just Accepted: 3 "
                             "(Journal of Political Economy Macroeconomics)"});
    }

    // The body cap is raised so the huge page is not refused for size. Only the first 20 works are
    // kept, in order, ending at "jpe paper 19".
    void aPageIsCappedAtTheRowsAsked()
    {
        // Upstream ignores rows and lists 10,000 works on one page.
        m_crossref->onPage(kJpeIssn, [](int, int offset) {
            return Reply::json(qmtest::worksPage(offset == 0 ? someWorks("jpe", 10000) : QList<Work>{}));
        });
        auto o = options();
        o.limits.maxBodyBytes = 8 * 1024 * 1024;
        PaperSource source(o);
        const auto papers = papersOf(ask(source, {kJpe}));
        QCOMPARE(papers.size(), 20); // the rows asked, also the papers wanted
        QCOMPARE(papers.last().title, QStringLiteral("jpe paper 19"));
    }

    void badCharactersDoNotFailTheFeed()
    {
        m_crossref->onPage(kJpeIssn, [](int rows, int offset) {
            QByteArray body = qmtest::worksPage(someWorks("jpe", 3).mid(offset, rows));
            body.replace("jpe <i>paper</i> 0", "jpe \xff paper 0");
            body.replace("jpe <i>paper</i> 1", "jpe \\ud800 paper 1");
            return Reply::json(body);
        });
        PaperSource source(options());
        const Answer answer = ask(source, {kJpe});
        QCOMPARE(answer.status, 200);
        const auto papers = papersOf(answer);
        QCOMPARE(papers.size(), 3);
        QCOMPARE(papers[0].title, QStringLiteral("jpe \uFFFD paper 0"));
        QCOMPARE(papers[1].title, QStringLiteral("jpe \uFFFD paper 1"));
        QCOMPARE(papers[2].title, QStringLiteral("jpe paper 2"));
    }

    // Each task signals started and then blocks on release. acquire(threads) returns only once
    // every pool thread is taken. The scope guard frees them even when a check returns early.
    void answersDoNotWaitForTheProgramsOtherWork()
    {
        // Every thread of the process's shared pool is busy (the program's lists and
        // exports use it): feeds are still mapped and answered.
        QThreadPool *shared = QThreadPool::globalInstance();
        const int threads = shared->maxThreadCount();
        QSemaphore started, release;
        for (int i = 0; i < threads; ++i)
            shared->start([&] {
                started.release();
                release.acquire();
            });
        started.acquire(threads);
        const auto unblock = qScopeGuard([&] {
            release.release(threads);
            shared->waitForDone();
        });
        PaperSource source(options());
        bool answered = false;
        Answer answer;
        // The coroutine starts at once. QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it
        // polls, so the answer must come within 10 s while the pool is full.
        auto asking = [](PaperSource &source, QStringList feeds, Answer &out, bool &done) -> QCoro::Task<> {
            out = co_await source.answer(feeds);
            done = true;
        }(source, {kJpe, kAer}, answer, answered);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QCOMPARE(answer.status, 200);
        QCOMPARE(papersOf(answer).size(), 8);
    }

    // "0022-3809X" is not a well-formed ISSN, so building the source throws. The second table maps
    // JPE to 0002-8282, which answers 404, and to 1537-534X. A 404 does not fail the feed, unlike
    // the 503 in anIssnThatFailsFailsTheFeed, so the one electronic work comes through.
    void unknownIssnFallsBackToTheOther()
    {
        auto o = options();
        o.overrideFile = m_dir->filePath("feeds.json");
        QFile file(o.overrideFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"feeds":[{"name":"JPE Just Accepted","issnPrint":"0022-3809X"}]})");
        file.close();
        // A malformed user table is refused with its reason.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, PaperSource{o});
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"feeds":[{"name":"JPE Just Accepted","issnPrint":"0002-8282","issnElectronic":"1537-534X"}]})");
        file.close();
        m_crossref->setWorks(QStringLiteral("1537-534X"), someWorks("e", 1));
        m_crossref->script(QStringLiteral("0002-8282"), {Reply::json("{}", 404)});
        PaperSource source(o);
        const auto papers = papersOf(ask(source, {kJpe}));
        QCOMPARE(papers.size(), 1);
        QCOMPARE(papers[0].title, QStringLiteral("e paper 0"));
    }

    // Two asks on one source and one ask after a restart on the same cache file make a single
    // request. oldestMs > 0 shows the answer reports the age of its cached data.
    void cacheServesWithinItsFreshnessAndAcrossRestarts()
    {
        {
            PaperSource source(options());
            QCOMPARE(papersOf(ask(source, {kJpe})).size(), 5);
            QCOMPARE(papersOf(ask(source, {kJpe})).size(), 5);
        }
        PaperSource restarted(options());
        const Answer again = ask(restarted, {kJpe});
        QCOMPARE(papersOf(again).size(), 5);
        QCOMPARE(m_crossref->worksRequests(kJpeIssn), 1);
        QVERIFY(again.oldestMs > 0);

        // Past its freshness the feed is asked again; when upstream then fails, the
        // last good answer stands in.
        auto stale = options();
        // A freshness of zero makes every cached answer stale, forcing a second request; when it
        // fails with 503, the stored answer is used and logged.
        stale.freshFor = 0min;
        m_crossref->script(kJpeIssn, {Reply::json("down", 503)}, true);
        qmtest::LogCapture log;
        PaperSource expired(stale);
        const Answer fallback = ask(expired, {kJpe});
        QCOMPARE(fallback.status, 200);
        QCOMPARE(papersOf(fallback).size(), 5);
        QCOMPARE(m_crossref->worksRequests(kJpeIssn), 2);
        QCOMPARE(log.linesStartingWith({"Crossref request failed for feed: JPE Just Accepted. Error: Crossref answered "
                                        "status 503. Using the answer of "})
                     .size(),
                 1);
    }

    // 4096 bytes of 'x' are not an SQLite database, and a path below a regular file cannot be
    // created; both throw. The unchanged size shows the bad file was not overwritten.
    void unusableCacheIsRefused()
    {
        QFile notADatabase(m_dir->filePath("junk.db"));
        QVERIFY(notADatabase.open(QIODevice::WriteOnly));
        notADatabase.write(QByteArray(4096, 'x'));
        notADatabase.close();
        auto o = options();
        o.cacheFile = notADatabase.fileName();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, PaperSource{o});
        o.cacheFile = m_dir->filePath("junk.db/sub/cache.db");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, PaperSource{o});
        QCOMPARE(QFileInfo(notADatabase.fileName()).size(), 4096); // left as it was
    }

    // All ten asks start inside the 300 ms delay, so they share one upstream request and all get
    // identical bodies.
    void concurrentAskersShareOneRequest()
    {
        m_crossref->onPage(kJpeIssn, [](int rows, int offset) {
            Reply r = Reply::json(qmtest::worksPage(someWorks("jpe", 4).mid(offset, rows)));
            r.delayMs = 300;
            return r;
        });
        PaperSource source(options());
        std::vector<QCoro::Task<Answer>> askers;
        for (int i = 0; i < 10; ++i)
            askers.push_back(source.answer({kJpe}));
        QByteArray first;
        for (auto &a : askers) {
            const Answer answer = qmtest::wait(std::move(a));
            QCOMPARE(answer.status, 200);
            if (first.isEmpty())
                first = answer.body;
            QCOMPARE(answer.body, first);
        }
        QCOMPARE(m_crossref->worksRequests(kJpeIssn), 1);
    }

    // With maxConcurrent 2, the sorted arrivals [2] and [4] open the second and third waves. Each
    // must be at least 280 ms or 560 ms in, which is 300 ms per wave less a margin for the timer.
    void atMostAFewRequestsAtATime()
    {
        // Six feeds, each answered after 300 ms, two at a time: three waves.
        const QStringList feeds = {"JPE Just Accepted", "AER Forthcoming", "QJE Advance", "RES Advance",
                                   "Econometrica Forthcoming", "JEL Forthcoming"};
        const QStringList issns = {"0022-3808", "0002-8282", "0033-5533", "0034-6527", "0012-9682", "0022-0515"};
        for (const QString &issn : issns)
            m_crossref->onPage(issn, [](int, int) {
                Reply r = Reply::json(qmtest::worksPage({}));
                r.delayMs = 300;
                return r;
            });
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        // Only the slow answers count (the feeds' second ISSNs are unknown: quick 404s).
        connect(&m_crossref->server(), &qmtest::TestHttpServer::requestReceived, this,
                [&](const qmtest::Request &r) {
                    if (std::any_of(issns.begin(), issns.end(),
                                    [&](const QString &issn) { return r.target.contains(issn.toLatin1()); }))
                        arrivals << clock.elapsed();
                });
        auto o = options();
        o.limits.maxConcurrent = 2;
        PaperSource source(o);
        QCOMPARE(ask(source, feeds).status, 200);
        QCOMPARE(arrivals.size(), 6);
        std::sort(arrivals.begin(), arrivals.end());
        QVERIFY2(arrivals[2] >= 280 && arrivals[4] >= 2 * 280, qPrintable(QString::number(arrivals[2])));
    }
};

// The event loop of a GUI-less main drives both the local server and the coroutines.
QTEST_GUILESS_MAIN(TestPaperSource)
#include "test_paper_source.moc"
