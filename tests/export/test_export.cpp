// Export to reference managers: the three formats read back by small readers of
// each format, the papers each selection writes from a real store, and the command
// line of the real program.
#include "export/paper_export.h"
#include "export/reference_formats.h"
#include "fakes.h"
#include "store/journal_catalogue.h"
#include "store/schema.h"
#include "store_support.h"

#include "shell/notifier.h"

#include <QProcess>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <QtTest>

using qm::Paper;
using qmtest::awaitTask;
using qmtest::Row;

namespace {

// Builds a Paper from fixed defaults plus the given fields. citationKeys passes std::nullopt for
// fdate, so the key's year can only come from the date text, e.g. "May 2023" gives 2023.
Paper paper(QString id, QString title, QString author, QString date = QStringLiteral("15 Mar 2024"),
            std::optional<QString> fdate = QStringLiteral("2024-03-15T00:00:00.000"))
{
    Paper p;
    p.id = std::move(id);
    p.journal = QStringLiteral("JPE Just Accepted");
    p.title = std::move(title);
    p.author = std::move(author);
    p.date = std::move(date);
    p.abstract = QStringLiteral("An abstract.");
    p.link = QStringLiteral("https://example.org/p");
    p.tier = QStringLiteral("T5");
    p.fdate = std::move(fdate);
    return p;
}

// The papers whose text holds every character that needs care in one of the formats.
QList<Paper> trickyPapers()
{
    // The title holds every character that LaTeX needs escaped, plus quotes and a comma for CSV.
    // Authors are "Given Family", and the BibTeX key therefore starts with the first family name
    // folded to ASCII.
    Paper a = paper("1700000000001", "Profits & Losses: 50% of {Firms} use_snake $5 ~ ^ \\ # \"quoted\", too",
                    "José Ñúñez, Zoë O'Brien and Jürgen Groß");
    a.abstract = QStringLiteral("Line one,\nline two; \"quotes\", commas & 10% {braces} $x_1$ — naïve café.");
    a.link = QStringLiteral("https://doi.org/10.1086/725172");
    // The author is already "Family, Given"; the journal is a feed name mapped to a full name; the
    // link keeps the default example.org address, so no DOI can be derived.
    Paper b = paper("1700000000002", "Über Märkte: évaluation des politiques", "Smith, Adam");
    b.journal = QStringLiteral("AER Forthcoming");
    // Tab, CR and BEL are all below 0x20, so the one-line formats must turn each into a space.
    b.abstract = QStringLiteral("Tabs\tand\rcarriage returns\u0007 and a bell.");
    return {a, b};
}

// ---- Readers of the three formats, as a reference manager would read them ----

// The text a LaTeX reader gets from our escapes, read left to right in one pass.
QString unescapeLatex(const QString &text)
{
    // Reading is done in one pass on purpose: the backslash produced by "\textbackslash{}" is
    // never joined with what follows. So "\textbackslash{}\_" reads as a backslash plus "_";
    // repeated replaceAll calls would misread it.
    static const QList<QPair<QString, QString>> tokens = {
        {"{\\textbraceleft}", "{"},   {"{\\textbraceright}", "}"}, {"\\textasciitilde{}", "~"},
        {"\\textasciicircum{}", "^"}, {"\\textbackslash{}", "\\"}, {"\\&", "&"},
        {"\\%", "%"},                 {"\\$", "$"},                 {"\\#", "#"},
        {"\\_", "_"},
    };
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        bool matched = false;
        for (const auto &[escaped, plain] : tokens) {
            // At each position the tokens are tried in list order and the first match is consumed
            // whole; a character that matches no token is copied as it is.
            if (QStringView(text).mid(i).startsWith(escaped)) {
                out += plain;
                i += escaped.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

// One parsed entry; type and key are kept exactly as they appear between '@', '{' and ','.
struct BibEntry {
    QString type;
    QString key;
    QMap<QString, QString> fields; // raw values, without the outer braces
};

// A BibTeX reader: @type{key, name = {value}, ...} with nested braces, counted as
// BibTeX counts them: a backslash before a brace changes nothing. An entry whose
// braces do not balance runs on into the next ones, as it does in BibTeX.
QList<BibEntry> readBibTeX(const QString &text)
{
    QList<BibEntry> entries;
    int i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && text[i].isSpace())
            ++i;
    };
    while ((i = text.indexOf(QLatin1Char('@'), i)) >= 0) {
        BibEntry e;
        const int open = text.indexOf(QLatin1Char('{'), i);
        // The reader assumes our own layout of @type{key, with the key ending at the first comma
        // after the opening brace.
        e.type = text.mid(i + 1, open - i - 1);
        const int comma = text.indexOf(QLatin1Char(','), open);
        e.key = text.mid(open + 1, comma - open - 1);
        i = comma + 1;
        for (;;) {
            skipSpace();
            if (i >= text.size())
                return entries;
            // A '}' where a field name would start closes the entry.
            if (text[i] == QLatin1Char('}')) {
                ++i;
                break;
            }
            const int eq = text.indexOf(QLatin1Char('='), i);
            const QString name = text.mid(i, eq - i).trimmed();
            i = eq + 1;
            skipSpace();
            // A value that is not braced empties the whole result, so the size checks in the tests
            // fail loudly.
            if (text[i] != QLatin1Char('{'))
                return {}; // every value of ours is braced
            // Depth counting starts at 0 on the opening brace, so "{a{b}c}" gives the value
            // "a{b}c". A backslash does not protect a brace here, as in BibTeX.
            int depth = 0;
            const int start = i + 1;
            for (; i < text.size(); ++i) {
                if (text[i] == QLatin1Char('{'))
                    ++depth;
                else if (text[i] == QLatin1Char('}') && --depth == 0)
                    break;
            }
            if (i >= text.size())
                return entries; // the value never closes: this entry and the rest are lost
            e.fields.insert(name, text.mid(start, i - start));
            ++i;
            skipSpace();
            // The comma is optional, so the last field before '}' may lack one.
            if (i < text.size() && text[i] == QLatin1Char(','))
                ++i;
            if (i >= text.size())
                return entries;
        }
        entries << e;
    }
    return entries;
}

// Whether the braces of a field value pair up as BibTeX counts them (backslashes
// change nothing): never below zero, zero at the end.
bool bracesBalance(const QString &value)
{
    // Both conditions are needed. "}{" has equal counts but fails at its first character; "{{}"
    // never drops below zero but ends at depth 1.
    int depth = 0;
    for (QChar c : value) {
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && --depth < 0)
            return false;
    }
    return depth == 0;
}

// RIS: one "XX  - value" per line, records ending with "ER  - ".
QList<QMultiMap<QString, QString>> readRis(const QString &text)
{
    QList<QMultiMap<QString, QString>> records;
    QMultiMap<QString, QString> current;
    // A tag is an uppercase letter followed by a letter or digit, then exactly two spaces, a dash
    // and a space. "ER  - " matches with an empty value.
    static const QRegularExpression line(QStringLiteral("^([A-Z][A-Z0-9])  - (.*)$"));
    // Only CRLF separates lines. A bare LF inside a value would leave a line without a tag, and
    // the whole result would become empty.
    for (const QString &l : text.split(QStringLiteral("\r\n"))) {
        if (l.isEmpty())
            continue;
        const auto m = line.match(l);
        if (!m.hasMatch())
            return {}; // a line a reader would reject
        if (m.captured(1) == QLatin1String("ER")) {
            records << current;
            current.clear();
        } else {
            // QMultiMap keeps repeated tags such as several AU lines under one key.
            current.insert(m.captured(1), m.captured(2));
        }
    }
    return records;
}

// RFC 4180: fields separated by commas, records by CRLF, quoted fields may hold
// anything with quotes doubled.
QList<QStringList> readCsv(const QString &text)
{
    // A record is stored only when its CRLF is read. Text after the last CRLF is dropped, so the
    // formatter must end every row with CRLF or the row count checks fail.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote, and a single quote ends
            // quoting. A CR or LF inside quotes stays in the field.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// Control characters leave as spaces in every format; the one-line formats also
// fold every run of white space.
QString oneLine(const QString &text)
{
    // Code points below 0x20 become spaces, and simplified() then trims the text and folds runs.
    // "Line one,\nline two" becomes "Line one, line two".
    QString t = text;
    for (QChar &c : t)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return t.simplified();
}

} // namespace

// Tests that use the store run each case against a FakeServices instance; the command-line cases
// start the binary named by QUILLMERE_BIN.
class TestExport : public QObject {
    Q_OBJECT

private slots:
    // The key is the first author's family name, folded to lowercase ASCII, then the year, then
    // the first title word that is not a stop word. It falls back to "anon" with no author and to
    // no year when the date has none.
    void citationKeys_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("key");
        QTest::newRow("first author, year, first word") << "Adam Smith, David Ricardo" << "Wealth of Nations" << "1776" << "smith1776wealth";
        QTest::newRow("stop words skipped") << "A. Smith" << "The Effect of a Tax on What We Know" << "2024" << "smith2024effect";
        QTest::newRow("family name first") << "Smith, Adam" << "On Labor" << "2024" << "smith2024labor";
        QTest::newRow("accents folded") << "José Ñúñez and Jürgen Groß" << "Éducation & Growth" << "May 2023" << "nunez2023education";
        QTest::newRow("no author, no year") << "" << "Markets" << "Spring" << "anonmarkets";
        QTest::newRow("punctuation in title") << "B. Jones" << "\"Why?\": Growth—Again" << "2020" << "jones2020growth";
    }
    void citationKeys()
    {
        QFETCH(QString, author);
        QFETCH(QString, title);
        QFETCH(QString, date);
        QFETCH(QString, key);
        QCOMPARE(qm::reference::baseKey(paper("1", title, author, date, std::nullopt)), key);
    }

