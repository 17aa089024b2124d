// The built-in paper source's pure parts: markup to text, notices, dates, one page of
// works to papers, and the feed table against the catalogue.
#include "crossref_mapping.h"
#include "feed_table.h"
#include "crossref_stand_in.h"
#include "refresh/feed_sync.h"
#include "store/journal_catalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using papersource::FeedEntry;
using papersource::FeedTable;

namespace {
// One feed with a single ISSN and a journal name; the name is what works' container titles are
// compared against.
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
    // A "<" with no tag after it, an unknown entity, a bare "&" and an entity name that is too
    // long all stay as text. Runs of blanks collapse to one space and the ends are trimmed. Only
    // the ESC character is removed from "\x1b[31m". A ">" inside a quoted attribute does not end
    // the tag. A comment disappears, while CDATA content is kept as literal text. "&#0;" gives
    // U+FFFD, whereas "&#27;" (ESC) is dropped like any control character.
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
        // Markup escaped once more is decoded and then removed as tags when an escaped tag and its
        // closing tag both appear; "&amp;amp;" decodes twice to "&". A lone escaped tag, as in the
        // next row, stays text.
        QTest::newRow("markup escaped twice") << "Returns to &lt;i&gt;Guardians&lt;/i&gt; &amp;amp; Wards"
                                              << "Returns to Guardians & Wards";
        QTest::newRow("an escaped lone tag stays text") << "Second &lt;b&gt;." << "Second <b>.";
        QTest::newRow("escaped comparison stays text") << "When a&lt;b and c&gt;d" << "When a<b and c>d";
        QTest::newRow("ampersands without semicolon") << "&&& & &amp &ampx;" << "&&& & &amp &ampx;";
        QTest::newRow("entity name too long") << "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;" << "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;";
    }
    void titleText()
    {
        QFETCH(QString, markup);
        QFETCH(QString, text);
        QCOMPARE(papersource::markupToText(markup), text);
    }

    // With the second argument true, paragraphs are kept apart by a blank line. The leading
    // "Abstract" title is dropped, but the "Methods" section title becomes a paragraph of its own.
    // A newline inside a paragraph collapses to a space, and text without tags or empty text
    // passes through.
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

    void abstractEscapedTwiceKeepsItsParagraphs()
    {
        // As real deposits carry it: HTML escaped inside the JATS paragraphs.
        const QString jats = QStringLiteral(
            "<jats:title>Abstract</jats:title><jats:p>&lt;p&gt;We study &lt;em&gt;guardian&lt;/em&gt; effects."
            "&lt;/p&gt;&lt;p&gt;Second &amp;amp; last.&lt;/p&gt;</jats:p><jats:p>Outer paragraph.</jats:p>");
        // The escaped p tags inside the first JATS paragraph become paragraphs of their own, and
        // "&amp;amp;" decodes to "&".
        QCOMPARE(papersource::markupToText(jats, true),
                 QStringLiteral("We study guardian effects.\n\nSecond & last.\n\nOuter paragraph."));
        // A paragraph tag opening the text, never closed, is markup too.
        QCOMPARE(papersource::markupToText(QStringLiteral("&lt;p&gt;Only &lt;i&gt;one."), true),
                 QStringLiteral("Only one."));
        // An abstract that merely mentions a tag keeps it.
        QCOMPARE(papersource::markupToText(QStringLiteral("<jats:p>Tags such as &lt;b&gt; are bold.</jats:p>"), true),
                 QStringLiteral("Tags such as <b> are bold."));
    }

    void longRunsOfAmpersandsDecodeWhole()
    {
        // Every '&' of a long run without ';' is text; the entity at its end still decodes.
        const QString run(200000, QLatin1Char('&'));
        // 200000 plain ampersands followed by "&amp;x" give the same ampersands followed by "&x".
        QCOMPARE(papersource::markupToText(run + QStringLiteral("&amp;x")), run + QStringLiteral("&x"));
        // "&a" repeated 200000 times names no entity anywhere, so the output equals the input.
        QCOMPARE(papersource::markupToText(QString(run).replace(QLatin1Char('&'), QStringLiteral("&a"))),
                 QString(run).replace(QLatin1Char('&'), QStringLiteral("&a")));
    }

    // Notices are dropped whether the title is exactly a notice name or starts with a notice word
    // and a colon or "to", such as "Erratum:" or "Corrigendum to"; empty and blank titles are
    // dropped too. The kept titles start with the same or similar words but go on as research
    // titles, so a plain word-prefix test would fail them. The empty title cannot serve as a row
    // name, so that row is named "empty".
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
        // Day, month and year give "DD Mon YYYY" with a two-digit day, a month with a year gives
        // the full month name (parsed as the 1st), and a year alone gives the year (parsed as 1
        // January). Parts may be strings. An impossible day drops back to month and year, and a
        // month of 13 drops back to the year. A null year or a value that is not date parts gives
        // empty text and no date.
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
        // 4294969320 is 2024 plus 2^32: beyond any year, not 2024.
        QTest::newRow("year beyond the integer range") << "[[4294969320,3,15]]" << "" << QDate();
        // 4294967299 is 3 + 2^32, so a month that wraps in 32 bits must not read as March; the
        // month is dropped and only the year remains. Likewise 4294967311 is 15 + 2^32, and the
        // day is dropped.
        QTest::newRow("month beyond the integer range") << "[[2024,4294967299,15]]" << "2024" << QDate(2024, 1, 1);
        QTest::newRow("day beyond the integer range") << "[[2024,3,4294967311]]" << "March 2024" << QDate(2024, 3, 1);
        // 18446744073709551615 is 2^64 - 1, and -4294965272 is 2024 - 2^32, so neither may wrap
        // around to a real year.
        QTest::newRow("year beyond 64 bits") << "[[18446744073709551615]]" << "" << QDate();
        QTest::newRow("negative year") << "[[-4294965272]]" << "" << QDate();
        QTest::newRow("year as long text") << R"([["4294969320"]])" << "" << QDate();
    }
    // The text from dateText must parse to the expected day through the sync's own date parser;
    // empty text gives no date, which value_or turns into a null QDate.
    void dates()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(QDate, parsed);
        QCOMPARE(papersource::dateText(nlohmann::json::parse(json.toStdString())), text);
        const auto date = qm::feed::parsePaperDate(text);
        QCOMPARE(date.value_or(QDate()), parsed);
    }

    // Six works plus the two non-objects inserted below make 8 items, and itemCount counts them
    // all. Three papers are kept: the full work, the one without authors, and the odd DOI. The
    // work with no title, the "Issue Information" notice and the book chapter are dropped.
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
        // A number and a string are put at the front of the items; they are counted but give no
        // paper.
        body.replace("\"items\":[", "\"items\":[42,\"text\",");

        const papersource::MappedPage page = papersource::mapWorksPage(body, testFeed());
        QCOMPARE(page.itemCount, 8);
        QCOMPARE(int(page.works.size()), 3);
        const auto &p = page.works[0].paper;
        // published-online 2024-3-15 wins over published-print 2024-6, and the organisation author
        // is listed by its name alone. The whole serialisation is compared, member order included.
        QCOMPARE(QString::fromStdString(p.dump()),
                 QStringLiteral(R"({"journal":"JA&E in Press","title":"Audits & Earnings",)"
                                R"("author":"Åsa Ström, Accounting Study Group, José Núñez","date":"15 Mar 2024",)"
                                R"("abstract":"First.\n\nSecond <b>.","link":"https://doi.org/10.1016/J.JACCECO.2024.101",)"
                                R"("tier":"A3"})"));
        // The link keeps the DOI's case, while the DOI used for matching duplicates is
        // lower-cased.
        QCOMPARE(page.works[0].doi, std::string("10.1016/j.jacceco.2024.101"));
        QCOMPARE(QString::fromStdString(page.works[1].paper["author"]), QString());
        // The work without authors has only an issued year, so its date is "2023", and its author
        // and abstract are empty strings rather than missing.
        QCOMPARE(QString::fromStdString(page.works[1].paper["date"]), QStringLiteral("2023"));
        QCOMPARE(QString::fromStdString(page.works[1].paper["abstract"]), QString());
        // "<", ">" and "#" in the DOI are percent-encoded in the link, and the date comes from
        // published-print 2020-5.
        QCOMPARE(QString::fromStdString(page.works[2].paper["link"]),
                 QStringLiteral("https://doi.org/10.1002/(SICI)1099-1255%3C1::AID%3E3.0.CO;2-%23"));
        QCOMPARE(QString::fromStdString(page.works[2].paper["date"]), QStringLiteral("May 2020"));

        // The answer the sync parses: the app's own reader takes it as it is.
        const QByteArray array = papersource::papersArray({page});
        // The array is wrapped as the "papers" member, the shape the app's answer reader expects.
        const QList<qm::PaperInput> parsed = qm::feed::parseAnswer(QString::fromUtf8("{\"papers\":" + array + "}"));
        QCOMPARE(parsed.size(), 3);
        QCOMPARE(parsed[0].journal, QStringLiteral("JA&E in Press"));
        QCOMPARE(parsed[0].tier, QStringLiteral("A3"));
    }

    // "10.1/A" and "10.1/a" count as one DOI, and b appears on both pages; of the four works two
    // papers remain, in the order they were first seen.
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

    void badCharactersAreReplaced_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("repaired");
        QTest::newRow("well-formed passes unchanged")
            << QByteArray("{\"a\":\"Caf\\u00e9 \\ud83d\\ude00 \\\\ud800 \\\" x\",\"b\":[1,2]}" "\xc3\xa9\xf0\x9f\x98\x80")
            << QByteArray("{\"a\":\"Caf\\u00e9 \\ud83d\\ude00 \\\\ud800 \\\" x\",\"b\":[1,2]}" "\xc3\xa9\xf0\x9f\x98\x80");
        QTest::newRow("invalid byte") << QByteArray("[\"a\xff" "b\"]") << QByteArray("[\"a\xef\xbf\xbd" "b\"]");
        QTest::newRow("stray continuation byte") << QByteArray("[\"\x80\"]") << QByteArray("[\"\xef\xbf\xbd\"]");
        QTest::newRow("overlong slash") << QByteArray("[\"\xc0\xaf\"]")
                                        << QByteArray("[\"\xef\xbf\xbd\xef\xbf\xbd\"]");
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]")
                                           << QByteArray("[\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"]");
        QTest::newRow("cut short at the end") << QByteArray("[\"\xe2\x82") << QByteArray("[\"\xef\xbf\xbd\xef\xbf\xbd");
        QTest::newRow("lone high surrogate") << QByteArray("[\"a\\ud800b\"]") << QByteArray("[\"a\\ufffdb\"]");
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\uDC00\"]") << QByteArray("[\"\\ufffd\"]");
        QTest::newRow("high then not low") << QByteArray("[\"\\ud800\\u0041\"]") << QByteArray("[\"\\ufffd\\u0041\"]");
        QTest::newRow("two highs then low") << QByteArray("[\"\\ud800\\ud83d\\ude00\"]")
                                            << QByteArray("[\"\\ufffd\\ud83d\\ude00\"]");
        QTest::newRow("high at the end of the text") << QByteArray("[\"\\ud800\"]") << QByteArray("[\"\\ufffd\"]");
        QTest::newRow("raw control character") << QByteArray("[\"a\x01\tb\"]") << QByteArray("[\"a\\u0001\\u0009b\"]");
    }
    void badCharactersAreReplaced()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, repaired);
        const QByteArray out = papersource::repairJsonText(json);
        QCOMPARE(out, repaired);
        // Only output ending in ']' is complete JSON, so the cut-short row skips the parse check;
        // with exceptions off, is_discarded marks a parse failure.
        if (repaired.endsWith(']'))
            QVERIFY(!nlohmann::json::parse(out.begin(), out.end(), nullptr, false).is_discarded());
    }

    // A raw invalid byte in one title and a lone surrogate escape in another cost neither the page
    // nor their own works: all three works are kept, the bad characters replaced.
    void oneBadCharacterKeepsThePage()
    {
        qmtest::Work a{QStringLiteral("10.1/a"), QStringLiteral("TitleA"), {{"Ann", "Lee"}}, {2024, 2, 1}};
        qmtest::Work b{QStringLiteral("10.1/b"), QStringLiteral("TitleB"), {{"Bo", "Li"}}, {2024, 1, 1}};
        qmtest::Work c{QStringLiteral("10.1/c"), QStringLiteral("TitleC"), {{"Cy", "Ma"}}, {2024, 1, 1}};
        QByteArray body = qmtest::worksPage({a, b, c});
        body.replace("TitleA", "Title \xff A");
        body.replace("TitleB", "Title \\ud800 B");
        const auto page = papersource::mapWorksPage(body, testFeed());
        QCOMPARE(int(page.works.size()), 3);
        QCOMPARE(QString::fromStdString(page.works[0].paper["title"]), QStringLiteral("Title \uFFFD A"));
        QCOMPARE(QString::fromStdString(page.works[1].paper["title"]), QStringLiteral("Title \uFFFD B"));
        QCOMPARE(QString::fromStdString(page.works[2].paper["title"]), QStringLiteral("TitleC"));
    }

    // The third argument caps how many items are read: with 20 both itemCount and the works stop
    // at 20, the last being "Paper 19" (items 0 to 19), while without it all 50 are mapped.
    void aPageIsReadUpToTheRowsAsked()
    {
        QList<qmtest::Work> works;
        for (int i = 0; i < 50; ++i)
            works << qmtest::Work{QStringLiteral("10.1/%1").arg(i), QStringLiteral("Paper %1").arg(i), {{"A", "B"}},
                                  {2024, 1, 1}};
        const QByteArray body = qmtest::worksPage(works);
        const auto capped = papersource::mapWorksPage(body, testFeed(), 20);
        QCOMPARE(capped.itemCount, 20);
        QCOMPARE(int(capped.works.size()), 20);
        QCOMPARE(QString::fromStdString(capped.works.back().paper["title"]), QStringLiteral("Paper 19"));
        QCOMPARE(int(papersource::mapWorksPage(body, testFeed()).works.size()), 50);
    }

    // Names match regardless of case, a leading "The", "&" against "and" (escaped or not) and
    // punctuation, an apostrophe included. A longer name is another journal, accented letters are
    // case-folded but keep their accents, and two empty names never match.
    void journalNames_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("identical") << "Econometrica" << "Econometrica" << true;
        QTest::newRow("the and case") << "The Review of Economic Studies" << "review of economic studies" << true;
        QTest::newRow("ampersand") << "Journal of Banking & Finance" << "Journal of Banking and Finance" << true;
        QTest::newRow("escaped ampersand") << "Journal of Banking &amp; Finance" << "Journal of Banking and Finance" << true;
        QTest::newRow("punctuation") << "Journal of Political Economy: Macroeconomics"
                                     << "Journal of Political Economy Macroeconomics" << true;
        QTest::newRow("a longer name is another journal") << "Journal of Political Economy"
                                                          << "Journal of Political Economy Microeconomics" << false;
        QTest::newRow("another journal") << "Journal of Finance" << "Journal of Financial Economics" << false;
        QTest::newRow("letters beyond ASCII") << "Revue d'Économie Politique" << "REVUE D ÉCONOMIE POLITIQUE" << true;
        QTest::newRow("accents matter") << "Revue d'Économie" << "Revue d'Economie" << false;
        QTest::newRow("empty") << "" << "" << false;
    }
    // Both argument orders are checked, so the comparison must be symmetric.
    void journalNames()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(papersource::namesSameJournal(a, b), same);
        QCOMPARE(papersource::namesSameJournal(b, a), same);
    }

    void worksOfAnotherJournalAreDropped()
    {
        // Deposited under the feed's ISSN: its own works (as the journal names itself,
        // in any of its forms, or with no container title) and another journal's.
        auto withContainer = [](const QString &doi, const QJsonValue &containers) {
            qmtest::Work w{doi, QStringLiteral("Paper ") + doi, {{"A", "B"}}, {2024, 1, 1}};
            QJsonObject o = w.json();
            if (!containers.isNull())
                o["container-title"] = containers;
            return o;
        };
        const QJsonArray items = {
            withContainer("10.1/own", QJsonArray{"Journal of Accounting and Economics"}),
            withContainer("10.1/the", QJsonArray{"The Journal of Accounting &amp; Economics", "J. Account. Econ."}),
            withContainer("10.1/short-first", QJsonArray{"J Acc Econ", "Journal of Accounting and Economics"}),
            withContainer("10.1/none", QJsonValue()),
            withContainer("10.1/empty", QJsonArray{}),
            withContainer("10.1/other", QJsonArray{"Journal of Financial Economics"}),
            withContainer("10.1/other2", "Journal of Financial Economics"),
            withContainer("10.1/third", QJsonArray{"Accounting Review"}),
        };
        // The body has only message.items, with no status or total, and it still maps.
        const QByteArray body = QJsonDocument(QJsonObject{{"message", QJsonObject{{"items", items}}}}).toJson();
        const auto page = papersource::mapWorksPage(body, testFeed());
        QStringList kept;
        for (const auto &w : page.works)
            kept << QString::fromStdString(w.doi);
        // A work is kept when any of its container titles names the feed's journal, as "J Acc
        // Econ" followed by the full name shows, or when it has no container title at all. A plain
        // string is read as a container title too, so "other2" is counted as another journal's
        // work: three such works, two distinct names, in first-seen order.
        QCOMPARE(kept, (QStringList{"10.1/own", "10.1/the", "10.1/short-first", "10.1/none", "10.1/empty"}));
        QCOMPARE(page.otherJournalWorks, 3);
        QCOMPARE(page.otherJournals, (QStringList{"Journal of Financial Economics", "Accounting Review"}));
        QCOMPARE(page.itemCount, 8);

        // A feed that names no journal cannot tell: it keeps them all.
        FeedEntry unnamed = testFeed();
        // With no journal name to compare against, all 8 works are kept.
        unnamed.journal.clear();
        QCOMPARE(int(papersource::mapWorksPage(body, unnamed).works.size()), 8);
    }

    // Bodies that are not a JSON object with a message object holding an items array are refused
    // as a whole with UpstreamFormatError, and so is a stray invalid byte where a value belongs.
    // This differs from a bad item, which is skipped, and a bad character inside a string, which
    // is replaced.
    void wrongShapesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
        QTest::newRow("truncated") << QByteArray(R"({"message":{"items":[{"DOI":"10.1/x")");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no message") << QByteArray(R"({"status":"ok"})");
        QTest::newRow("message not an object") << QByteArray(R"({"message":"x"})");
        QTest::newRow("items not an array") << QByteArray(R"({"message":{"items":{}}})");
        QTest::newRow("invalid UTF-8 outside any text") << QByteArray("{\"message\":{\"items\":[\xff]}}");
    }
    void wrongShapesAreRefused()
    {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(papersource::UpstreamFormatError, papersource::mapWorksPage(body, testFeed()));
    }

    // Newline and tab become "\n" and "\t", other control or formatting characters become "\x"
    // with lower-case hex and no padding: ESC is "\x1b", and U+202E is "\x202e", followed here by
    // the plain letter "e".
    void printableEscapesControls()
    {
        QCOMPARE(papersource::printable(QString("a\nb\tc\x1b[2Jd\u202Ee")), QStringLiteral("a\\nb\\tc\\x1b[2Jd\\x202ee"));
    }

    // ---- the feed table ----

    void tableCoversTheCatalogue()
    {
        // The table lists exactly the catalogue's names, in its order. Every entry must name its
        // journal and have one of the six tiers, and every ISSN must pass the check; at least 125
        // entries have an ISSN, and the rest have no source. An ISSN list puts print before
        // electronic.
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
        QCOMPARE(table.find("JPE Macro Just Accepted")->issns, (QStringList{"2832-9341", "2832-935X"}));
        QCOMPARE(table.find("JPE Micro Just Accepted")->issns, (QStringList{"2832-9368", "2832-9376"}));
    }

    // The rows follow the standard ISSN check. The first seven digits are weighted 8 down to 2:
    // for 0022-3808 that is 12 + 10 + 12 + 24 = 58, 58 mod 11 = 3 and 11 - 3 = 8, the last digit.
    // For 1467-937X the sum is 166, 166 mod 11 = 1 and 11 - 1 = 10, written as upper-case X. A
    // lower-case x or a missing dash fails.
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

    // An override matched by name replaces only the fields it gives: the JPE feed gets tier SS but
    // keeps its journal and both ISSNs. EL in Press ends up with exactly the one electronic ISSN
    // given. An unknown name is appended at the end, so the size is one more than the built-in
    // table. The built-in table itself is left unchanged.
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

    // Each of these refuses the whole override with std::runtime_error. In "1234-5678" the
    // weighted sum is 112, 112 mod 11 = 2 and 11 - 2 = 9, so the check digit 8 is wrong. A new
    // feed must give a tier, whereas an override of a known feed need not.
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
