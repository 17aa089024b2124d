/*
 * Turns a list of papers into BibTeX, RIS or CSV text, and maps format names to file suffixes.
 * Each formatter walks the papers in order and appends one entry per paper. BibTeX and CSV first
 * compute citation keys for the whole list with citationKeys, so the i-th key belongs to the i-th
 * paper. The helpers in reference are shared by all three formats: they clean outside text, split
 * and invert author names, find the year and a DOI, and escape text for LaTeX or CSV. The only
 * shared state is function-local statics (regular expressions and the stop-word set), built once
 * on first use.
 */
#include "export/reference_formats.h"
#include "store/journal_catalogue.h"
#include "feed_table.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace qm {

std::optional<ReferenceFormat> referenceFormatFromName(const QString &name)
{
    // Surrounding spaces and case are ignored, so " BibTeX " gives BibTeX; any other name, the
    // empty one included, gives nullopt.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("bibtex"))
        return ReferenceFormat::BibTeX;
    if (n == QLatin1String("ris"))
        return ReferenceFormat::Ris;
    if (n == QLatin1String("csv"))
        return ReferenceFormat::Csv;
    return std::nullopt;
}

QString referenceFormatSuffix(ReferenceFormat format)
{
    switch (format) {
    case ReferenceFormat::BibTeX: return QStringLiteral("bib");
    case ReferenceFormat::Ris: return QStringLiteral("ris");
    case ReferenceFormat::Csv: return QStringLiteral("csv");
    }
    // Reached only for a value outside the three enumerators; the caller then gets an empty
    // suffix.
    return {};
}

namespace reference {

namespace {

// Control characters of outside text become spaces; line breaks and tabs survive
// only where keepLines is set (CSV fields may hold them).
QString cleanText(const QString &text, bool keepLines)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The control set is C0 (below U+0020), DEL with the C1 block (U+007F to U+009F), and the
        // Unicode line and paragraph separators. Tabs and line breaks are in it too, so without
        // keepLines they become spaces like the rest.
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
        if (!control || (keepLines && (u == '\n' || u == '\r' || u == '\t')))
            out.append(c);
        else
            out.append(QLatin1Char(' '));
    }
    return out;
}

// One line: every run of white space (line breaks included) becomes one space.
QString oneLine(const QString &text)
{
    // simplified() also trims both ends, so "  a\n\tb " becomes "a b". Cleaning first turns every
    // control character into a space, which simplified() then folds with its neighbours.
    return cleanText(text, false).simplified();
}

// Lower-case ASCII letters and digits of a text, accents dropped.
QString asciiWord(const QString &text)
{
    QString out;
    // Compatibility decomposition splits an accented letter into its base letter and a combining
    // mark; the mark fails the a-z test and is dropped, so "Müller" gives "muller". The letters
    // handled below have no such decomposition and are spelled out by hand. Anything else,
    // punctuation and non-Latin scripts included, is left out, so the result may be empty.
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_KD);
    for (QChar c : decomposed) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out.append(c);
        else if (u == 0x00DF)
            out.append(QLatin1String("ss"));
        else if (u == 0x00E6)
            out.append(QLatin1String("ae"));
        else if (u == 0x0153)
            out.append(QLatin1String("oe"));
        else if (u == 0x00F8)
            out.append(QLatin1Char('o'));
        else if (u == 0x0142)
            out.append(QLatin1Char('l'));
        else if (u == 0x0111 || u == 0x00F0)
            out.append(QLatin1Char('d'));
        else if (u == 0x0131)
            out.append(QLatin1Char('i'));
        else if (u == 0x00FE)
            out.append(QLatin1String("th"));
    }
    return out;
}

const QSet<QString> &stopWords()
{
    // Entries are lower-case ASCII because baseKey compares them with asciiWord output.
    static const QSet<QString> words = {
        "a", "an", "the", "of", "on", "in", "and", "or", "for", "to", "with", "at", "by", "from", "is",
        "are", "be", "do", "does", "did", "how", "what", "why", "when", "where", "who", "which", "whether",
        "its", "it", "as", "via", "into", "than", "that", "this", "these", "those", "over", "under", "can",
        "not", "no", "our", "we", "us", "about", "after", "before", "between", "more", "most", "less",
        "much", "some", "all", "any", "there", "their", "new", "should", "does", "did", "has", "have",
    };
    return words;
}

// The journal's full name: from the feed table of the paper source, else from the
// catalogue, else the feed name itself.
QString journalName(const QString &feed)
{
    // A feed-table entry with an empty journal falls through to the catalogue lookup.
    if (const auto entry = papersource::FeedTable::builtIn().find(feed); entry && !entry->journal.isEmpty())
        return entry->journal;
    return journalFullName(feed);
}

