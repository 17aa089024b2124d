// Bionic text: which words of each sentence are bold, and the rich text built from them.
#include "prefs/bionic_text.h"

#include <QTest>

using qm::BionicText;

namespace {
// "w1|w2|..." with each word's weight as "B" or "n": "We:B study:B trade.:n".
QString describe(const std::vector<BionicText::Run> &runs)
{
    // Each run must end with the space that followed its word. A run without that space returns a
    // marker string, so the comparison fails and shows the offending text.
    QStringList parts;
    for (const auto &run : runs) {
        QString text = run.text;
        if (!text.endsWith(QLatin1Char(' ')))
            return QStringLiteral("<run without its space: ") + text + QLatin1Char('>');
        text.chop(1);
        // Only weight 700 prints as B. Any other weight prints as n.
        parts.append(text + QLatin1Char(':') + (run.weight == 700 ? QLatin1Char('B') : QLatin1Char('n')));
    }
    return parts.join(QLatin1Char(' '));
}
} // namespace

class TestBionicText : public QObject {
    Q_OBJECT
private slots:
    void runs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // In these rows, the first two space-separated words of each sentence are bold. A word
        // ending in a full stop or question mark closes the sentence unless it is a listed
        // abbreviation such as U.S. Because e.g. is not listed, "the data" starts a new sentence.
        // A trailing comma, quotation mark or line break keeps the sentence open. The empty word
        // between two spaces counts as a word.
        QTest::newRow("two sentences") << "We study trade. Results hold." << "We:B study:B trade.:n Results:B hold.:B";
        QTest::newRow("listed abbreviation") << "The U.S. economy grew. It fell." << "The:B U.S.:B economy:n grew.:n It:B fell.:B";
        QTest::newRow("unlisted abbreviation") << "See e.g. the data here." << "See:B e.g.:B the:B data:B here.:n";
        QTest::newRow("question marks") << "Why? Because." << "Why?:B Because.:B";
        QTest::newRow("abbreviation with comma") << "Firms in the U.S., by contrast, grew."
                                                 << "Firms:B in:B the:n U.S.,:n by:n contrast,:n grew.:n";
        QTest::newRow("two spaces") << "One  two three" << "One:B :B two:n three:n";
        QTest::newRow("line break inside a word") << "It ended.\nNext word here. Then" << "It:B ended.\nNext:B word:n here.:n Then:B";
        QTest::newRow("word ending with a line break") << "A b.\n c d" << "A:B b.\n:B c:n d:n";
        QTest::newRow("closing quotation mark") << "He said \"no.\" Then left." << "He:B said:B \"no.\":n Then:n left.:n";
        QTest::newRow("single word") << "Word" << "Word:B";
        QTest::newRow("tab is no separator") << "a\tb c d" << "a\tb:B c:B d:n";
    }
    void runs()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const BionicText bionic(text);
        QCOMPARE(describe(bionic.runs()), expected);
        // Nothing carries over between renderings: after this text again, and after a
        // text that ends in the middle of a sentence, it renders as the first time.
        QCOMPARE(describe(bionic.runs()), expected);
        // This text never closes a sentence, so any sentence position left over would shift the
        // bold words of the renderings that follow.
        QCOMPARE(describe(BionicText(QStringLiteral("no sentence ends in these words")).runs()),
                 QStringLiteral("no:B sentence:B ends:n in:n these:n words:n"));
        QCOMPARE(describe(bionic.runs()), expected);
        QCOMPARE(describe(BionicText(text).runs()), expected);
    }

    void emptyTextRendersNothing()
    {
        // An empty text gives no runs and an empty string, not an empty HTML wrapper.
        QVERIFY(BionicText(QString()).runs().empty());
        QCOMPARE(BionicText(QString()).toRichText(), QString());
    }

    void twoSpacesKeepEveryCharacter()
    {
        // The empty word between the spaces becomes its own run holding a single space. The last
        // word also gets a space, so the joined runs equal the input plus one trailing space.
        const auto runs = BionicText(QStringLiteral("One  two")).runs();
        QCOMPARE(runs.size(), size_t(3));
        QCOMPARE(runs[1].text, QStringLiteral(" "));
        QString joined;
        for (const auto &r : runs)
            joined += r.text;
        QCOMPARE(joined, QStringLiteral("One  two "));
    }

    void richTextEscapesThePaperText()
    {
        // The five words give two bold and three normal spans, one per run. The markup in the text
        // arrives escaped, and the line break inside the last word becomes <br/> within a pre-wrap
        // block.
        const QString html = BionicText(QStringLiteral("<img src=x> & \"q\" tail.\nnext")).toRichText();
        QVERIFY(!html.contains(QStringLiteral("<img")));
        QVERIFY(html.contains(QStringLiteral("&lt;img")));
        QVERIFY(html.contains(QStringLiteral("&amp;")));
        QVERIFY(html.contains(QStringLiteral("white-space:pre-wrap")));
        QVERIFY(html.contains(QStringLiteral("<br/>")));
        QCOMPARE(html.count(QStringLiteral("font-weight:700")), 2);
        QCOMPARE(html.count(QStringLiteral("font-weight:400")), 3);
    }

    void formatterForQml()
    {
        qm::BionicFormatter formatter;
        // BionicFormatter::richText gives exactly what BionicText::toRichText gives for the same
        // text.
        QCOMPARE(formatter.richText(QStringLiteral("A b c.")), BionicText(QStringLiteral("A b c.")).toRichText());
    }
};

QTEST_GUILESS_MAIN(TestBionicText)
#include "test_bionic_text.moc"
