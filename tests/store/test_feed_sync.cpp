// Synchronisation with the paper service: the pure parts as tables, then whole
// runs against a scripted server on 127.0.0.1 and a real SQLite file.
#include "base/config.h"
#include "store/journal_selection.h"
#include "refresh/paper_refresh.h"
#include "refresh/refresh_run.h"
#include "store/watch_words.h"
#include "store/paper_intake.h"
#include "store/journal_catalogue.h"
#include "store/store_job.h"
#include "store/folded_keys.h"
#include "fakes.h"
#include "refresh/feed_sync.h"
#include "store_support.h"
#include "test_http_server.h"

#include <SQLiteCpp/Statement.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;
using qm::FetchStatus;
using qmtest::awaitTask;
using qmtest::Reply;

namespace {
// Shorthand for the store singleton that every test uses.
qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

// Builds one paper as the service sends it, with all seven text members. The numeric id 99 is the
// service's own, which answerValuesAreStoredAsSent expects the store to ignore.
QJsonObject paper(const QString &title, const QString &journal, const QString &date = QStringLiteral("15 Mar 2024"))
{
    return {{"journal", journal}, {"title", title},   {"author", "A. Author"}, {"date", date},
            {"abstract", "Text."}, {"link", "https://example.org/p"}, {"tier", "T5"}, {"id", 99}};
}

// Wraps the papers in an answer object, {"papers": [...]}, as compact JSON.
QByteArray answer(const QList<QJsonObject> &papers)
{
    QJsonArray list;
    for (const auto &p : papers)
        list.append(p);
    return QJsonDocument(QJsonObject{{"papers", list}}).toJson(QJsonDocument::Compact);
}

// The journal parameter of a recorded request, decoded.
QString journalOf(const qmtest::Request &r)
{
    // The target is the path with its query, for example
    // /get-papers?journal=JPE%20Just%20Accepted.
    const QByteArray target = r.target;
    const qsizetype eq = target.indexOf("journal=");
    // eq + 8 skips the eight characters of "journal=", and the rest of the target is
    // percent-decoded back to the name that was sent.
    return QUrl::fromPercentEncoding(target.mid(eq + 8));
}

// The starts of the log lines that summarise a run; tests filter the log by them and compare the
// result as a whole.
const QStringList kSyncPrefixes = {"Fetching data", "Failed to fetch", "Attempt ", "An error occurred",
                                   "All fetch operations", "No journals selected", "Less than "};

// Sorted by title so that comparisons do not depend on the order in which the feeds were fetched.
QStringList storedTitles()
{
    QStringList out;
    for (const auto &v : qmtest::queryColumn("SELECT title FROM papers ORDER BY title"))
        out.append(v.toString());
    return out;
}
} // namespace

class TestFeedSync : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;
    std::unique_ptr<qmtest::TestHttpServer> m_server;

    // Gives direct access to the fake preference values, so tests can plant, read or remove
    // lastFetchDate and journalsData.
    QHash<QString, QVariant> &prefs() { return m_services->preferences.values; }

    // Stores a selection following the given names through setWhiteJournals, which is where the
    // run reads its feeds from.
    void follow(const QStringList &names)
    {
        qm::JournalSelection s;
        for (const auto &n : names)
            s.setFollowed(n, true);
        // Adding "EL in Press" as not followed puts an unfollowed feed into every stored
        // selection, so the request checks also show it is never asked for.
        if (!s.contains("EL in Press"))
            s.setFollowed("EL in Press", false); // one feed that is not followed
        awaitTask(qm::Journals::setWhiteJournals(s));
    }

    // Runs one whole synchronisation and awaits it; the run tests compare the status it returns.
    FetchStatus sync() { return awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals()); }

    // Seeds n unread papers of one feed.
    void seedPapers(int n)
    {
        // Only id and title are set; the other columns keep the Row defaults.
        QList<qmtest::Row> rows;
        for (int i = 0; i < n; ++i) {
            qmtest::Row r;
            r.id = QStringLiteral("seed%1").arg(i);
            r.title = QStringLiteral("Seed %1").arg(i);
            rows.append(r);
        }
        qmtest::insertRows(rows);
    }