// doi and url are read verbatim: braces would end or unbalance the value and a
// backslash would start a command in some readers, so all three are percent-encoded
// (as they would be in an address anyway).
QString verbatimValue(QString text)
{
    // Example: "10.1000/a{b}" becomes "10.1000/a%7Bb%7D". Only these three characters change.
    return text.replace(QLatin1Char('\\'), QLatin1String("%5C"))
        .replace(QLatin1Char('{'), QLatin1String("%7B"))
        .replace(QLatin1Char('}'), QLatin1String("%7D"));
}

// The suffix of the n-th repeated key: a, b, ..., z, aa, ab, ...
QString keySuffix(int n)
{
    QString suffix;
    // Bijective base-26 counting: the last letter is k % 26, then k / 26 - 1 carries into the
    // letter before it. n = 0 gives "a", 25 gives "z", 26 gives "aa" (26 % 26 = 0, then 26 / 26 -
    // 1 = 0), and 27 gives "ab".
    for (int k = n;; k = k / 26 - 1) {
        suffix.prepend(QChar(u'a' + k % 26));
        if (k < 26)
            break;
    }
    return suffix;
}

// Comparing lengths first puts "20" after "3", which a plain string comparison would not do; ids
// of equal length compare digit by digit, which for decimals is numeric order.
bool idLess(const QString &a, const QString &b)
{
    // Ids are decimal millisecond times; a longer one is a later one.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace

QStringList splitAuthors(const QString &authors)
{
    // Flattening to one line first lets a line break in the author text act as white space around
    // the separators.
    const QString text = oneLine(authors);
    if (text.isEmpty())
        return {};
    // Separators are a semicolon, an ampersand, or the word "and" in any case. "and" needs white
    // space on both sides, so "Anderson" stays whole. Commas are left for the test below.
    static const QRegularExpression listSeparator(QStringLiteral("\\s*;\\s*|\\s+and\\s+|\\s*&\\s*"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString &part : text.split(listSeparator, Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // "A. Smith, B. Jones" is a list; "Smith, Adam" (a piece of one word) is one
        // name written family name first.
        const bool list = pieces.size() > 1 && std::all_of(pieces.begin(), pieces.end(), [](const QString &p) {
                              return p.trimmed().contains(QLatin1Char(' '));
                          });
        if (list) {
            for (const QString &p : pieces)
                names << p.trimmed();
        } else {
            names << part.trimmed();
        }
    }
    names.removeAll(QString());
    return names;
}

QString familyName(const QString &name)
{
    const QString n = name.trimmed();
    // A comma means family name first, so the text before it is the family name; without a comma
    // the last word is, so "Adam de Smith" gives "Smith". Empty or all-space input gives an empty
    // string.
    const int comma = n.indexOf(QLatin1Char(','));
    if (comma >= 0)
        return n.left(comma).trimmed();
    const QStringList words = n.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.last();
}

QString invertedName(const QString &name)
{
    const QString n = name.trimmed();
    // A name already holding a comma is passed through as it is, and so is a single word.
    if (n.contains(QLatin1Char(',')))
        return n;
    QStringList words = n.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return n;
    // Only the last word moves to the front: "Adam de Smith" becomes "Smith, Adam de".
    const QString family = words.takeLast();
    return family + QStringLiteral(", ") + words.join(QLatin1Char(' '));
}

QString year(const Paper &paper)
{
    // The parsed date wins when it starts with four digits and a hyphen ("2021-05-03" gives
    // "2021"). Otherwise the first standalone number from 1600 to 2999 in the free date text is
    // used: "Spring 1998, vol. 12" gives "1998", while "12345" gives nothing.
    static const QRegularExpression isoYear(QStringLiteral("^(\\d{4})-"));
    if (paper.fdate) {
        const auto m = isoYear.match(*paper.fdate);
        if (m.hasMatch())
            return m.captured(1);
    }
    static const QRegularExpression anyYear(QStringLiteral("(?<!\\d)(1[6-9]\\d\\d|2\\d\\d\\d)(?!\\d)"));
    const auto m = anyYear.match(paper.date);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString doiFromLink(const QString &link)
{
    // StrictMode rejects a malformed link. Only http and https links to the three doi.org hosts
    // count, with the host in any case.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    const QString host = url.host().toLower();
    if (host != QLatin1String("doi.org") && host != QLatin1String("dx.doi.org")
        && host != QLatin1String("www.doi.org"))
        return {};
    const QString path = url.path(QUrl::FullyDecoded).mid(1);
    static const QRegularExpression doi(QStringLiteral("^10\\.\\d{4,9}/\\S+$"));
    return doi.match(path).hasMatch() ? path : QString();
}

QString baseKey(const Paper &paper)
{
    // Example: author "Smith, Adam", fdate "2020-01-15" and title "The Cost of Growth" give
    // "smith" + "2020" + "cost" ("the" is a stop word) = "smith2020cost". No author, or a family
    // name that folds to nothing, gives "anon"; a missing year or significant word just leaves
    // that part out.
    const QStringList names = splitAuthors(paper.author);
    QString family = names.isEmpty() ? QString() : asciiWord(familyName(names.first()));
    if (family.isEmpty())
        family = QStringLiteral("anon");
    QString word;
    // Splitting on runs of non-word characters with Unicode properties keeps accented words whole,
    // so asciiWord can fold them.
    static const QRegularExpression wordSplit(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &w : paper.title.split(wordSplit, Qt::SkipEmptyParts)) {
        const QString folded = asciiWord(w);
        if (folded.isEmpty() || stopWords().contains(folded))
            continue;
        word = folded;
        break;
    }
    return family + year(paper) + word;
}

QStringList citationKeys(const QList<Paper> &papers)
{
    QStringList bases;
    QStringList ids;
    bases.reserve(papers.size());
    ids.reserve(papers.size());
    for (const Paper &p : papers) {
        bases << baseKey(p);
        ids << p.id;
    }
    return citationKeys(bases, ids);
}

QStringList citationKeys(const QStringList &bases, const QStringList &ids)
{
    Q_ASSERT(bases.size() == ids.size());
    QList<int> order(bases.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices keeps the keys aligned with the input order. Within one base the paper with
    // the smallest id comes first and keeps the bare key, which makes the keys independent of list
    // order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (bases[a] != bases[b])
            return bases[a] < bases[b];
        return idLess(ids[a], ids[b]);
    });
    // Bare keys first, so that a paper keeps its bare key whatever its neighbours are.
    QSet<QString> used(bases.cbegin(), bases.cend());
    QStringList keys(bases.size());
    QString previous;
    int next = 0; // the next suffix to try for the current base: each is tried once
    for (int i : order) {
        // Bases from baseKey are never empty (it falls back to "anon"), so the empty initial
        // previous makes the first index take its bare key.
        if (bases[i] != previous) {
            keys[i] = bases[i];
            previous = bases[i];
            next = 0;
            continue;
        }
        // Candidates already in used are skipped, whether they are another paper's bare key or a
        // suffix given earlier. If "smith2020costa" is itself a base, the second "smith2020cost"
        // paper gets "smith2020costb".
        for (;;) {
            const QString candidate = bases[i] + keySuffix(next++);
            if (!used.contains(candidate)) {
                used.insert(candidate);
                keys[i] = candidate;
                break;
            }
        }
    }
    return keys;
}

QString escapeLatex(const QString &text)
{
    // Example: "R&D_{x}" becomes "R\&D\_{\textbraceleft}x{\textbraceright}".
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("\\&"); break;
        case '%': out += QLatin1String("\\%"); break;
        case '$': out += QLatin1String("\\$"); break;
        case '#': out += QLatin1String("\\#"); break;
        case '_': out += QLatin1String("\\_"); break;
        // BibTeX counts braces whatever stands before them, so "\\{" would leave the
        // field unbalanced; a braced command keeps every field balanced.
        case '{': out += QLatin1String("{\\textbraceleft}"); break;
        case '}': out += QLatin1String("{\\textbraceright}"); break;
        // The empty group ends the command name, so "~a" does not run on into a command named
        // "textasciitildea".
        case '~': out += QLatin1String("\\textasciitilde{}"); break;
        case '^': out += QLatin1String("\\textasciicircum{}"); break;
        case '\\': out += QLatin1String("\\textbackslash{}"); break;
        default: out += c;
        }
    }
    return out;
}

bool startsLikeFormula(const QString &text)
{
    // Only a first character of = + - @, tab or CR makes a candidate; the number test then clears
    // signed values. "=SUM(A1)", "@cmd" and a lone "-" count, while "-0.5", "+3" and "-1e-3" do
    // not.
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': break;
    default: return false;
    }
    // A signed number ("-0.5", "+3", "-1e-3") is a value to a spreadsheet, not a
    // formula: it stays as it is.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    return !number.match(text).hasMatch();
}

