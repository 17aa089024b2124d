// The HTML document: browser-style parsing of well-formed and broken pages, the
// selector matcher, meta lookups and element texts.
#include "net/html_document.h"

#include <QFile>
#include <QTest>

using qm::HtmlDocument;

namespace {

// Each oddity in this page feeds a row below: two metas named "a" check that the first wins, the
// "empty" meta without content checks that the lookup stops at it rather than reading "later", the
// markup inside the script string must never become elements, and "xy" and upper-case "Y" check
// that class matching uses whole words and is case-sensitive.
const QByteArray kPage = R"(<!DOCTYPE html>
<html><head>
<meta name="a" content="first">
<meta name="a" content="second">
<meta name="empty">
<meta name="empty" content="later">
<meta name="Mixed" content="exact case">
<script>var s = "<div class='x'><p>in script</p></div>";</script>
</head><body>
<div class="x y" id="one" data-kind="outer">
  <section><p>deep <b>bold <i>both</i></b> tail</p></section>
  <p class="note">second</p>
</div>
<div class="xy"><p>not x</p></div>
<DIV CLASS="Y"><P>upper</P></DIV>
<p data-kind="solo"><i>i1</i> and <span><i>i2</i></span></p>
<i>outside</i>
</body></html>)";

// Reads the named file from the "nber" folder under the directory in QM_TEST_DATA; qFatal ends the
// whole run when the file cannot be opened, so a missing fixture is never mistaken for an empty
// page.
QByteArray fixture(const char *name)
{
    QFile file(qEnvironmentVariable("QM_TEST_DATA") + QStringLiteral("/nber/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Turns matches into their texts in the order the selector returned them, so one QCOMPARE checks
// both which elements matched and their order.
QStringList texts(const std::vector<qm::HtmlElement> &elements)
{
    QStringList out;
    for (const auto &e : elements)
        out.append(e.text());
    return out;
}

} // namespace

class TestHtmlDocument : public QObject {
    Q_OBJECT
private slots:
    // Expected texts are in document order and keep their whitespace. The ".x" text is every text
    // node under div#one joined as it stands, newlines and indentation included. "div.y p" finds
    // only div#one's paragraphs: "xy" has no class y, and "Y" differs in case. "DIV.x P" still
    // matches, because tag names ignore case. In "p i" the i outside any p is left out.
    void select_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("tag") << "p" << QStringList{"deep bold both tail", "second", "not x", "upper", "i1 and i2"};
        QTest::newRow("class") << ".x" << QStringList{"\n  deep bold both tail\n  second\n"};
        QTest::newRow("tag.class") << "p.note" << QStringList{"second"};
        QTest::newRow("descendant at any depth") << "div.x p" << QStringList{"deep bold both tail", "second"};
        QTest::newRow("class is a whole word") << "div.y p" << QStringList{"deep bold both tail", "second"};
        QTest::newRow("class is case-sensitive") << "div.Y p" << QStringList{"upper"};
        QTest::newRow("tag is not") << "DIV.x P" << QStringList{"deep bold both tail", "second"};
        QTest::newRow("attribute value") << "[data-kind=solo] i" << QStringList{"i1", "i2"};
        QTest::newRow("quoted attribute value") << "div[data-kind=\"outer\"] b" << QStringList{"bold both"};
        QTest::newRow("attribute presence") << "[id]" << QStringList{"\n  deep bold both tail\n  second\n"};
        QTest::newRow("three levels") << "div section i" << QStringList{"both"};
        QTest::newRow("each element once") << "p i" << QStringList{"both", "i1", "i2"};
        // The div and p written inside the script string are text, so no div sits inside div.x.
        QTest::newRow("script text is no markup") << "div.x div p" << QStringList{};
        QTest::newRow("no match") << "h1.colored" << QStringList{};
    }
    // selectFirst must agree with select: no value exactly when select is empty, otherwise the
    // first element select gives.
    void select()
    {
        QFETCH(QString, selector);
        QFETCH(QStringList, expected);
        const HtmlDocument doc(kPage);
        QCOMPARE(texts(doc.select(selector)), expected);
        const auto first = doc.selectFirst(selector);
        QCOMPARE(first.has_value(), !expected.isEmpty());
        if (first)
            QCOMPARE(first->text(), expected.first());
    }

    // The selector grammar has tags, classes, attribute tests and the descendant space only, so
    // the child combinator is refused like the malformed inputs.
    void badSelectorsThrow_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::newRow("empty") << "";
        QTest::newRow("child combinator") << "div > p";
        QTest::newRow("unterminated attribute") << "[a=b";
        QTest::newRow("unterminated string") << "[a=\"b]";
        QTest::newRow("lone dot") << "p.";
    }
    // Each bad selector must throw qm::SelectorError rather than quietly match nothing.
    void badSelectorsThrow()
    {
        QFETCH(QString, selector);
        const HtmlDocument doc(kPage);
        QVERIFY_THROWS_EXCEPTION(qm::SelectorError, doc.select(selector));
    }

    // Meta names compare case-sensitively ("Mixed" is found, "mixed" is not), and the first meta
    // with a name decides: if it has no content the answer is empty even when a later one has
    // content.
    void metaContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("content");
        QTest::newRow("first of several") << "a" << true << "first";
        QTest::newRow("first has no content") << "empty" << false << "";
        QTest::newRow("exact case") << "Mixed" << true << "exact case";
        QTest::newRow("other case is another name") << "mixed" << false << "";
        QTest::newRow("absent") << "b" << false << "";
    }
    void metaContent()
    {
        QFETCH(QString, name);
        QFETCH(bool, present);
        QFETCH(QString, content);
        const HtmlDocument doc(kPage);
        const std::optional<QString> value = doc.metaContent(name);
        QCOMPARE(value.has_value(), present);
        if (present)
            QCOMPARE(*value, content);
    }

    // selectFirst("div") is the first div in document order, div#one. Asking for "ID" still finds
    // its id, so attribute names ignore case, unlike class values and meta names.
    void attributesAndTags()
    {
        const HtmlDocument doc(kPage);
        const auto div = doc.selectFirst(QStringLiteral("div"));
        QVERIFY(div);
        QCOMPARE(div->tagName(), QStringLiteral("div"));
        QCOMPARE(div->attribute(QStringLiteral("ID")), std::optional<QString>(QStringLiteral("one")));
        QCOMPARE(div->attribute(QStringLiteral("missing")), std::nullopt);
    }

    // Named entities are decoded both in text and in an attribute value; "&eacute;" and a literal
    // é end up as the same character. The leading and trailing spaces survive, so text() does no
    // trimming.
    void entitiesAreDecodedAndTextKeptAsItIs()
    {
        const HtmlDocument doc(QByteArray("<p>  a &amp; b &lt;c&gt; &eacute;\u00e9  </p><meta name=t content=\" x &quot;y&quot; \">"));
        QCOMPARE(doc.selectFirst(QStringLiteral("p"))->text(), QStringLiteral("  a & b <c> \u00e9\u00e9  "));
        QCOMPARE(*doc.metaContent(QStringLiteral("t")), QStringLiteral(" x \"y\" "));
    }

    // The damaged page from the fixture must still yield its metas and its abstract paragraph,
    // with the entity in the title decoded; the creator meta is expected to be absent.
    void brokenMarkupIsRepaired()
    {
        const HtmlDocument doc(fixture("nber_broken.html"));
        QCOMPARE(*doc.metaContent(QStringLiteral("dcterms.title")), QStringLiteral("Unclosed & Unbalanced"));
        QCOMPARE(*doc.metaContent(QStringLiteral("dcterms.date")), QStringLiteral("October 2019"));
        QCOMPARE(doc.metaContent(QStringLiteral("dcterms.creator")), std::nullopt);
        const auto abstract = doc.selectFirst(QStringLiteral("div.page-header__intro-inner p"));
        QVERIFY(abstract);
        QCOMPARE(abstract->text(), QStringLiteral("Abstract in a table cell with mis-nested tags\n"));
    }

    // An empty page gives no elements. The junk bytes are (i * 37) % 256: for example i = 7 gives
    // 259 % 256 = 3. Since 37 is odd, every byte value 0..255 occurs 16 times in the 4096 bytes,
    // NUL and high bytes included. Parsing this must not throw and must still answer a lookup.
    void emptyAndBinaryInput()
    {
        QCOMPARE(HtmlDocument(QByteArray()).select(QStringLiteral("p")).size(), size_t(0));
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 37) % 256);
        const HtmlDocument doc(junk);
        QCOMPARE(doc.metaContent(QStringLiteral("x")), std::nullopt);
    }

    // 5000 unclosed spans nest each inside the one before, so the paragraph sits 5000 levels deep.
    // "span span p" needs two span ancestors. The body text has 4 characters, just "deep", because
    // the spans hold no text of their own, and a body exists even though none was written.
    void deepNestingDoesNotExhaustTheStack()
    {
        QByteArray html;
        for (int i = 0; i < 5000; ++i)
            html += "<span>";
        html += "<p>deep</p>";
        const HtmlDocument doc(html);
        const auto p = doc.selectFirst(QStringLiteral("span span p"));
        QVERIFY(p);
        QCOMPARE(p->text(), QStringLiteral("deep"));
        QCOMPARE(doc.selectFirst(QStringLiteral("body"))->text().size(), 4);
    }
    // selectOutermost drops a match that lies inside another match. On kPage no matching i lies
    // inside another one, and the three divs are siblings, so the results are the same as
    // select's. In the nested page each unclosed i opens inside the previous one: select finds all
    // 8000, and only the first is outermost, its text being all 8000 letters.
    void outermostMatches()
    {
        const HtmlDocument doc(kPage);
        QCOMPARE(texts(doc.selectOutermost(QStringLiteral("p i"))), (QStringList{"both", "i1", "i2"}));
        QCOMPARE(texts(doc.selectOutermost(QStringLiteral("div"))).size(), 3);
        const HtmlDocument nested(QByteArray("<p>") + QByteArray("<i>a").repeated(8000) + "</p>");
        QCOMPARE(nested.select(QStringLiteral("p i")).size(), size_t(8000));
        QCOMPARE(texts(nested.selectOutermost(QStringLiteral("p i"))), QStringList{QString(8000, u'a')});
    }

    // Deep generated trees: matches are found in one pass whatever the depth, for
    // selectors whose ancestors match everywhere, nowhere or only at the top.
    void deepTrees_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("count");
        // 20000 unclosed divs, each nested in the one before.
        const QByteArray divs = QByteArray("<div>").repeated(20000);
        QTest::newRow("unclosed div, all") << divs << QStringLiteral("body div") << 20000;
        QTest::newRow("unclosed div, absent ancestor") << divs << QStringLiteral("section div") << 0;
        // Three divs in a row need two div ancestors, so the two outermost divs cannot match:
        // 20000 - 2 = 19998.
        QTest::newRow("unclosed div, pairs") << divs << QStringLiteral("div div div") << 19998;
        // 20000 copies of "<b><i>x" with no closing tags; each of the 20000 i elements must have a
        // b ancestor.
        QTest::newRow("formatting run") << QByteArray("<b><i>x").repeated(20000) << QStringLiteral("b i") << 20000;
        // The only div.top is the outermost element, and the single p lies 20001 divs below it.
        QTest::newRow("marked top") << QByteArray("<div class=\"top\">") + divs + "<p>x</p>"
                                    << QStringLiteral("div.top div p") << 1;
    }
    // Both the full count and whether selectFirst finds anything must hold on trees this deep.
    void deepTrees()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, selector);
        QFETCH(int, count);
        const HtmlDocument doc(html);
        QCOMPARE(int(doc.select(selector).size()), count);
        QCOMPARE(doc.selectFirst(selector).has_value(), count > 0);
    }
};

QTEST_GUILESS_MAIN(TestHtmlDocument)
#include "test_html_document.moc"