private slots:
    // Every test function gets a fresh fake environment and a fresh scripted server.
    void init()
    {
        m_services = std::make_unique<qmtest::FakeServices>();
        m_server = std::make_unique<qmtest::TestHttpServer>();
        // The service address is read from this variable, so every request goes to the scripted
        // server.
        qputenv("QUILLMERE_PAPER_SERVICE_URL", m_server->baseUrl().toUtf8());
        // Pause 250 ms after each feed, 1 s limit on an answer.
        qm::config::setWaitScaleForTesting(0.05);
    }
    void cleanup()
    {
        // The server is destroyed first, then the services, and the variable is removed so no
        // later test reaches this server.
        m_server.reset();
        m_services.reset();
        qunsetenv("QUILLMERE_PAPER_SERVICE_URL");
    }

    // ---- the pure parts ----

    void refreshInterval_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<int>("minutes");
        // Expected minutes for each count n: 0 gives 0, 1 to 4 give 10, 5 to 19 give 15, 20 to 29
        // give 20, 30 to 59 give 35, 60 to 99 give 60, and 100 or more give 20. The exception is
        // 133, which gives 600, while 132 and 134 give 20. The skipping rows below use these
        // values with n as the number of followed feeds.
        const QList<QPair<qint64, int>> table = {{0, 0},    {1, 10},   {4, 10},   {5, 15},    {19, 15},  {20, 20},
                                                 {29, 20},  {30, 35},  {59, 35},  {60, 60},   {99, 60},  {100, 20},
                                                 {132, 20}, {133, 600}, {134, 20}, {1000, 20}};
        for (const auto &[n, m] : table)
            QTest::addRow("%lld", n) << n << m;
    }
    void refreshInterval()
    {
        QFETCH(qint64, n);
        QFETCH(int, minutes);
        // The count() of the returned duration is compared with the minutes column directly.
        QCOMPARE(qm::feed::refreshInterval(n).count(), minutes);
    }

    void requestEncoding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("blanks") << "JPE Just Accepted" << QByteArray("JPE%20Just%20Accepted");
        // The ampersand must become %26, or the rest of the name would read as another query
        // parameter.
        QTest::newRow("ampersand as a component") << "JA&E in Press" << QByteArray("JA%26E%20in%20Press");
        QTest::newRow("colon stays") << "AER: Insight Forthcoming" << QByteArray("AER:%20Insight%20Forthcoming");
        QTest::newRow("point stays") << "Ecological Econ. in Progress" << QByteArray("Ecological%20Econ.%20in%20Progress");
        // Non-ASCII characters are sent as percent-encoded UTF-8 bytes.
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Économie") << QByteArray("%C3%89conomie");
        // A literal percent becomes %25, and the hash below becomes %23, so neither is read as an
        // escape or a fragment.
        QTest::newRow("percent") << "100% real" << QByteArray("100%25%20real");
        QTest::newRow("hash") << "a#b" << QByteArray("a%23b");
    }
    void requestEncoding()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, sent);
        // requestName gives the name to send for a catalogue name; papersUrl adds the get-papers
        // path and one journal parameter per name.
        const QUrl url = qm::feed::papersUrl("http://127.0.0.1:8080", {qm::feed::requestName(name)});
        QCOMPARE(url.toEncoded(), "http://127.0.0.1:8080/get-papers?journal=" + sent);
    }

    void severalNamesAreJoined()
    {
        // A base with a trailing slash gets no second slash, and two names become two journal
        // parameters in the order given.
        QCOMPARE(qm::feed::papersUrl("https://svc.test/base/", {"A B", qm::feed::requestName("JA&E in Press")}).toEncoded(),
                 QByteArray("https://svc.test/base/get-papers?journal=A%20B&journal=JA%26E%20in%20Press"));
    }

    void cleanTitle_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        // Blanks around the title are removed, and with them one trailing star. So "A Title**"
        // keeps one star, a star inside the title stays, and " * " becomes empty.
        QTest::newRow("blanks and star") << "  A Title *" << "A Title";
        QTest::newRow("only one star") << "A Title**" << "A Title*";
        QTest::newRow("star inside") << "A* Title" << "A* Title";
        QTest::newRow("tab and newline") << "\tA Title\n" << "A Title";
        QTest::newRow("only a star") << " * " << "";
        QTest::newRow("blank") << "   " << "";
    }
    void cleanTitle()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(qm::feed::cleanTitle(raw), clean);
    }

    void parsePaperDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fdate"); // empty: no date
        QTest::newRow("dd MMM yyyy") << "15 Mar 2024" << "2024-03-15T00:00:00.000";
        QTest::newRow("yyyy") << "2024" << "2024-01-01T00:00:00.000";
        QTest::newRow("MMMM yyyy") << "March 2024" << "2024-03-01T00:00:00.000";
        QTest::newRow("one-digit day") << "5 Sep 2023" << "2023-09-05T00:00:00.000";
        QTest::newRow("month in any case") << "05 DEC 2023" << "2023-12-05T00:00:00.000";
        QTest::newRow("rest ignored") << "15 Mar 2024, online" << "2024-03-15T00:00:00.000";
        // Only the year of an ISO date is read, so 2024-05-10 gives 1 January 2024.
        QTest::newRow("ISO date reads its year") << "2024-05-10" << "2024-01-01T00:00:00.000";
        QTest::newRow("May is short and long") << "May 2022" << "2022-05-01T00:00:00.000";
        // 31 Feb does not exist, so no date is produced rather than one rolled over into March.
        QTest::newRow("no such day") << "31 Feb 2024" << "";
        QTest::newRow("season") << "Spring 2024" << "";
        // A short month name is accepted only after a day; "May 2022" passes because May is both
        // the short and the long name.
        QTest::newRow("short month without day") << "Mar 2024" << "";
        QTest::newRow("German month") << QStringLiteral("15 Mär 2024") << "";
        QTest::newRow("empty") << "" << "";
        // Year 0 is rejected in every form, while year 1 is accepted.
        QTest::newRow("year 0") << "0000" << "";
        QTest::newRow("month of year 0") << "January 0000" << "";
        QTest::newRow("day of year 0") << "1 Jan 0000" << "";
        QTest::newRow("year 1") << "0001" << "0001-01-01T00:00:00.000";
    }
    void parsePaperDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, fdate);
        // Month names are English whatever the locale.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto date = qm::feed::parsePaperDate(text);
        QLocale::setDefault(saved);
        // fdateText writes midnight with milliseconds, as in "2024-03-15T00:00:00.000"; an empty
        // expected value means parsePaperDate gave no date.
        QCOMPARE(date ? qm::feed::fdateText(*date) : QString(), fdate);
    }

    void parseAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("papers"); // -1: malformed
        QTest::newRow("papers") << answer({paper("A", "J"), paper("B", "J")}) << 2;
        // A missing or null papers member counts as an empty answer, not a malformed one.
        QTest::newRow("no papers member") << QByteArray(R"({"other":1})") << 0;
        QTest::newRow("papers null") << QByteArray(R"({"papers":null})") << 0;
        // isRead may be null, but text, a fraction or (in badAnswersFailTheRun) a boolean is
        // rejected.
        QTest::newRow("isRead null") << QByteArray(R"({"papers":[{"journal":"J","title":"T","author":"A","date":"2024","abstract":"","link":"","tier":"T5","isRead":null}]})") << 1;
        QTest::newRow("not JSON") << QByteArray("<html>") << -1;
        QTest::newRow("not an object") << QByteArray("[]") << -1;
        QTest::newRow("papers not an array") << QByteArray(R"({"papers":{}})") << -1;
        QTest::newRow("element not an object") << QByteArray(R"({"papers":[1]})") << -1;
        QTest::newRow("member missing") << QByteArray(R"({"papers":[{"journal":"J","author":"A","date":"2024","abstract":"","link":"","tier":"T5"}]})") << -1;
        QTest::newRow("member null") << QByteArray(R"({"papers":[{"journal":"J","title":null,"author":"A","date":"2024","abstract":"","link":"","tier":"T5"}]})") << -1;
        QTest::newRow("member a number") << QByteArray(R"({"papers":[{"journal":"J","title":"T","author":"A","date":2024,"abstract":"","link":"","tier":"T5"}]})") << -1;
        QTest::newRow("isRead text") << QByteArray(R"({"papers":[{"journal":"J","title":"T","author":"A","date":"2024","abstract":"","link":"","tier":"T5","isRead":"0"}]})") << -1;
        // A lone surrogate escape in a title does not make the answer malformed.
        QTest::newRow("lone surrogate escape") << QByteArray(R"({"papers":[{"journal":"J","title":"T \ud800","author":"A","date":"2024","abstract":"","link":"","tier":"T5"}]})") << 1;
        QTest::newRow("isRead fraction") << QByteArray(R"({"papers":[{"journal":"J","title":"T","author":"A","date":"2024","abstract":"","link":"","tier":"T5","isRead":0.5}]})") << -1;
    }
    void parseAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, papers);
        if (papers < 0) {
            // Every malformed row must throw FeedFormatError specifically.
            QVERIFY_THROWS_EXCEPTION(qm::FeedFormatError, qm::feed::parseAnswer(QString::fromUtf8(body)));
            return;
        }
        QCOMPARE(qm::feed::parseAnswer(QString::fromUtf8(body)).size(), papers);
    }

    void lastFetchDateForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("local"); // invalid: malformed
        // Every valid row must read as 10:20:30.123 local time on 15 March 2024, unless it is
        // changed below.
        const QDateTime t(QDate(2024, 3, 15), QTime(10, 20, 30, 123), Qt::LocalTime);
        QTest::newRow("milliseconds") << "2024-03-15T10:20:30.123" << t;
        // Digits beyond the milliseconds are dropped, not rounded, so .123456 reads as .123.
        QTest::newRow("microseconds") << "2024-03-15T10:20:30.123456" << t;
        QTest::newRow("blank separator") << "2024-03-15 10:20:30.123" << t;
        // Without a fraction the time is whole seconds, 123 ms before t.
        QTest::newRow("no fraction") << "2024-03-15T10:20:30" << t.addMSecs(-123);
        // A trailing Z means UTC, which is converted to local time before the comparison.
        QTest::newRow("UTC") << "2024-03-15T10:20:30.123Z"
                             << QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 123), Qt::UTC).toLocalTime();
        QTest::newRow("garbage") << "yesterday" << QDateTime();
        QTest::newRow("no such month") << "2024-13-01T00:00:00.000" << QDateTime();
    }
    void lastFetchDateForm()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, local);
        if (!local.isValid()) {
            // Malformed text throws std::runtime_error; month 13 counts as malformed.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, qm::feed::parseIsoDateTime(text));
            return;
        }
        QCOMPARE(qm::feed::parseIsoDateTime(text), local);
        // The formatted form, yyyy-MM-ddTHH:mm:ss.zzz, is 23 characters, and reading it back gives
        // the same local time.
        QCOMPARE(qm::feed::formatLocalDateTime(local).size(), 23);
        QCOMPARE(qm::feed::parseIsoDateTime(qm::feed::formatLocalDateTime(local)), local);
    }

    // ---- storing papers ----

    void insertPaperCleansAndSkipsDuplicates()
    {
        // Inserts one paper with the given title and journal and returns whether it was stored.
        auto in = [](QString title, QString journal = "JPE Just Accepted") {
            qm::PaperInput p;
            p.title = std::move(title);
            p.journal = std::move(journal);
            p.author = "A";
            p.date = "15 Mar 2024";
            p.tier = "T5";
            return awaitTask(qm::PaperIntake::insertPaper(p));
        };
        // The paper is stored with the blanks and the star removed, as storedTitles shows below.
        QVERIFY(in("  Markets and Power  *"));
        // Duplicates are compared after cleaning and ignore case in both title and journal, but
        // only within one journal.
        QVERIFY(!in("markets and POWER"));                  // ASCII case
        QVERIFY(!in("Markets and Power", "jpe just accepted")); // journal case too
        QVERIFY(in("Markets and Power", "QJE Advance"));    // another journal
        QVERIFY(in(QStringLiteral("Élasticité du travail")));
        // Case folding goes beyond ASCII, so É and é match.
        QVERIFY(!in(QStringLiteral("ÉLASTICITÉ DU TRAVAIL"))); // beyond ASCII
        QVERIFY(in(QStringLiteral("Über Märkte")));
        QVERIFY(!in(QStringLiteral("über märkte *")));
        // A title that cleans to nothing is not stored.
        QVERIFY(!in(" * "));
        QCOMPARE(storedTitles(), (QStringList{"Markets and Power", "Markets and Power",
                                              QStringLiteral("Élasticité du travail"), QStringLiteral("Über Märkte")}));
        // isPaperDuplicate applies the same folding to both of its arguments.
        QVERIFY(awaitTask(qm::PaperIntake::isPaperDuplicate(QStringLiteral("élasticité DU travail"), "JPE JUST ACCEPTED")));
        QVERIFY(!awaitTask(qm::PaperIntake::isPaperDuplicate("Markets and Power", "AER Forthcoming")));
        // A read or favourite paper is a duplicate as well.
        qmtest::execSql("UPDATE papers SET isRead = 2, tier = 'TF'");
        QVERIFY(!in("Markets and Power"));
    }

    void duplicateTestUsesTheFoldedIndex()
    {
        seedPapers(3);
        const QString plan = awaitTask(store()->run([](SQLite::Database &db) {
            // EXPLAIN QUERY PLAN returns one row per step, and its fourth column (index 3) holds
            // the detail text.
            SQLite::Statement st(db, std::string("EXPLAIN QUERY PLAN ") + qm::foldedkeys::kDuplicateQuery);
            QString details;
            while (st.executeStep())
                details += QString::fromUtf8(st.getColumn(3).getText()) + '\n';
            return details;
        }));
        // The plan must name the covering index, so the duplicate check is answered from the index
        // alone.
        QVERIFY2(plan.contains("USING COVERING INDEX idx_paper_keys_fold"), qPrintable(plan));
    }

    void idsAreUniqueWithinOneMillisecond()
    {
        // Rows whose ids are the coming milliseconds are there already.
        QList<qmtest::Row> taken;
        // The ids now + 0 to now + 49 are taken before the new papers arrive.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 50; ++i) {
            qmtest::Row r;
            r.id = QString::number(now + i);
            r.title = QStringLiteral("Old %1").arg(i);
            taken.append(r);
        }
        qmtest::insertRows(taken);
        QList<qm::PaperInput> papers;
        for (int i = 0; i < 200; ++i) {
            qm::PaperInput p;
            p.title = QStringLiteral("New %1").arg(i);
            p.journal = "QJE Advance";
            p.date = "2024";
            papers.append(p);
        }
        // All 200 new papers must be stored despite the taken ids.
        const QList<bool> stored = awaitTask(qm::PaperIntake::insertPapers(papers));
        QCOMPARE(stored.count(true), 200);
        // 250 rows with 250 distinct ids, and all 50 old rows still present, mean no new row took
        // or replaced an existing id.
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers"), QVariantList{qint64(250)});
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(DISTINCT id) FROM papers"), QVariantList{qint64(250)});
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE title LIKE 'Old %'"), QVariantList{qint64(50)});
    }

    void datesAreParsedOrLogged()
    {
        qmtest::LogCapture log;
        // P4's date, "Spring", cannot be read.
        m_server->on("/get-papers", Reply::json(answer({paper("P1", "J", "15 Mar 2024"), paper("P2", "J", "2024"),
                                                        paper("P3", "J", "March 2024"), paper("P4", "J", "Spring")})));
        // fetchPapersByJournals fetches and stores one answer, outside the run's schedule and
        // pauses.
        awaitTask(qm::PaperRefresh::fetchPapersByJournals({"J"}));
        // Ordered by title from P1 to P4, the first three get midnight dates and P4 gets a null
        // fdate.
        QCOMPARE(qmtest::queryColumn("SELECT fdate FROM papers ORDER BY title"),
                 (QVariantList{"2024-03-15T00:00:00.000", "2024-01-01T00:00:00.000", "2024-03-01T00:00:00.000",
                               QVariant()}));
        // The unreadable date is still stored as received in the date column.
        QCOMPARE(qmtest::queryColumn("SELECT date FROM papers WHERE title = 'P4'"), QVariantList{"Spring"});
        // The single "Invalid date" line comes before every "Inserted paper" line, and the paper
        // with the bad date is still inserted.
        QCOMPARE(log.linesStartingWith({"Invalid date", "Inserted paper"}),
                 (QStringList{"Invalid date format for journal J and date Spring", "Inserted paper: P1 from journal: J",
                              "Inserted paper: P2 from journal: J", "Inserted paper: P3 from journal: J",
                              "Inserted paper: P4 from journal: J"}));
    }

    void answerValuesAreStoredAsSent()
    {
        // The title has blanks and a star to clean; isRead 1 and tier R3 must be stored unchanged.
        QJsonObject p = paper("  Spaced Title *", "RES Advance", "9 Jan 2024");
        p["isRead"] = 1;
        p["tier"] = "R3";
        m_server->on("/get-papers", Reply::json(answer({p})));
        qmtest::LogCapture log;
        awaitTask(qm::PaperRefresh::fetchPapersByJournals({"RES Advance"}));
        const auto all = awaitTask(store()->getAllPapers());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].title, QStringLiteral("Spaced Title"));
        QCOMPARE(all[0].journal, QStringLiteral("RES Advance"));
        QCOMPARE(all[0].tier, QStringLiteral("R3"));
        QCOMPARE(all[0].isRead, true);
        QCOMPARE(all[0].date, QStringLiteral("9 Jan 2024"));
        QVERIFY(all[0].id != QStringLiteral("99")); // the service's id is ignored
        // The log line carries the element's title as sent.
        QCOMPARE(log.linesStartingWith({"Inserted paper"}),
                 QStringList{"Inserted paper:   Spaced Title * from journal: RES Advance"});
    }

    // ---- whole runs ----

    void runFetchesEveryFollowedFeedOnce()
    {
        // Names with a blank, an ampersand and a colon put the encoding to work on real requests.
        const QStringList feeds = {"JPE Just Accepted", "JA&E in Press", "AER: Insight Forthcoming"};
        follow(feeds);
        m_server->onRequest([](const qmtest::Request &r) {
            const QString j = journalOf(r);
            // Each answer names the requested journal and declares its charset; two papers per
            // feed make six in all.
            return Reply::json(answer({paper("Paper of " + j, j), paper("Second of " + j, j)}),
                               200, "application/json; charset=utf-8");
        });
        qmtest::LogCapture log;
        // Three feeds with 250 ms after each, the last included, make the run last at least 750
        // ms.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        // The pause follows every feed, the last one included.
        QVERIFY2(clock.elapsed() >= 3 * 250, qPrintable(QString::number(clock.elapsed())));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 3);
        QStringList targets;
        for (const auto &r : requests)
            targets.append(QString::fromLatin1(r.target));
        // Sorted because the feeds are requested in a shuffled order.
        targets.sort();
        QCOMPARE(targets, (QStringList{"/get-papers?journal=AER:%20Insight%20Forthcoming",
                                       "/get-papers?journal=JA%26E%20in%20Press",
                                       "/get-papers?journal=JPE%20Just%20Accepted"}));
        QCOMPARE(awaitTask(store()->getPaperCount()), 6);
        QStringList expected;
        for (const auto &r : requests)
            expected << "Fetching data for journals: " + qm::feed::requestName(journalOf(r));
        expected << "All fetch operations completed for whiteJournals.";
        QCOMPARE(log.linesStartingWith(kSyncPrefixes), expected);
        QCOMPARE(log.linesStartingWith({"Inserted paper"}).size(), 6);
        // getLastFetchDate reads back the time the run stored, which must be within 30 s of now.
        const auto last = awaitTask(qm::PaperRefresh::getLastFetchDate());
        QVERIFY(last.has_value());
        QVERIFY(qAbs(last->secsTo(QDateTime::currentDateTime())) < 30);
        // The stored preference is local time as text, to the millisecond, with no zone.
        QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)")
                    .match(prefs().value("lastFetchDate").toString())
                    .hasMatch());

        // A second run within the interval is skipped; moved back an hour it runs and
        // stores nothing new.
        QCOMPARE(sync(), FetchStatus::SKIPPED_TOO_SOON);
        // Three followed feeds give a 10-minute interval, so a stored time an hour back lets the
        // run go ahead. The same six papers come back as duplicates, so the count stays at 6.
        awaitTask(qm::PaperRefresh::setLastFetchDateAnHourEarlier());
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        QCOMPARE(awaitTask(store()->getPaperCount()), 6);
    }

    void feedsAreShuffledOnEveryRun()
    {
        qm::config::setWaitScaleForTesting(0.03); // 600 ms answer limit: room for a busy machine
        follow({"AER Forthcoming", "QJE Advance", "RES Advance", "JF Early View", "EJ Advance"});
        m_server->on("/get-papers", Reply::json(answer({})));
        // Each run's request order, joined by '|', is one set entry, so repeated orders collapse
        // into one.
        QSet<QString> orders;
        for (int run = 0; run < 6; ++run) {
            // Removing lastFetchDate keeps each run from being skipped as too soon.
            prefs().remove("lastFetchDate");
            m_server->clearRequests();
            QCOMPARE(sync(), FetchStatus::SUCCESS);
            QStringList order;
            for (const auto &r : m_server->requests())
                order.append(journalOf(r));
            QCOMPARE(order.size(), 5);
            orders.insert(order.join('|'));
        }
        // Five feeds have 120 possible orders; six runs all in one order would mean no shuffling.
        QVERIFY2(orders.size() >= 2, "six runs in the same order");
    }

    void pauseIsNeverShorterThanAsked_data()
    {
        QTest::addColumn<int>("ms");
        // Each duration, from a single millisecond up to the full scaled pause, is tried four
        // times.
        for (const int ms : {1, 20, 99, 250})
            QTest::addRow("%d ms", ms) << ms;
    }
    void pauseIsNeverShorterThanAsked()
    {
        QFETCH(int, ms);
        for (int i = 0; i < 4; ++i) {
            QElapsedTimer clock; // monotonic
            clock.start();
            awaitTask(qm::feed::pauseAtLeast(std::chrono::milliseconds(ms)));
            // Nanoseconds are compared with ms × 1 000 000, so returning even a fraction of a
            // millisecond early fails.
            const qint64 took = clock.nsecsElapsed();
            QVERIFY2(took >= qint64(ms) * 1000000, qPrintable(QStringLiteral("%1 ns for %2 ms").arg(took).arg(ms)));
        }
    }

    void feedsArePausedAtLeastTheFixedWait()
    {
        const QStringList feeds = {"AER Forthcoming", "QJE Advance", "RES Advance", "JF Early View", "EJ Advance", "JPE Just Accepted"};
        follow(feeds);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals; // ns since the run started, as the service sees them
        // The server records when each request arrives, on the same clock that times the whole
        // run.
        m_server->onRequest([&](const qmtest::Request &) {
            arrivals.append(clock.nsecsElapsed());
            return Reply::json(answer({}));
        });
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        const qint64 total = clock.nsecsElapsed();
        QCOMPARE(arrivals.size(), feeds.size());
        const qint64 pause = qint64(250) * 1000000; // 5 s at the scale of these tests
        // Consecutive arrivals must be at least one pause apart, whatever order the shuffle
        // picked.
        for (qsizetype i = 1; i < arrivals.size(); ++i)
            QVERIFY2(arrivals[i] - arrivals[i - 1] >= pause,
                     qPrintable(QStringLiteral("gap %1: %2 ns").arg(i).arg(arrivals[i] - arrivals[i - 1])));
        // Six feeds, each followed by a pause, make the run last at least six pauses, 1.5 s.
        QVERIFY2(total >= feeds.size() * pause, qPrintable(QString::number(total)));
    }

    void runReportsProgressAndNewPapers()
    {
        follow({"JA&E in Press", "AER Forthcoming", "QJE Advance"});
        // The watch words are set before the run, so each feed's "Labor-Market frictions" title
        // counts as watched although its case and hyphen differ.
        awaitTask(qm::WatchWords::instance()->setWords({"labor market"}));
        // This stored row makes "Old of AER Forthcoming" in that feed's answer a duplicate.
        qmtest::insertRows({[] {
            qmtest::Row r;
            r.id = "old";
            r.title = "Old of AER Forthcoming";
            r.journal = "AER Forthcoming";
            return r;
        }()});
        m_server->onRequest([](const qmtest::Request &r) {
            const QString j = journalOf(r);
            QJsonObject watched = paper("Labor-Market frictions in " + j, j);
            return Reply::json(answer({watched, paper("Other of " + j, j), paper("Old of " + j, j)}));
        });
        auto run = std::make_shared<qm::RefreshRun>();
        QList<QPair<int, int>> progress;
        QStringList journals;
        // progressChanged passes (current, total); the journal name is read only once a feed has
        // been counted.
        connect(run.get(), &qm::RefreshRun::progressChanged, this, [&](int current, int total) {
            progress.append({current, total});
            if (current > 0)
                journals.append(run->currentJournal());
        });
        QList<qint64> grown;
        connect(run.get(), &qm::RefreshRun::papersStored, this, [&](qint64 n) { grown.append(n); });
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals(run)), FetchStatus::SUCCESS);
        // The watch words are cleared again before the checks.
        awaitTask(qm::WatchWords::instance()->setWords({}));

        // Progress starts at 0 of 3 and rises by one for each feed.
        QCOMPARE(progress, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
        journals.sort();
        // Named as the catalogue names them, not as they are sent.
        QCOMPARE(journals, (QStringList{"AER Forthcoming", "JA&E in Press", "QJE Advance"}));
        // Three each, but "Old of AER Forthcoming" was stored before.
        QCOMPARE(run->newPapers(), 8);
        // One watched paper per feed is new, three in all.
        QCOMPARE(run->newWatchedPapers(), 3);
        // papersStored is emitted once per feed with the running count, so its values never fall
        // and end at 8.
        QCOMPARE(grown.size(), 3);
        QCOMPARE(grown.last(), 8);
        QVERIFY(std::is_sorted(grown.begin(), grown.end()));
        QVERIFY(run->failedJournal().isEmpty());
        // Eight new papers plus the old row make 9.
        QCOMPARE(awaitTask(store()->getPaperCount()), 9);
    }

    void nothingNewIsCountedAsNothing()
    {
        follow({"AER Forthcoming"});
        // The same single paper is served on both runs.
        m_server->on("/get-papers", Reply::json(answer({paper("Same", "AER Forthcoming")})));
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        // Removing the stored time lets the second run go ahead at once.
        prefs().remove("lastFetchDate");
        auto run = std::make_shared<qm::RefreshRun>();
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals(run)), FetchStatus::SUCCESS);
        // The second run covers one feed and finds nothing new, watched or otherwise.
        QCOMPARE(run->total(), 1);
        QCOMPARE(run->newPapers(), 0);
        QCOMPARE(run->newWatchedPapers(), 0);
    }

    void failedRunNamesItsJournal_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("reason"); // the start of the reason
        // Each row names the failing feed, its reply and how the reason must start; for a dropped
        // connection the reason only has to be non-empty.
        QTest::newRow("status") << "RES Advance" << Reply::json("down", 500) << "Status code: 500";
        QTest::newRow("bad answer") << "JA&E in Press" << Reply::json("[1]") << "answer is not a JSON object";
        Reply drop;
        drop.drop = true;
        QTest::newRow("dropped") << "QJE Advance" << drop << "";
    }
    void failedRunNamesItsJournal()
    {
        QFETCH(QString, failing);
        QFETCH(Reply, reply);
        QFETCH(QString, reason);
        // The failing feed is followed alongside AER Forthcoming, and the shuffle decides which is
        // asked first.
        follow({"AER Forthcoming", failing});
        m_server->onRequest([&](const qmtest::Request &r) {
            const QString j = journalOf(r);
            if (j == failing)
                return reply;
            return Reply::json(answer({paper("Paper of " + j, j)}));
        });
        auto run = std::make_shared<qm::RefreshRun>();
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals(run)), FetchStatus::FAILED);
        QCOMPARE(run->failedJournal(), failing);
        QVERIFY2(run->failureReason().startsWith(reason), qPrintable(run->failureReason()));
        QVERIFY(!run->failureReason().isEmpty());
        // Papers of a feed fetched before the failing one are counted.
        QCOMPARE(run->newPapers(), qint64(storedTitles().size()));
    }

    void skipping_data()
    {
        QTest::addColumn<int>("followed");
        QTest::addColumn<int>("papers");
        QTest::addColumn<int>("minutesAgo"); // negative: in the future
        QTest::addColumn<int>("skipMinutes"); // -1: runs
        // A run is skipped when fewer minutes than refreshInterval of the followed count have
        // passed. 10 feeds give 15 minutes, so 14 minutes skips and 16 minutes runs.
        QTest::newRow("10 feeds, 500 papers, 14 min") << 10 << 500 << 14 << 15;
        QTest::newRow("10 feeds, 500 papers, 16 min") << 10 << 500 << 16 << -1;
        QTest::newRow("2 feeds, 1 paper, 9 min") << 2 << 1 << 9 << 10;
        // With an empty table the run goes ahead even one minute after the last one.
        QTest::newRow("empty table, 1 min") << 2 << 0 << 1 << -1;
        // A stored time in the future with an empty table is expected to skip with a 0-minute
        // message.
        QTest::newRow("empty table, stored time ahead") << 2 << 0 << -5 << 0;
        // All 133 feeds give the 600-minute interval, so 500 minutes still skips.
        QTest::newRow("all 133 feeds, 133 papers, 500 min") << 133 << 133 << 500 << 600;
        QTest::newRow("120 feeds, 1000 papers, 19 min") << 120 << 1000 << 19 << 20;
        // A stored time an hour ahead, with 10 feeds, still skips and names 15 minutes.
        QTest::newRow("10 feeds, 500 papers, clock set back") << 10 << 500 << -60 << 15;
    }
    void skipping()
    {
        QFETCH(int, followed);
        QFETCH(int, papers);
        QFETCH(int, minutesAgo);
        QFETCH(int, skipMinutes);
        // The first `followed` names of the catalogue are followed.
        follow(qm::fixedListOfJournals().mid(0, followed));
        seedPapers(papers);
        // The stored time is written in the same form the run itself stores.
        const QString stored =
            qm::feed::formatLocalDateTime(QDateTime::currentDateTime().addSecs(-60 * qint64(minutesAgo)));
        prefs().insert("lastFetchDate", stored);
        m_server->on("/get-papers", Reply::json(answer({})));
        qmtest::LogCapture log;
        const FetchStatus status = sync();
        if (skipMinutes >= 0) {
            QCOMPARE(status, FetchStatus::SKIPPED_TOO_SOON);
            QCOMPARE(log.linesStartingWith(kSyncPrefixes),
                     QStringList{QStringLiteral("Less than %1 minutes since the last call. Skipping.").arg(skipMinutes)});
            // A skipped run makes no request and leaves the stored time as it was.
            QVERIFY(m_server->requests().isEmpty());
            QCOMPARE(prefs().value("lastFetchDate").toString(), stored);
        } else {
            QCOMPARE(status, FetchStatus::SUCCESS);
            QCOMPARE(m_server->requests().size(), followed);
            // A run that goes ahead replaces the stored time.
            QVERIFY(prefs().value("lastFetchDate").toString() != stored);
        }
    }

    void nothingFollowed_data()
    {
        QTest::addColumn<bool>("storeSelection");
        // The rows cover no stored selection at all and a stored selection with every feed off,
        // where only "EL in Press" is present, unfollowed.
        QTest::newRow("nothing stored") << false;
        QTest::newRow("every feed off") << true;
    }
    void nothingFollowed()
    {
        QFETCH(bool, storeSelection);
        if (storeSelection)
            follow({});
        qmtest::LogCapture log;
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        // Both cases log only the "No journals selected" line and still count as success.
        QCOMPARE(log.linesStartingWith(kSyncPrefixes), QStringList{"No journals selected to fetch."});
        QVERIFY(m_server->requests().isEmpty());
        // A run with nothing to fetch still records its time.
        QVERIFY(prefs().contains("lastFetchDate"));
    }

    void aFollowedFeedOutsideTheCatalogueIsRequested()
    {
        // A name outside the catalogue is still requested, encoded as given.
        follow({"Old Feed"});
        m_server->on("/get-papers", Reply::json(answer({paper("Old", "Old Feed")})));
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        QCOMPARE(m_server->requests().first().target, QByteArray("/get-papers?journal=Old%20Feed"));
    }

    void unreadablePreferencesCountAsAbsent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The bad values cover both preferences: a selection that is not the expected JSON or not
        // text, and a last fetch time that is not a valid date or not text.
        QTest::newRow("selection of numbers") << "journalsData" << QVariant("{\"a\":1}");
        QTest::newRow("selection not JSON") << "journalsData" << QVariant("{oops");
        QTest::newRow("selection a number") << "journalsData" << QVariant(qint64(5));
        QTest::newRow("selection a list") << "journalsData" << QVariant(QStringList{"AER Forthcoming"});
        QTest::newRow("last fetch not a date") << "lastFetchDate" << QVariant("yesterday");
        QTest::newRow("last fetch no such day") << "lastFetchDate" << QVariant("2024-13-45T00:00:00.000");
        QTest::newRow("last fetch a number") << "lastFetchDate" << QVariant(qint64(1700000000000));
        QTest::newRow("last fetch a list") << "lastFetchDate" << QVariant(QStringList{"2024-01-01"});
    }
    void unreadablePreferencesCountAsAbsent()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        follow({"AER Forthcoming"});
        m_server->on("/get-papers", Reply::json(answer({paper("Fresh", "AER Forthcoming")})));
        prefs().insert(key, value);
        qmtest::LogCapture log;
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        // Exactly one "Ignoring the unreadable preference" line, naming the key, is logged, and
        // the run goes on as if the value were absent.
        QCOMPARE(log.linesStartingWith({"Ignoring the unreadable preference"}).size(), 1);
        QVERIFY(log.linesStartingWith({"Ignoring the unreadable preference " + key + ": "}).size() == 1);
        // The run wrote a good time: the next refresh is skipped as usual, with no complaint.
        QVERIFY(prefs().value("lastFetchDate").metaType().id() == QMetaType::QString);
        QVERIFY(awaitTask(qm::PaperRefresh::getLastFetchDate()).has_value());
        // With a bad last fetch time the followed feed is still fetched, and the next run is
        // skipped without a new complaint.
        if (key == "lastFetchDate") {
            QCOMPARE(storedTitles(), QStringList{"Fresh"});
            log.clear();
            QCOMPARE(sync(), FetchStatus::SKIPPED_TOO_SOON);
            QVERIFY(log.linesStartingWith({"Ignoring"}).isEmpty());
        } else {
            // The bad selection replaces the one follow stored, so no feed is followed.
            QVERIFY(m_server->requests().isEmpty()); // nothing readable is followed
        }
    }

    void badAnswersFailTheRun_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("attemptLine"); // the line of each failed attempt, after "A: "
        Reply slow = Reply::json(answer({paper("Late", "AER Forthcoming")}));
        slow.delayMs = 3000; // beyond the (scaled) 1 s limit
        Reply drip = Reply::json(answer({paper("Drip", "AER Forthcoming")}));
        // The body arrives 8 bytes every 100 ms, and the row expects the time-limit error, so the
        // limit covers the whole body, not just its first bytes.
        drip.dripChunk = 8;
        drip.dripIntervalMs = 100;
        // The first paper is valid and the second lacks its title. The error names paper 1,
        // counting from 0, and the good paper is not stored either.
        const QByteArray halfGood = R"({"papers":[{"journal":"AER Forthcoming","title":"Good","author":"A","date":"2024","abstract":"","link":"","tier":"T5"},{"journal":"AER Forthcoming","author":"A","date":"2024","abstract":"","link":"","tier":"T5"}]})";
        // Status failures log "Failed to fetch ... Status code"; every other failure logs "Attempt
        // n failed".
        QTest::newRow("status 500") << Reply::json("oops", 500) << "Failed to fetch papers for journals: AER Forthcoming. Status code: 500";
        QTest::newRow("status 404") << Reply::json(answer({paper("X", "AER Forthcoming")}), 404)
                                    << "Failed to fetch papers for journals: AER Forthcoming. Status code: 404";
        QTest::newRow("time limit") << slow << "Attempt %1 failed for journals: AER Forthcoming. Error: No complete answer within 1000 ms";
        QTest::newRow("slow drip") << drip << "Attempt %1 failed for journals: AER Forthcoming. Error: No complete answer within 1000 ms";
        QTest::newRow("body not an object") << Reply::json("[1,2]") << "Attempt %1 failed for journals: AER Forthcoming. Error: answer is not a JSON object";
        QTest::newRow("not JSON") << Reply::json("<html>busy</html>") << "Attempt %1 failed for journals: AER Forthcoming. Error: answer is not JSON";
        QTest::newRow("papers not an array") << Reply::json(R"({"papers":"none"})") << "Attempt %1 failed for journals: AER Forthcoming. Error: \"papers\" is not an array";
        QTest::newRow("member missing after a good one") << Reply::json(halfGood) << "Attempt %1 failed for journals: AER Forthcoming. Error: paper 1: \"title\" is missing or not text";
        QTest::newRow("isRead not an integer")
            << Reply::json(R"({"papers":[{"journal":"J","title":"T","author":"A","date":"2024","abstract":"","link":"","tier":"T5","isRead":true}]})")
            << "Attempt %1 failed for journals: AER Forthcoming. Error: paper 0: \"isRead\" is not an integer";
        // The body is one byte over 16 MiB of blanks (16 × 1024 × 1024 = 16777216).
        QTest::newRow("body over the cap") << Reply::json(QByteArray(16 * 1024 * 1024 + 1, ' '))
                                           << "Attempt %1 failed for journals: AER Forthcoming. Error: Answer larger than 16777216 bytes";
        Reply drop;
        drop.drop = true;
        QTest::newRow("connection dropped") << drop << "Attempt %1 failed for journals: AER Forthcoming. Error: ";
    }
    void badAnswersFailTheRun()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, attemptLine);
        // The 16 MiB body must fail on its size, not on the time limit of a loaded machine.
        if (QByteArray(QTest::currentDataTag()) == "body over the cap")
            qm::config::setWaitScaleForTesting(0.5);
        follow({"AER Forthcoming"});
        seedPapers(1); // stays whatever happens
        // A stored time a day ago keeps the run from being skipped, and it must survive the
        // failure unchanged.
        const QString before = qm::feed::formatLocalDateTime(QDateTime::currentDateTime().addDays(-1));
        prefs().insert("lastFetchDate", before);
        m_server->on("/get-papers", reply);
        qmtest::LogCapture log;
        QCOMPARE(sync(), FetchStatus::FAILED);
        const QStringList lines = log.linesStartingWith(kSyncPrefixes);
        // Four lines are expected: the start, two failed attempts and the final error.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Fetching data for journals: AER Forthcoming"));
        // Lines with %1 get the attempt number; status lines are the same for both attempts.
        auto attempt = [&](int n) { return attemptLine.contains("%1") ? attemptLine.arg(n) : attemptLine; };
        QVERIFY2(lines[1].startsWith(attempt(1)), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(attempt(2)), qPrintable(lines[2]));
        QCOMPARE(lines[3], QStringLiteral("An error occurred during the fetch process: Failed to fetch papers for "
                                          "journals: AER Forthcoming after 2 attempts."));
        // Two attempts (Qt itself may resend once on a dropped connection).
        QVERIFY(m_server->requests().size() >= 2 && m_server->requests().size() <= 4);
        // Only the seeded row remains.
        QCOMPARE(storedTitles(), QStringList{"Seed 0"});
        QCOMPARE(prefs().value("lastFetchDate").toString(), before);
        QVERIFY(log.linesStartingWith({"Inserted paper"}).isEmpty());
    }

    void refusedConnectionFailsTheRun()
    {
        // Listening on port 0 takes a free port, and closing it leaves that port refusing
        // connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        // Overrides the server address that init set.
        qputenv("QUILLMERE_PAPER_SERVICE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        follow({"AER Forthcoming"});
        qmtest::LogCapture log;
        QCOMPARE(sync(), FetchStatus::FAILED);
        const QStringList lines = log.linesStartingWith(kSyncPrefixes);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[1].startsWith("Attempt 1 failed for journals: AER Forthcoming. Error: Connection refused"),
                 qPrintable(lines[1]));
        QVERIFY(lines[2].startsWith("Attempt 2 failed for journals: AER Forthcoming. Error: "));
        // A failed run stores no last fetch time.
        QVERIFY(!prefs().contains("lastFetchDate"));
    }

    void aFailingFeedStopsTheRun()
    {
        follow({"AER Forthcoming", "QJE Advance", "RES Advance", "JF Early View"});
        m_server->onRequest([](const qmtest::Request &r) {
            const QString j = journalOf(r);
            if (j == "RES Advance")
                return Reply::json("down", 500);
            return Reply::json(answer({paper("Paper of " + j, j)}));
        });
        qmtest::LogCapture log;
        QCOMPARE(sync(), FetchStatus::FAILED);
        QStringList order;
        for (const auto &r : m_server->requests())
            order.append(journalOf(r));
        // The feeds before RES Advance in the shuffled order were fetched and stored.
        const qsizetype failing = order.indexOf("RES Advance");
        QVERIFY(failing >= 0);
        // The failing feed was asked twice, and no feed after it.
        QCOMPARE(order.size(), failing + 2);
        // RES Advance is the last request, so the run stops at it.
        QCOMPARE(order.last(), QStringLiteral("RES Advance"));
        QStringList expected;
        for (qsizetype i = 0; i < failing; ++i)
            expected.append("Paper of " + order[i]);
        expected.sort();
        // Exactly the papers of the feeds before the failing one are stored.
        QCOMPARE(storedTitles(), expected);
        QCOMPARE(log.linesStartingWith({"Failed to fetch", "An error"}),
                 (QStringList{"Failed to fetch papers for journals: RES Advance. Status code: 500",
                              "Failed to fetch papers for journals: RES Advance. Status code: 500",
                              "An error occurred during the fetch process: Failed to fetch papers for journals: "
                              "RES Advance after 2 attempts."}));
        QVERIFY(!prefs().contains("lastFetchDate"));
    }

    void secondAttemptCanSucceed()
    {
        follow({"AER Forthcoming"});
        // onSequence answers 503 first and the good answer second.
        m_server->onSequence("/get-papers", {Reply::json("busy", 503), Reply::json(answer({paper("Now", "AER Forthcoming")}))});
        qmtest::LogCapture log;
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        // A second attempt that works leaves one failure line, and the run ends in success.
        QCOMPARE(log.linesStartingWith(kSyncPrefixes),
                 (QStringList{"Fetching data for journals: AER Forthcoming",
                              "Failed to fetch papers for journals: AER Forthcoming. Status code: 503",
                              "All fetch operations completed for whiteJournals."}));
        QCOMPARE(storedTitles(), QStringList{"Now"});
    }

    void yearZeroIsNoDate()
    {
        qmtest::LogCapture log;
        // Year 0 in both forms gives no fdate and one log line each.
        m_server->on("/get-papers", Reply::json(answer({paper("P1", "J", "0000"), paper("P2", "J", "January 0000")})));
        awaitTask(qm::PaperRefresh::fetchPapersByJournals({"J"}));
        QCOMPARE(qmtest::queryColumn("SELECT fdate FROM papers ORDER BY title"), (QVariantList{QVariant(), QVariant()}));
        QCOMPARE(log.linesStartingWith({"Invalid date"}),
                 (QStringList{"Invalid date format for journal J and date 0000",
                              "Invalid date format for journal J and date January 0000"}));
    }

    void answersAreDecodedByTheirCharset_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("title");
        const QString elastic = QStringLiteral("Élasticité “q”");
        const QByteArray utf8 = elastic.toUtf8();
        // The same title in a single-byte encoding, used by the unlabelled and latin rows.
        const QByteArray cp1252 = "\xc9lasticit\xe9 \x93q\x94";
        auto body = [](const QByteArray &title) {
            return QByteArray("{\"papers\":[{\"journal\":\"J\",\"title\":\"") + title +
                   "\",\"author\":\"A\",\"date\":\"2024\",\"abstract\":\"\",\"link\":\"\",\"tier\":\"T5\"}]}";
        };
        QTest::newRow("utf-8 named") << body(utf8) << QByteArray("application/json; charset=utf-8") << elastic;
        QTest::newRow("no charset, utf-8") << body(utf8) << QByteArray("application/json") << elastic;
        // Unlabelled bytes that are not valid UTF-8 must still decode to the same title.
        QTest::newRow("no charset, not utf-8") << body(cp1252) << QByteArray("application/json") << elastic;
        QTest::newRow("iso-8859-1 named") << body(cp1252) << QByteArray("application/json; charset=iso-8859-1") << elastic;
        // Under an unknown charset name, UTF-8 bytes still give the title.
        QTest::newRow("unknown charset") << body(utf8) << QByteArray("application/json; charset=x-unheard-of") << elastic;
        // A body labelled UTF-8 keeps its valid text and turns the bad byte into U+FFFD.
        QTest::newRow("invalid utf-8 named utf-8") << body("Bad \xff byte") << QByteArray("application/json; charset=utf-8")
                                                   << QStringLiteral("Bad \ufffd byte");
        // Unlabelled: valid multi-byte sequences mean UTF-8; only the bad byte is replaced.
        QTest::newRow("no charset, utf-8 with one 0xff") << body(utf8 + " \xff") << QByteArray("application/json")
                                                         << elastic + QStringLiteral(" \ufffd");
        // With no valid multi-byte sequence at all, each byte is read as a single-byte character.
        QTest::newRow("no charset, 0xff only") << body("Caf\xe9 \xff") << QByteArray("application/json")
                                               << QStringLiteral("Café ÿ");
        // A lead byte followed by a blank is not a valid sequence, so the whole body is read as
        // single-byte.
        QTest::newRow("no charset, truncated sequence and latin") << body("\xc3 \xe9t\xe9") << QByteArray("application/json")
                                                                  << QStringLiteral("Ã été");
        // A named single-byte charset wins even over bytes that are valid UTF-8.
        QTest::newRow("iso-8859-1 named, utf-8 bytes stay latin") << body("\xc3\xa9") << QByteArray("application/json; charset=iso-8859-1")
                                                                  << QStringLiteral("Ã©");
    }
    void answersAreDecodedByTheirCharset()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, title);
        follow({"AER Forthcoming"});
        // The Content-Type header is sent exactly as the row gives it.
        m_server->on("/get-papers", Reply::json(body, 200, contentType));
        QCOMPARE(sync(), FetchStatus::SUCCESS);
        QCOMPARE(storedTitles(), QStringList{title});
    }

    void oneBadByteDoesNotGarbleTheAnswer()
    {
        // Eleven accented titles; the first answer has one stray 0xFF in an abstract.
        QList<QJsonObject> papers;
        for (int i = 0; i < 11; ++i)
            papers.append(paper(QStringLiteral("Économie %1 – Über").arg(i), "AER Forthcoming"));
        QByteArray clean = answer(papers);
        QByteArray dirty = clean;
        // The 0xFF goes into the abstract text, while the titles stay valid UTF-8.
        dirty.replace("Text.", "Te\xffxt.");
        QVERIFY(dirty != clean);
        // The first fetch gets the dirty answer and the second gets the clean one.
        m_server->onSequence("/get-papers", {Reply::json(dirty), Reply::json(clean)});
        awaitTask(qm::PaperRefresh::fetchPapersByJournals({"AER Forthcoming"}));
        // All eleven accented titles survive intact.
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE title LIKE 'Économie % – Über'"),
                 QVariantList{qint64(11)});
        // The abstract keeps U+FFFD where the bad byte was.
        QCOMPARE(qmtest::queryColumn("SELECT abstract FROM papers LIMIT 1"), QVariantList{QStringLiteral("Te\ufffdxt.")});
        // The same answer arriving clean later adds nothing.
        awaitTask(qm::PaperRefresh::fetchPapersByJournals({"AER Forthcoming"}));
        // The clean answer's papers are duplicates of the stored ones, so the count stays at 11.
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers"), QVariantList{qint64(11)});
    }

    void answersAreParsedOffTheUiThread()
    {
        // Few papers with long abstracts: parsing dominates, the per-paper work is small.
        QList<QJsonObject> papers;
        // Each abstract repeats the sentence 1500 times.
        const QString longText = QStringLiteral("Éléments de preuve, \"cités\" à l'appui. ").repeated(1500);
        for (int i = 0; i < 150; ++i) {
            QJsonObject p = paper(QStringLiteral("Paper %1").arg(i), "AER Forthcoming");
            p["abstract"] = longText;
            papers.append(p);
        }
        const QByteArray body = answer(papers);
        QElapsedTimer clock;
        clock.start();
        // decodeAnswer is timed here, on this thread, to learn how long one parse takes.
        QCOMPARE(qm::feed::decodeAnswer(body, "application/json").size(), 150);
        const qint64 parseMs = clock.elapsed();

        m_server->on("/get-papers", Reply::json(body));
        // The UI thread's longest stall while the answer is fetched, parsed and stored.
        qint64 longestGap = 0;
        QElapsedTimer gap;
        gap.start();
        QTimer ticker;
        // The ticker fires every 2 ms, and restart returns the time since the previous tick, so
        // the largest value is the event loop's longest stall.
        ticker.setInterval(2);
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, gap.restart());
        });
        ticker.start();
        awaitTask(qm::PaperRefresh::fetchPapersByJournals({"AER Forthcoming"}));
        ticker.stop();
        // All 150 papers are stored.
        QCOMPARE(awaitTask(store()->getPaperCount()), 150);
        // Parsed on the UI thread, the stall would be at least the parse time.
        QVERIFY2(longestGap < parseMs / 2, qPrintable(QStringLiteral("parse %1 ms, longest stall %2 ms")
                                                           .arg(parseMs).arg(longestGap)));
    }
};

QTEST_GUILESS_MAIN(TestFeedSync)
#include "test_feed_sync.moc"