QString csvField(const QString &text)
{
    // keepLines is set because a quoted CSV field may hold line breaks; other control characters
    // still become spaces.
    QString clean = cleanText(text, true);
    // Spreadsheet programs run a cell that starts with = + - @ (or a tab or CR) as a
    // formula; the quote in front makes them show it as text.
    if (startsLikeFormula(clean))
        clean.prepend(QLatin1Char('\''));
    // Example: the text He said "hi", ok becomes "He said ""hi"", ok" with outer quotes added.
    // This check runs after the ' prefix, which never needs quoting on its own.
    static const QRegularExpression needsQuotes(QStringLiteral("[\",\r\n]"));
    if (!clean.contains(needsQuotes))
        return clean;
    QString quoted = clean;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace reference

using namespace reference;

QString bibTeXEntry(const Paper &p, const QString &key)
{
    QString out;
    // An empty value leaves the field out rather than writing empty braces.
    auto field = [&out](const char *name, const QString &value) {
        if (value.isEmpty())
            return;
        out += QStringLiteral("  %1 = {%2},\n").arg(QLatin1String(name), value);
    };
    QStringList authors;
    // Each name is inverted before escaping, so the comma BibTeX uses to find the family name
    // stays literal.
    for (const QString &name : splitAuthors(p.author))
        authors << escapeLatex(invertedName(name));
    out += QStringLiteral("@article{") + key + QStringLiteral(",\n");
    field("author", authors.join(QStringLiteral(" and ")));
    field("title", escapeLatex(oneLine(p.title)));
    field("journal", escapeLatex(oneLine(journalName(p.journal))));
    field("year", year(p));
    // doi and url are read verbatim by BibTeX styles and reference managers: no
    // LaTeX escapes, only braces and backslashes percent-encoded.
    field("doi", verbatimValue(doiFromLink(p.link)));
    // doi is empty, and so left out, unless the link is a doi.org address; url is the link
    // flattened to one line.
    field("url", verbatimValue(oneLine(p.link)));
    field("abstract", escapeLatex(oneLine(p.abstract)));
    out += QStringLiteral("}\n\n");
    return out;
}

QString risEntry(const Paper &p)
{
    QString out;
    auto tag = [&out](const char *name, const QString &value) {
        // RIS reads one tag per line, so every value is flattened first; an empty value writes no
        // line.
        const QString v = oneLine(value);
        if (!v.isEmpty())
            out += QLatin1String(name) + QLatin1String("  - ") + v + QLatin1String("\r\n");
    };
    // Every entry begins with TY and ends with ER, and every line ends in CRLF.
    out += QLatin1String("TY  - JOUR\r\n");
    for (const QString &name : splitAuthors(p.author))
        tag("AU", invertedName(name));
    tag("TI", p.title);
    tag("T2", journalName(p.journal));
    const QString y = year(p);
    tag("PY", y);
    // DA is written only when the parsed date has a full YYYY-MM-DD part that begins with the year
    // PY holds: "2021-05-03T10:00" gives "2021/05/03".
    if (p.fdate && p.fdate->size() >= 10 && p.fdate->startsWith(y))
        tag("DA", p.fdate->left(10).replace(QLatin1Char('-'), QLatin1Char('/')));
    tag("AB", p.abstract);
    tag("DO", doiFromLink(p.link));
    tag("UR", p.link);
    out += QLatin1String("ER  - \r\n\r\n");
    return out;
}

QString csvHeader()
{
    // Ten columns, in the order csvRow writes them.
    return QStringLiteral("Key,Title,Authors,Journal,Feed,Date,Year,DOI,URL,Abstract\r\n");
}

QString csvRow(const Paper &p, const QString &key)
{
    // Journal is the full name from journalName and Feed is the raw feed name; Authors is the
    // source text, unsplit.
    const QStringList row = {key,       p.title, p.author, journalName(p.journal), p.journal,
                             p.date,    year(p), doiFromLink(p.link), p.link, p.abstract};
    QStringList fields;
    for (const QString &f : row)
        fields << csvField(f);
    return fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

QString formatBibTeX(const QList<Paper> &papers)
{
    // Keys are computed for the whole list first, so a repeated base gets its suffix by id, not by
    // position.
    const QStringList keys = citationKeys(papers);
    QString out;
    for (int i = 0; i < papers.size(); ++i)
        out += bibTeXEntry(papers[i], keys[i]);
    return out;
}

QString formatRis(const QList<Paper> &papers)
{
    // RIS has no citation keys, so each entry depends only on its own paper.
    QString out;
    for (const Paper &p : papers)
        out += risEntry(p);
    return out;
}

QString formatCsv(const QList<Paper> &papers)
{
    const QStringList keys = citationKeys(papers);
    // An empty list gives the header line alone.
    QString out = csvHeader();
    for (int i = 0; i < papers.size(); ++i)
        out += csvRow(papers[i], keys[i]);
    return out;
}

QString formatReferences(const QList<Paper> &papers, ReferenceFormat format)
{
    switch (format) {
    case ReferenceFormat::BibTeX: return formatBibTeX(papers);
    case ReferenceFormat::Ris: return formatRis(papers);
    case ReferenceFormat::Csv: return formatCsv(papers);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

} // namespace qm