    void duplicateKeysGetSuffixesInStoredOrder()
    {
        // Same author, year and first word: the earliest stored keeps the bare key
        // whatever the order of the list; a title word that looks like a suffixed key
        // does not collide.
        const QList<Paper> papers = {
            paper("300", "Labor Markets", "A. Smith"), paper("100", "Labor Supply", "A. Smith"),
            paper("200", "Labor Demand", "A. Smith"), paper("400", "Labora", "A. Smith")};
        // Order by id: 100 keeps the bare "smith2024labor". Paper 400's bare key "smith2024labora"
        // takes suffix a, so 200 gets b and 300 gets c. The result still follows the input order.
        const QStringList keys = qm::reference::citationKeys(papers);
        QCOMPARE(keys, (QStringList{"smith2024laborc", "smith2024labor", "smith2024laborb", "smith2024labora"}));
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    }

    void doiOnlyFromDoiAddresses_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("doi");
        // Only http(s) links on doi.org or dx.doi.org whose path starts with "10." give a DOI, and
        // it is percent-decoded: "%2F" becomes "/".
        QTest::newRow("doi.org") << "https://doi.org/10.1086/725172" << "10.1086/725172";
        QTest::newRow("dx, http, encoded") << "http://dx.doi.org/10.1257/aer.2023%2F1" << "10.1257/aer.2023/1";
        QTest::newRow("publisher page") << "https://www.journals.uchicago.edu/doi/10.1086/725172" << "";
        QTest::newRow("not a doi path") << "https://doi.org/help" << "";
        QTest::newRow("look-alike host") << "https://doi.org.example.com/10.1086/1" << "";
        QTest::newRow("other scheme") << "ftp://doi.org/10.1086/1" << "";
    }
    void doiOnlyFromDoiAddresses()
    {
        QFETCH(QString, link);
        QFETCH(QString, doi);
        QCOMPARE(qm::reference::doiFromLink(link), doi);
    }

    void bibTeXReadsBackEveryCharacter()
    {
        const QList<Paper> papers = trickyPapers();
        const QList<BibEntry> entries = readBibTeX(qm::formatBibTeX(papers));
        QCOMPARE(entries.size(), 2);
        const BibEntry &a = entries[0];
        QCOMPARE(a.type, "article");
        // The key is "nunez" from the folded "Ñúñez", then the year from fdate 2024, then
        // "profits" from the title.
        QCOMPARE(a.key, "nunez2024profits");
        QCOMPARE(unescapeLatex(a.fields["title"]), papers[0].title);
        QCOMPARE(unescapeLatex(a.fields["abstract"]), oneLine(papers[0].abstract));
        QCOMPARE(unescapeLatex(a.fields["author"]), "Ñúñez, José and O'Brien, Zoë and Groß, Jürgen");
        // Journal and year are compared raw, not unescaped, so they must come out with no LaTeX
        // escapes at all.
        QCOMPARE(a.fields["journal"], QStringLiteral("Journal of Political Economy"));
        QCOMPARE(a.fields["year"], "2024");
        QCOMPARE(a.fields["doi"], "10.1086/725172");
        QCOMPARE(a.fields["url"], "https://doi.org/10.1086/725172");
        // No special character is left bare in a LaTeX-read field.
        static const QRegularExpression bare(QStringLiteral("(?<!\\\\)[&%$#_]"));
        QVERIFY2(!a.fields["title"].contains(bare), qPrintable(a.fields["title"]));

        const BibEntry &b = entries[1];
        QCOMPARE(b.key, "smith2024uber");
        QCOMPARE(unescapeLatex(b.fields["author"]), "Smith, Adam");
        QCOMPARE(b.fields["journal"], QStringLiteral("American Economic Review"));
        QCOMPARE(unescapeLatex(b.fields["abstract"]), oneLine(papers[1].abstract));
        // The example.org link yields no DOI, and the field is left out entirely rather than
        // written empty.
        QVERIFY(!b.fields.contains("doi"));
    }

    void bibTeXFieldsBalanceWhateverTheText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("abstract");
        QTest::newRow("an opening brace alone") << "Unbalanced {brace" << "A. Smith" << "Text.";
        QTest::newRow("a closing brace first") << "Closing} first {then open" << "A. Smith" << "Text.";
        QTest::newRow("escaped-looking braces") << "Set \\{x\\} and \\}" << "A. Smith" << "Text.";
        QTest::newRow("trailing backslash") << "Ends with a backslash \\" << "A. Smith" << "Text.";
        QTest::newRow("in the author") << "Fine title" << "Ann {Lee" << "Text.";
        QTest::newRow("in the abstract") << "Fine title" << "A. Smith" << "Sets }{ and {{{ with \\ and \\{.";
    }
    void bibTeXFieldsBalanceWhateverTheText()
    {
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, abstract);
        // 25 papers with the hostile one in the middle: every entry reads back.
        QList<Paper> papers;
        // The hostile paper sits at index 12 of 25. An unbalanced brace would make readBibTeX run
        // on into later entries, so fewer than 25 would be read or entry 13's title would change.
        for (int i = 0; i < 25; ++i)
            papers << paper(QString::number(1000 + i), QStringLiteral("Plain paper %1").arg(i), "B. Jones");
        papers[12].title = title;
        papers[12].author = author;
        papers[12].abstract = abstract;
        const QString text = qm::formatBibTeX(papers);
        const QList<BibEntry> entries = readBibTeX(text);
        QCOMPARE(entries.size(), 25);
        const QStringList keys = qm::reference::citationKeys(papers);
        for (int i = 0; i < 25; ++i) {
            QCOMPARE(entries[i].key, keys[i]);
            for (auto it = entries[i].fields.cbegin(); it != entries[i].fields.cend(); ++it)
                QVERIFY2(bracesBalance(*it), qPrintable(it.key() + " = " + *it));
        }
        const BibEntry &hostile = entries[12];
        // The exact round trip means braces and backslashes in the text reach the file as LaTeX
        // commands, not as bare characters.
        QCOMPARE(unescapeLatex(hostile.fields["title"]), title);
        QCOMPARE(unescapeLatex(hostile.fields["abstract"]), abstract);
        QCOMPARE(entries[13].fields["title"], QStringLiteral("Plain paper 13"));
    }

    void verbatimFieldsEncodeBackslashAndBraces()
    {
        Paper p = paper("1", "Title", "A. Smith");
        p.link = QStringLiteral("https://doi.org/10.1000/a\\b{c}");
        const QList<BibEntry> entries = readBibTeX(qm::formatBibTeX({p}));
        QCOMPARE(entries.size(), 1);
        // url is a verbatim field, so backslash and braces are percent-encoded (%5C, %7B, %7D)
        // instead of escaped as LaTeX.
        QCOMPARE(entries[0].fields["url"], QStringLiteral("https://doi.org/10.1000/a%5Cb%7Bc%7D"));
        QVERIFY(!entries[0].fields["doi"].contains(QLatin1Char('\\')));
        QVERIFY(!entries[0].fields["doi"].contains(QLatin1Char('{')));

        Paper q = paper("2", "Title", "A. Smith");
        q.link = QStringLiteral("https://example.org/path\\with\\backslashes");
        const QList<BibEntry> other = readBibTeX(qm::formatBibTeX({q}));
        QCOMPARE(other[0].fields["url"], QStringLiteral("https://example.org/path%5Cwith%5Cbackslashes"));
    }

    void manyPapersSharingOneBaseKey()
    {
        // Every paper after the first of a base key takes the next free suffix, in the
        // order of the ids: a..z, aa, ab, ...; a bare key that looks like a suffixed one
        // is skipped, not doubled.
        QList<Paper> papers;
        const int n = 3000;
        // Papers are added in descending id order, so keys[n-1-k] belongs to the k-th repeat,
        // counting the earliest id as repeat 0.
        for (int i = n - 1; i >= 0; --i)
            papers << paper(QString::number(100000 + i), "Labor Markets", "A. Smith");
        papers << paper("1", "Laborb", "A. Smith");
        const QStringList keys = qm::reference::citationKeys(papers);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        QCOMPARE(keys.last(), QStringLiteral("smith2024laborb"));
        QCOMPARE(keys[n - 1], QStringLiteral("smith2024labor")); // the earliest id
        QCOMPARE(keys[n - 2], QStringLiteral("smith2024labora"));
        QCOMPARE(keys[n - 3], QStringLiteral("smith2024laborc")); // b is taken
        // Repeat 26: since b is skipped, repeats from 2 onward take suffix number k+1. Number 27
        // is the first two-letter suffix after z.
        QCOMPARE(keys[n - 27], QStringLiteral("smith2024laboraa"));
        // The 2,999th repeat takes suffix number 2,999 (b was skipped): d-k-j in base 26.
        QCOMPARE(keys[0], QStringLiteral("smith2024labordkj"));
    }

    void textAfterANulIsKeptFromTheStore()
    {
        qmtest::FakeServices services;
        Row r;
        r.id = "1700000000000";
        // The NUL is in the stored row itself. The CSV must turn it into a space and keep the text
        // that follows it.
        r.title = QStringLiteral("Half") + QChar(0) + QStringLiteral("and the rest");
        r.abstract = QStringLiteral("First") + QChar(0) + QStringLiteral("second");
        // isRead 2 with tier "TF" makes a favourite; see everyFavouriteOnceFromTheStore.
        r.isRead = 2;
        r.tier = QStringLiteral("TF");
        qmtest::insertRows({r});
        const qm::ExportedFile file =
            awaitTask(qm::exportReferences({qm::ExportSelection::Favorites}, qm::ReferenceFormat::Csv));
        QCOMPARE(file.paperCount, 1);
        const auto csv = readCsv(QString::fromUtf8(file.bytes));
        // One header row plus the single favourite.
        QCOMPARE(csv.size(), 2);
        QCOMPARE(csv[1][1], QStringLiteral("Half and the rest"));
        QCOMPARE(csv[1][9], QStringLiteral("First second"));
    }

    void risReadsBackEveryCharacter()
    {
        const QList<Paper> papers = trickyPapers();
        const QString text = qm::formatRis(papers);
        QVERIFY(text.startsWith("TY  - JOUR\r\n"));
        const auto records = readRis(text);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].value("TY"), "JOUR");
        // QMultiMap::values returns the most recently inserted value first, so the AU lines,
        // written in author order, read back reversed.
        QCOMPARE(records[0].values("AU"), (QList<QString>{"Groß, Jürgen", "O'Brien, Zoë", "Ñúñez, José"}));
        QCOMPARE(records[0].value("TI"), papers[0].title);
        QCOMPARE(records[0].value("AB"), oneLine(papers[0].abstract));
        QCOMPARE(records[0].value("T2"), QStringLiteral("Journal of Political Economy"));
        QCOMPARE(records[0].value("PY"), "2024");
        // DA comes from fdate "2024-03-15T00:00:00.000" and is written as "2024/03/15".
        QCOMPARE(records[0].value("DA"), "2024/03/15");
        QCOMPARE(records[0].value("DO"), "10.1086/725172");
        QCOMPARE(records[1].value("AU"), "Smith, Adam");
        QCOMPARE(records[1].value("AB"), oneLine(papers[1].abstract));
    }

    void csvReadsBackEveryCharacter()
    {
        const QList<Paper> papers = trickyPapers();
        const QList<QStringList> rows = readCsv(qm::formatCsv(papers));
        // A header row plus one row per paper.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], (QStringList{"Key", "Title", "Authors", "Journal", "Feed", "Date", "Year", "DOI", "URL",
                                       "Abstract"}));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(rows[i + 1].size(), rows[0].size());
            QCOMPARE(rows[i + 1][1], papers[i].title);
            QCOMPARE(rows[i + 1][2], papers[i].author);
            QCOMPARE(rows[i + 1][4], papers[i].journal);
            QCOMPARE(rows[i + 1][8], papers[i].link);
        }
        // Line breaks survive inside the quoted field; a bell does not.
        QCOMPARE(rows[1][9], papers[0].abstract);
        // In paper b only BEL is replaced. Tab and a lone CR survive inside the quoted CSV field.
        QCOMPARE(rows[2][9], QString(papers[1].abstract).replace(QChar(0x07), QLatin1Char(' ')));
    }

    void csvCellsThatSpreadsheetsWouldRun_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cell"); // as read back from the file
        // Cells that start with =, +, -, @, tab or CR get a leading apostrophe, unless they are a
        // plain signed number. A leading space or a sign later in the text is left alone.
        QTest::newRow("formula") << "=HYPERLINK(\"http://127.0.0.1/x\",\"click\")" << "'=HYPERLINK(\"http://127.0.0.1/x\",\"click\")";
        QTest::newRow("plus") << "+1+cmd|' /C calc'!A0" << "'+1+cmd|' /C calc'!A0";
        QTest::newRow("minus") << "-2+3 Equals One" << "'-2+3 Equals One";
        QTest::newRow("at") << "@SUM(A1:A9)" << "'@SUM(A1:A9)";
        QTest::newRow("tab") << "\t=1+1" << "'\t=1+1";
        QTest::newRow("carriage return") << "\r=1+1" << "'\r=1+1";
        QTest::newRow("negative number stays") << "-0.5" << "-0.5";
        QTest::newRow("signed number with exponent stays") << "+3e-2" << "+3e-2";
        QTest::newRow("sign alone") << "-" << "'-";
        QTest::newRow("formula sign inside") << "Growth = Capital + Labor" << "Growth = Capital + Labor";
        QTest::newRow("leading space") << " =1+1" << " =1+1";
    }
    void csvCellsThatSpreadsheetsWouldRun()
    {
        QFETCH(QString, title);
        QFETCH(QString, cell);
        // The same rule for every column: the author and abstract cells too.
        const Paper p = paper("1", title, title, "2024", std::nullopt);
        Paper withAbstract = p;
        withAbstract.abstract = title;
        const QList<QStringList> rows = readCsv(qm::formatCsv({withAbstract}));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].size(), rows[0].size());
        QCOMPARE(rows[1][1], cell);
        QCOMPARE(rows[1][2], cell);
        QCOMPARE(rows[1][9], cell);
        // The other formats keep the text as it is.
        QVERIFY(!qm::formatRis({withAbstract}).contains(QStringLiteral("TI  - '")));
    }

    void everyFavouriteOnceFromTheStore_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("bibtex") << "bibtex";
        QTest::newRow("ris") << "ris";
        QTest::newRow("csv") << "csv";
    }
    void everyFavouriteOnceFromTheStore()
    {
        QFETCH(QString, format);
        qmtest::FakeServices services;
        QList<Row> rows;
        // Rows with i % 3 == 0 (0, 3, …, 27) are isRead 2 with tier TF, which makes 10 favourites.
        // The others are read or unread T5 rows.
        for (int i = 0; i < 30; ++i) {
            Row r;
            r.id = QString::number(1700000000000 + i);
            // Same author, year and first word for all: the keys must still differ.
            r.title = QStringLiteral("Growth, part %1 & co").arg(i);
            r.isRead = i % 3 == 0 ? 2 : i % 3 == 1 ? 1 : 0;
            r.tier = i % 3 == 0 ? QStringLiteral("TF") : QStringLiteral("T5");
            rows << r;
        }
        // A read-state 2 paper outside the favourites tier is no favourite.
        Row odd;
        odd.id = "1800000000000";
        odd.title = "Not a favourite";
        odd.isRead = 2;
        rows << odd;
        qmtest::insertRows(rows);

        const auto f = qm::referenceFormatFromName(format);
        QVERIFY(f);
        const qm::ExportedFile file = awaitTask(qm::exportReferences({qm::ExportSelection::Favorites}, *f));
        // There are exactly ten favourites, and odd is not counted among them.
        QCOMPARE(file.paperCount, 10);
        const QString text = QString::fromUtf8(file.bytes);
        QStringList titles;
        QStringList keys;
        // RIS has no key, so keys stays empty and the uniqueness check holds trivially for it.
        if (format == "bibtex") {
            for (const BibEntry &e : readBibTeX(text)) {
                titles << unescapeLatex(e.fields["title"]);
                keys << e.key;
            }
        } else if (format == "ris") {
            for (const auto &r : readRis(text))
                titles << r.value("TI");
        } else {
            const auto csv = readCsv(text);
            for (int i = 1; i < csv.size(); ++i) {
                titles << csv[i][1];
                keys << csv[i][0];
            }
        }
        QStringList expected;
        for (const Row &r : rows)
            if (r.isRead == 2 && r.tier == QStringLiteral("TF"))
                expected << r.title;
        // The favourites are expected in id order, which is the insertion order here.
        QCOMPARE(titles, expected);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    }

    void searchResultsFollowTheQueryLanguage()
    {
        qmtest::FakeServices services;
        QList<Row> rows;
        const QStringList titles = {"Trade and Wages", "Monetary Policy", "Trade Policy", "Banking Panics"};
        for (int i = 0; i < titles.size(); ++i) {
            Row r;
            r.id = QString::number(100 + i);
            r.title = titles[i];
            // Only "Trade Policy" (i == 2) is read, so unreadOnly removes it.
            r.isRead = i == 2 ? 1 : 0;
            rows << r;
        }
        qmtest::insertRows(rows);
        auto exportTitles = [](const QString &query, bool unreadOnly) {
            qm::ExportRequest request{qm::ExportSelection::Search, query, unreadOnly};
            const auto file = awaitTask(qm::exportReferences(request, qm::ReferenceFormat::Csv));
            QStringList out;
            const auto csv = readCsv(QString::fromUtf8(file.bytes));
            for (int i = 1; i < csv.size(); ++i)
                out << csv[i][1];
            return out;
        };
        // "Trade and Wages" lacks "policy" and "Monetary Policy" lacks "trade", so only the title
        // matching both terms and the one matching "panics" are exported.
        QCOMPARE(exportTitles("trade & policy || panics", false), (QStringList{"Trade Policy", "Banking Panics"}));
        QCOMPARE(exportTitles("trade & policy || panics", true), QStringList{"Banking Panics"});
    }

    void screenExportWritesTheFileAndSaysSo()
    {
        qmtest::FakeServices services;
        Row fav;
        fav.id = "1";
        fav.title = "Kept, \"quoted\"";
        fav.isRead = 2;
        fav.tier = "TF";
        qmtest::insertRows({fav});
        QTemporaryDir dir;
        qm::ReferenceExporter exporter;
        // The suggested name is built from the selection, today's date and the extension.
        QCOMPARE(exporter.suggestedFileName("favorites", "ris"),
                 "quillmere-favorites-" + QDate::currentDate().toString("yyyy-MM-dd") + ".ris");
        QSignalSpy finished(&exporter, &qm::ReferenceExporter::finished);
        exporter.exportTo("favorites", "csv", QUrl::fromLocalFile(dir.filePath("f.csv")));
        // The export runs asynchronously: busy is true right after the call, and the result
        // arrives through finished(bool).
        QVERIFY(exporter.busy());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(qm::Notifier::instance()->lastMessage(), "Exported 1 paper to " + dir.filePath("f.csv"));
        QFile file(dir.filePath("f.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto rows = readCsv(QString::fromUtf8(file.readAll()));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1][1], fav.title);

        // A file that cannot be made: reported, nothing claimed.
        exporter.exportTo("favorites", "csv", QUrl::fromLocalFile(dir.filePath("f.csv/inside.csv")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QCOMPARE(qm::Notifier::instance()->lastMessage(), "Could not save the file");
    }

    // ---- The command line of the real program ----

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart"); // or the start of the file given by --output
        QTest::addColumn<QString>("stderrPattern");
        QTest::newRow("bibtex to stdout") << QStringList{"--export", "favorites", "--format", "bibtex"} << 0 << "@article{" << "";
        QTest::newRow("ris with = forms") << QStringList{"--export=read", "--format=RIS"} << 0 << "TY  - JOUR" << "";
        // @DIR@ is replaced with the temporary home before the program starts. Usage errors exit
        // with 2 and write errors with 1.
        QTest::newRow("csv to a file") << QStringList{"--export", "unread", "--format", "csv", "--output", "@DIR@/out.csv"} << 0 << "Key,Title" << "";
        QTest::newRow("unknown option") << QStringList{"--export", "favorites", "--format", "csv", "--verbose"} << 2 << "" << "^quillmere: unknown option: --verbose \\(see quillmere --help\\)\n$";
        QTest::newRow("unknown export") << QStringList{"--export", "everything", "--format", "csv"} << 2 << "" << "^quillmere: unknown export: everything.*\n$";
        QTest::newRow("unknown format") << QStringList{"--export", "read", "--format", "endnote"} << 2 << "" << "^quillmere: unknown format: endnote.*\n$";
        QTest::newRow("missing format") << QStringList{"--export", "read"} << 2 << "" << "^quillmere: missing --format.*\n$";
        QTest::newRow("missing value") << QStringList{"--format", "csv", "--export"} << 2 << "" << "^quillmere: missing value for --export\n$";
        QTest::newRow("unwritable file") << QStringList{"--export", "read", "--format", "csv", "--output", "@DIR@/plainfile/out.csv"} << 1 << "" << "^quillmere: cannot write .*plainfile/out.csv: .*\n$";
        QTest::newRow("folder as file") << QStringList{"--export", "read", "--format", "csv", "--output", "@DIR@"} << 1 << "" << "^quillmere: cannot write .*: is a folder\n$";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrPattern);

        QTemporaryDir home;
        {
            qmtest::FakeServices services;
            services.locations.path = home.filePath("data/quillmere");
            Row fav;
            fav.id = "1";
            fav.title = "A favourite & more";
            fav.isRead = 2;
            fav.tier = "TF";
            Row read;
            read.id = "2";
            read.title = "A read paper";
            read.isRead = 1;
            Row unread;
            unread.id = "3";
            unread.title = "An unread paper";
            qmtest::insertRows({fav, read, unread});
        } // closes the connection: the file is complete on disk
        // An empty file where a folder would have to be, so the "unwritable file" row cannot
        // create its output.
        QFile plain(home.filePath("plainfile"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        for (QString &a : arguments)
            a.replace("@DIR@", home.path());

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program's data and config locations point into the temporary home, where the store
        // written above lives.
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "none-such"); // a window would fail to start
        proc.setProcessEnvironment(env);
        proc.start(qEnvironmentVariable("QUILLMERE_BIN"), arguments);
        QVERIFY(proc.waitForFinished(60000));
        const QString out = QString::fromUtf8(proc.readAllStandardOutput());
        const QString err = QString::fromUtf8(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QVERIFY2(proc.exitCode() == exitCode, qPrintable(err));
        if (exitCode == 0) {
            QCOMPARE(err, QString());
            // With --output, stdout must stay empty and the text is read from the file instead.
            const int output = arguments.indexOf("--output");
            QString text = out;
            if (output >= 0) {
                QCOMPARE(out, QString());
                QFile file(arguments[output + 1]);
                QVERIFY(file.open(QIODevice::ReadOnly));
                text = QString::fromUtf8(file.readAll());
            }
            QVERIFY2(text.startsWith(stdoutStart), qPrintable(text));
            // Exactly the one paper of the selection.
            const QString expected = arguments.contains("favorites") ? "A favourite"
                                     : arguments.contains("unread")  ? "An unread paper"
                                                                     : "A read paper";
            // Each title must appear exactly once in its own selection and not at all elsewhere;
            // the count is by substring.
            for (const QString title : {"A favourite", "An unread paper", "A read paper"})
                QCOMPARE(text.count(title), title == expected ? 1 : 0);
        } else {
            QCOMPARE(out, QString());
            QVERIFY2(QRegularExpression(stderrPattern).match(err).hasMatch(), qPrintable(err));
        }
    }

    // A database written by a newer version of the program: the export says so in one
    // line naming the file, exits with 1 and leaves the file byte for byte as it was.
    void commandLineLeavesANewerFileAlone()
    {
        QTemporaryDir home;
        const QString dir = home.filePath("data/quillmere");
        QVERIFY(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath("papers_database.db");
        {
            // A store whose schema version, 99, is higher than any the program knows.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(qm::schema::kCreateTable);
            db.exec("INSERT INTO papers(id, title, isRead, tier) VALUES ('1', 'From the future', 2, 'TF')");
            db.exec("PRAGMA user_version = 99");
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are kept so the file can be checked unchanged afterwards.
        const QByteArray before = file.readAll();
        file.close();

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "none-such");
        proc.setProcessEnvironment(env);
        proc.start(qEnvironmentVariable("QUILLMERE_BIN"), {"--export", "favorites", "--format", "bibtex"});
        QVERIFY(proc.waitForFinished(60000));
        const QString err = QString::fromUtf8(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(proc.readAllStandardOutput()), QString());
        // Exactly one line on stderr, which names the file.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains(path) && err.contains("newer version"), qPrintable(err));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // Neither a WAL file nor a rollback journal may be left beside the database.
        QVERIFY(!QFile::exists(path + "-wal"));
        QVERIFY(!QFile::exists(path + "-journal"));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, so the tests run without a GUI platform.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
