// The built-in paper source's pure parts: markup to text, notices, dates, one page of
// works to papers, and the feed table against the catalogue.
#include "crossref_mapping.h"
#include "feed_table.h"
#include "crossref_stand_in.h"
#include "refresh/feed_sync.h"
#include "store/journal_catalogue.h"

#include <QtTest>

using papersource::FeedEntry;
using papersource::FeedTable;

namespace {
FeedEntry testFeed()
{
    FeedEntry e;
    e.name = QStringLiteral("JA&E in Press");
    e.journal = QStringLiteral("Journal of Accounting and Economics");
    e.tier = QStringLiteral("A3");
    e.issns = {QStringLiteral("0165-4101")};
    return e;
}
} // namespace

class TestCrossrefMapping : public QObject {
    Q_OBJECT

private slots:
    void titleText_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("text");
        QTest::newRow("italics") << "The <i>Long</i> Run" << "The Long Run";
        QTest::newRow("jats inline") << "Returns to <jats:italic>R&amp;D</jats:italic>" << "Returns to R&D";
        QTest::newRow("sub and sup") << "CO<sub>2</sub> and x<sup>2</sup>" << "CO2 and x2";
        QTest::newRow("entities") << "Caf&eacute; &ndash; &#8220;Bars&#x201D; &lt;3" << "Café – “Bars” <3";
        QTest::newRow("unknown entity stays") << "A &bogus; B &" << "A &bogus; B &";
        QTest::newRow("bare less-than") << "When a < b and c <= d" << "When a < b and c <= d";
        QTest::newRow("blanks collapse") << "  Two\n\tlines   here " << "Two lines here";
        QTest::newRow("control characters dropped") << QString("Bell\x07 and \x1b[31mred") << "Bell and [31mred";
        QTest::newRow("mathml keeps the formula, drops its annotation")
            << R"(Rate <mml:math><mml:mi>r</mml:mi><mml:annotation encoding="TeX">r</mml:annotation></mml:math> falls)"
            << "Rate r falls";
        QTest::newRow("comment and cdata") << "A<!-- x <b> -->B <![CDATA[<C>]]>" << "AB <C>";
        QTest::newRow("non-ASCII") << "Ökonomie und Fußball: 日本" << "Ökonomie und Fußball: 日本";
        QTest::newRow("quoted > in an attribute") << R"(<a title="x>y">Link</a> text)" << "Link text";
        QTest::newRow("numeric control entity") << "A&#0;B&#27;C" << "A\uFFFDBC";
    }
    void titleText()
    {
        QFETCH(QString, markup);
        QFETCH(QString, text);
        QCOMPARE(papersource::markupToText(markup), text);
    }

    void abstractKeepsParagraphs()
    {
        const QString jats = R"(<jats:title>Abstract</jats:title><jats:p>We study <jats:italic>x</jats:italic>.</jats:p>
            <jats:p>Results &amp; more
            results.</jats:p><jats:sec><jats:title>Methods</jats:title><jats:p>OLS.</jats:p></jats:sec>)";
        QCOMPARE(papersource::markupToText(jats, true),
                 QStringLiteral("We study x.\n\nResults & more results.\n\nMethods\n\nOLS."));
        QCOMPARE(papersource::markupToText(QStringLiteral("Plain text, no tags."), true),
                 QStringLiteral("Plain text, no tags."));
        QCOMPARE(papersource::markupToText(QString(), true), QString());
    }

    void nonPapers_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("dropped");
        for (const char *t : {"Issue Information", "Front Matter", "Editorial Board", "Corrigendum",
                              "Corrigendum to \"Taxes and Growth\"", "Erratum: Prices", "Retraction Notice",
                              "Retraction: A paper", "Correction to: Wages", "Book Reviews", "Book Review",
                              "Books Received", "Back Matter", "Contents", "Index", "", "   "})
            QTest::newRow(t[0] ? t : "empty") << QString::fromUtf8(t) << true;
        for (const char *t : {"Corrections for Selection Bias", "Retractions in Economics", "Contents of Trade",
                              "Index Funds and Prices", "Editorial Boards and Citations", "Cover Letters in Hiring",
                              "Erratic Growth"})
            QTest::newRow(t) << QString::fromUtf8(t) << false;
    }
    void nonPapers()
    {
        QFETCH(QString, title);
        QFETCH(bool, dropped);
        QCOMPARE(papersource::isNonPaperTitle(title), dropped);
    }

    // The date text goes through the sync's own date patterns to the right fdate.
    void dates_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("parsed");
        QTest::newRow("day") << "[[2024,3,15]]" << "15 Mar 2024" << QDate(2024, 3, 15);
        QTest::newRow("single-digit day") << "[[2024,9,5]]" << "05 Sep 2024" << QDate(2024, 9, 5);
        QTest::newRow("month") << "[[2024,3]]" << "March 2024" << QDate(2024, 3, 1);
        QTest::newRow("year only") << "[[2024]]" << "2024" << QDate(2024, 1, 1);
        QTest::newRow("parts as text") << R"([["2023","12","31"]])" << "31 Dec 2023" << QDate(2023, 12, 31);
        QTest::newRow("impossible day") << "[[2023,2,30]]" << "February 2023" << QDate(2023, 2, 1);
        QTest::newRow("month out of range") << "[[2023,13,1]]" << "2023" << QDate(2023, 1, 1);
        QTest::newRow("null year") << "[[null]]" << "" << QDate();
        QTest::newRow("not parts") << R"({"a":1})" << "" << QDate();
    }
    void dates()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(QDate, parsed);
        QCOMPARE(papersource::dateText(nlohmann::json::parse(json.toStdString())), text);
        const auto date = qm::feed::parsePaperDate(text);
        QCOMPARE(date.value_or(QDate()), parsed);
    }

    void pageOfWorks()
    {
        QList<qmtest::Work> works;
        qmtest::Work full;
        full.doi = QStringLiteral("10.1016/J.JACCECO.2024.101");
        full.title = QStringLiteral("Audits &amp; <i>Earnings</i>");
        full.authors = {{"Åsa", "Ström"}, {"", "Accounting Study Group"}, {"José", "Núñez"}};
        full.online = {2024, 3, 15};
        full.print = {2024, 6};
        full.abstract = QStringLiteral("<jats:p>First.</jats:p><jats:p>Second &lt;b&gt;.</jats:p>");
        works << full;
        qmtest::Work noTitle{QStringLiteral("10.1/notitle")};
        qmtest::Work noAuthors{QStringLiteral("10.1/noauthors"), QStringLiteral("No Authors"), {}, {}, {}, {2023}};
        qmtest::Work notice{QStringLiteral("10.1/notice"), QStringLiteral("Issue Information"), {}, {2024, 1, 1}};
        qmtest::Work other{QStringLiteral("10.1/other"), QStringLiteral("A Book Chapter"), {}, {2024, 1, 1}};
        other.type = QStringLiteral("book-chapter");
        qmtest::Work odd{QStringLiteral("10.1002/(SICI)1099-1255<1::AID>3.0.CO;2-#"), QStringLiteral("Odd DOI"),
                         {{"A", "B"}}, {}, {2020, 5}};
        works << noTitle << noAuthors << notice << other << odd;
        QByteArray body = qmtest::worksPage(works);
        body.replace("\"items\":[", "\"items\":[42,\"text\",");

        const papersource::MappedPage page = papersource::mapWorksPage(body, testFeed());
        QCOMPARE(page.itemCount, 8);
        QCOMPARE(int(page.works.size()), 3);
        const auto &p = page.works[0].paper;
        QCOMPARE(QString::fromStdString(p.dump()),
                 QStringLiteral(R"({"journal":"JA&E in Press","title":"Audits & Earnings",)"
                                R"("author":"Åsa Ström, Accounting Study Group, José Núñez","date":"15 Mar 2024",)"
                                R"("abstract":"First.\n\nSecond <b>.","link":"https://doi.org/10.1016/J.JACCECO.2024.101",)"
                                R"("tier":"A3"})"));
        QCOMPARE(page.works[0].doi, std::string("10.1016/j.jacceco.2024.101"));
        QCOMPARE(QString::fromStdString(page.works[1].paper["author"]), QString());
        QCOMPARE(QString::fromStdString(page.works[1].paper["date"]), QStringLiteral("2023"));
        QCOMPARE(QString::fromStdString(page.works[1].paper["abstract"]), QString());
        QCOMPARE(QString::fromStdString(page.works[2].paper["link"]),
                 QStringLiteral("https://doi.org/10.1002/(SICI)1099-1255%3C1::AID%3E3.0.CO;2-%23"));
        QCOMPARE(QString::fromStdString(page.works[2].paper["date"]), QStringLiteral("May 2020"));

        // The answer the sync parses: the app's own reader takes it as it is.
        const QByteArray array = papersource::papersArray({page});
        const QList<qm::PaperInput> parsed = qm::feed::parseAnswer(QString::fromUtf8("{\"papers\":" + array + "}"));
        QCOMPARE(parsed.size(), 3);
        QCOMPARE(parsed[0].journal, QStringLiteral("JA&E in Press"));
        QCOMPARE(parsed[0].tier, QStringLiteral("A3"));
    }

    void duplicateDoisAcrossPagesAreKeptOnce()
    {
        qmtest::Work a{QStringLiteral("10.1/A"), QStringLiteral("Paper A"), {{"A", "A"}}, {2024, 2, 1}};
        qmtest::Work b{QStringLiteral("10.1/b"), QStringLiteral("Paper B"), {{"B", "B"}}, {2024, 1, 1}};
        qmtest::Work aAgain = a;
        aAgain.doi = QStringLiteral("10.1/a"); // DOIs compare without case
        const auto first = papersource::mapWorksPage(qmtest::worksPage({a, b}), testFeed());
        const auto second = papersource::mapWorksPage(qmtest::worksPage({aAgain, b}), testFeed());
        const auto papers = nlohmann::json::parse(papersource::papersArray({first, second}).toStdString());
        QCOMPARE(int(papers.size()), 2);
        QCOMPARE(QString::fromStdString(papers[0]["title"]), QStringLiteral("Paper A"));
        QCOMPARE(QString::fromStdString(papers[1]["title"]), QStringLiteral("Paper B"));
    }

    void wrongShapesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
        QTest::newRow("truncated") << QByteArray(R"({"message":{"items":[{"DOI":"10.1/x")");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no message") << QByteArray(R"({"status":"ok"})");
        QTest::newRow("message not an object") << QByteArray(R"({"message":"x"})");
        QTest::newRow("items not an array") << QByteArray(R"({"message":{"items":{}}})");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"message\":{\"items\":[{\"DOI\":\"\xff\"}]}}");
    }
    void wrongShapesAreRefused()
    {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(papersource::UpstreamFormatError, papersource::mapWorksPage(body, testFeed()));
    }

    void printableEscapesControls()
    {
        QCOMPARE(papersource::printable(QString("a\nb\tc\x1b[2Jd\u202Ee")), QStringLiteral("a\\nb\\tc\\x1b[2Jd\\x202ee"));
    }

    // ---- the feed table ----

    void tableCoversTheCatalogue()
    {
        const FeedTable &table = FeedTable::builtIn();
        QCOMPARE(table.names(), qm::fixedListOfJournals());
        int withSource = 0;
        for (const QString &name : table.names()) {
            const auto e = table.find(name);
            QVERIFY2(!e->journal.isEmpty(), qPrintable(name));
            QVERIFY2(QStringList({"T5", "AEA", "R3", "F3", "A3", "SS"}).contains(e->tier), qPrintable(name));
            for (const QString &issn : e->issns)
                QVERIFY2(papersource::isValidIssn(issn), qPrintable(name + " " + issn));
            withSource += e->issns.isEmpty() ? 0 : 1;
        }
        QVERIFY(withSource >= 125);
        QCOMPARE(table.find("JPE Just Accepted")->tier, QStringLiteral("T5"));
        QCOMPARE(table.find("JA&E in Press")->issns, (QStringList{"0165-4101", "1879-1980"}));
    }

    void issnCheckCharacter_data()
    {
        QTest::addColumn<QString>("issn");
        QTest::addColumn<bool>("valid");
        QTest::newRow("digit") << "0022-3808" << true;
        QTest::newRow("X") << "1467-937X" << true;
        QTest::newRow("wrong check") << "0022-3809" << false;
        QTest::newRow("no dash") << "00223808" << false;
        QTest::newRow("lower x") << "1467-937x" << false;
    }
    void issnCheckCharacter()
    {
        QFETCH(QString, issn);
        QFETCH(bool, valid);
        QCOMPARE(papersource::isValidIssn(issn), valid);
    }

    void overrideReplacesFieldsAndAddsFeeds()
    {
        const FeedTable table = FeedTable::builtIn().overriddenBy(R"({"feeds":[
            {"name":"JPE Just Accepted","tier":"SS"},
            {"name":"EL in Press","issnElectronic":"1873-7374"},
            {"name":"My Journal Latest","journal":"My Journal","tier":"SS","issnPrint":"0022-3808"}]})");
        QCOMPARE(table.size(), 134);
        QCOMPARE(table.names().last(), QStringLiteral("My Journal Latest"));
        const auto jpe = table.find("JPE Just Accepted");
        QCOMPARE(jpe->tier, QStringLiteral("SS"));
        QCOMPARE(jpe->journal, QStringLiteral("Journal of Political Economy"));
        QCOMPARE(jpe->issns, (QStringList{"0022-3808", "1537-534X"}));
        QCOMPARE(table.find("EL in Press")->issns, QStringList{"1873-7374"});
        QCOMPARE(FeedTable::builtIn().find("JPE Just Accepted")->tier, QStringLiteral("T5"));
    }

    void badOverridesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("feeds = 1");
        QTest::newRow("no feeds") << QByteArray(R"({"feed":[]})");
        QTest::newRow("unknown tier") << QByteArray(R"({"feeds":[{"name":"JPE Just Accepted","tier":"X1"}]})");
        QTest::newRow("bad ISSN") << QByteArray(R"({"feeds":[{"name":"JPE Just Accepted","issnPrint":"1234-5678"}]})");
        QTest::newRow("new feed without tier") << QByteArray(R"({"feeds":[{"name":"New","issnPrint":"0022-3808"}]})");
        QTest::newRow("no name") << QByteArray(R"({"feeds":[{"tier":"SS"}]})");
    }
    void badOverridesAreRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, FeedTable::builtIn().overriddenBy(json));
    }
};

QTEST_GUILESS_MAIN(TestCrossrefMapping)
#include "test_crossref_mapping.moc"
