/*
 * Turns a works listing (a "message" object with an "items" array) into the JSON paper records of
 * a feed. A body first passes through repairJsonText, which replaces ill-formed UTF-8, lone
 * surrogate escapes and raw control characters so that one bad character does not fail the parse.
 * mapWorksPage then reads each item, skips non-articles, notices and works that name another
 * journal, and flattens title, authors, date, abstract and DOI link into plain text. markupToText
 * strips tags and entities and repeats while the result still holds escaped markup. papersArray
 * joins pages and keeps only the first record for each lower-cased DOI.
 */
#include "crossref_mapping.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <set>

namespace papersource {

namespace {
using json = nlohmann::json;

// The named entities decodeEntity knows, each with its code point; any other name leaves the '&'
// as text. Lookups are case-sensitive, so "Aacute" and "aacute" are separate keys.
const QHash<QString, char32_t> &namedEntities()
{
    static const QHash<QString, char32_t> table = {
        {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", 0xA0},
        {"ndash", 0x2013}, {"mdash", 0x2014}, {"minus", 0x2212}, {"hyphen", 0x2010}, {"lsquo", 0x2018},
        {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},
        {"laquo", 0xAB}, {"raquo", 0xBB}, {"hellip", 0x2026}, {"bull", 0x2022}, {"middot", 0xB7},
        {"prime", 0x2032}, {"Prime", 0x2033}, {"times", 0xD7}, {"divide", 0xF7}, {"plusmn", 0xB1},
        {"deg", 0xB0}, {"le", 0x2264}, {"ge", 0x2265}, {"ne", 0x2260}, {"asymp", 0x2248}, {"infin", 0x221E},
        {"sum", 0x2211}, {"prod", 0x220F}, {"radic", 0x221A}, {"euro", 0x20AC}, {"pound", 0xA3},
        {"yen", 0xA5}, {"cent", 0xA2}, {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122}, {"sect", 0xA7},
        {"para", 0xB6}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"shy", 0xAD},
        {"zwj", 0x200D}, {"zwnj", 0x200C}, {"aacute", 0xE1}, {"Aacute", 0xC1}, {"eacute", 0xE9},
        {"Eacute", 0xC9}, {"iacute", 0xED}, {"Iacute", 0xCD}, {"oacute", 0xF3}, {"Oacute", 0xD3},
        {"uacute", 0xFA}, {"Uacute", 0xDA}, {"yacute", 0xFD}, {"agrave", 0xE0}, {"Agrave", 0xC0},
        {"egrave", 0xE8}, {"Egrave", 0xC8}, {"igrave", 0xEC}, {"ograve", 0xF2}, {"ugrave", 0xF9},
        {"acirc", 0xE2}, {"ecirc", 0xEA}, {"icirc", 0xEE}, {"ocirc", 0xF4}, {"ucirc", 0xFB},
        {"auml", 0xE4}, {"Auml", 0xC4}, {"euml", 0xEB}, {"iuml", 0xEF}, {"ouml", 0xF6}, {"Ouml", 0xD6},
        {"uuml", 0xFC}, {"Uuml", 0xDC}, {"yuml", 0xFF}, {"atilde", 0xE3}, {"otilde", 0xF5}, {"ntilde", 0xF1},
        {"Ntilde", 0xD1}, {"ccedil", 0xE7}, {"Ccedil", 0xC7}, {"szlig", 0xDF}, {"oslash", 0xF8},
        {"Oslash", 0xD8}, {"aring", 0xE5}, {"Aring", 0xC5}, {"aelig", 0xE6}, {"AElig", 0xC6},
        {"scaron", 0x161}, {"Scaron", 0x160}, {"zcaron", 0x17E}, {"Zcaron", 0x17D}, {"ccaron", 0x10D},
        {"Ccaron", 0x10C}, {"alpha", 0x3B1}, {"beta", 0x3B2}, {"gamma", 0x3B3}, {"Gamma", 0x393},
        {"delta", 0x3B4}, {"Delta", 0x394}, {"epsilon", 0x3B5}, {"theta", 0x3B8}, {"lambda", 0x3BB},
        {"mu", 0x3BC}, {"pi", 0x3C0}, {"rho", 0x3C1}, {"sigma", 0x3C3}, {"Sigma", 0x3A3}, {"tau", 0x3C4},
        {"phi", 0x3C6}, {"chi", 0x3C7}, {"psi", 0x3C8}, {"omega", 0x3C9}, {"Omega", 0x3A9},
    };
    return table;
}

bool isControl(char32_t c)
{
    // C0 controls, DEL and the C1 range. Tab, newline and the like are tested as blanks before
    // this test is applied.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool isBlank(char32_t c)
{
    // Every blank collapses into at most one space between visible characters.
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == 0xA0 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x3000;
}

// Elements that start a new paragraph of an abstract.
bool isBlockElement(const QString &name)
{
    // br and list items break a paragraph just as p does; title is handled separately in
    // markupParagraphs.
    static const QSet<QString> names = {"p", "sec", "title", "list", "list-item", "li", "div", "br",
                                        "disp-quote", "ul", "ol", "h1", "h2", "h3", "h4"};
    return names.contains(name);
}

// Elements whose content is not text of the work (formula annotations, scripts).
bool isSkippedElement(const QString &name)
{
    // The whole content of these elements is skipped up to the matching close tag.
    static const QSet<QString> names = {"annotation", "annotation-xml", "script", "style"};
    return names.contains(name);
}

// Collects text into paragraphs, collapsing blanks.
class TextBuilder {
public:
    void text(char32_t c)
    {
        // Soft hyphen, zero-width space and byte order mark vanish without separating the letters
        // around them.
        if (c == 0xAD || c == 0x200B || c == 0xFEFF)
            return; // invisible
        if (isBlank(c)) {
            // A blank only counts after some text: at a paragraph's start none is pending, and a
            // run of blanks leaves one. Example: "  a \n b" gives "a b".
            m_pendingBlank = !m_current.isEmpty();
            return;
        }
        // Controls, raw surrogates and values past U+10FFFF are dropped and leave any pending
        // blank as it was.
        if (isControl(c) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return;
        if (m_pendingBlank)
            m_current += QLatin1Char(' ');
        m_pendingBlank = false;
        // Code points above U+FFFF are stored as a surrogate pair in the UTF-16 string.
        if (QChar::requiresSurrogates(c)) {
            m_current += QChar(QChar::highSurrogate(c));
            m_current += QChar(QChar::lowSurrogate(c));
        } else {
            m_current += QChar(char16_t(c));
        }
    }
    void text(const QString &s)
    {
        for (const char32_t c : s.toUcs4())
            text(c);
    }
    void breakParagraph()
    {
        // Empty paragraphs are never kept, and a trailing pending blank is forgotten, so no
        // paragraph ends with a space.
        if (!m_current.isEmpty())
            m_paragraphs.append(m_current);
        m_current.clear();
        m_pendingBlank = false;
    }
    QStringList paragraphs()
    {
        // Closes the paragraph in progress first; a second call adds nothing, because m_current is
        // then empty.
        breakParagraph();
        return m_paragraphs;
    }

private:
    QStringList m_paragraphs;
    QString m_current;
    bool m_pendingBlank = false;
};

// Decodes the entity at s[pos] == '&'; advances pos past it. False when it is not
// an entity (the '&' is then text).
bool decodeEntity(const QString &s, qsizetype &pos, char32_t &out)
{
    // The longest entity known is 12 characters with its '&' and ';': look no
    // further, so that a run of '&' without ';' costs linear time.
    constexpr qsizetype kLongest = 12;
    qsizetype semi = -1;
    // The search for ';' stops after kLongest characters, so each '&' costs a bounded scan.
    for (qsizetype i = pos + 1; i < s.size() && i - pos <= kLongest; ++i) {
        if (s[i] == QLatin1Char(';')) {
            semi = i;
            break;
        }
    }
    // No ';' near enough: pos is left unchanged and the caller treats '&' as text.
    if (semi < 0)
        return false;
    const QString body = s.mid(pos + 1, semi - pos - 1);
    if (body.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        // "&#x41;" reads hex after "x" or "X", and "&#65;" reads decimal; both give 'A'. Digits
        // missing or invalid make toUInt fail.
        const uint value = (body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X')))
                               ? body.mid(2).toUInt(&ok, 16)
                               : body.mid(1).toUInt(&ok, 10);
        if (!ok)
            return false;
        // Zero, surrogates and values past the Unicode range become U+FFFD, so the character is
        // shown as unknown rather than lost.
        out = (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) ? 0xFFFD : value;
    } else {
        const auto it = namedEntities().constFind(body);
        if (it == namedEntities().constEnd())
            return false;
        out = *it;
    }
    // pos lands just after the ';'.
    pos = semi + 1;
    return true;
}

bool isNameStart(QChar c)
{
    // Only an ASCII letter may start an element name, so '<' before a digit or a blank stays text.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The end of the tag starting at s[pos] == '<' (index of '>'), honouring quoted
// attribute values; -1 when there is none.
qsizetype tagEnd(const QString &s, qsizetype pos)
{
    QChar quote;
    for (qsizetype i = pos + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        // Inside a quoted value '>' and '<' do not end the tag, so "<a title="x>y">" is one tag.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i;
        } else if (c == QLatin1Char('<')) {
            // A '<' outside quotes means the first '<' did not open a tag. Example: in "a < b
            // <i>c</i>" the first '<' stays text.
            return -1;
        }
    }
    return -1;
}

QString lowerAscii(const QString &s)
{
    // Only ASCII letters are lowered, independent of locale, which is all element names need.
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}
} // namespace

namespace {
// One pass: the paragraphs of the markup's text (one paragraph unless `paragraphs`).
QStringList markupParagraphs(const QString &markup, bool paragraphs)
{
    TextBuilder out;
    const QString &s = markup;
    qsizetype pos = 0;
    // While a title is open, text goes to titleText instead of the builder, so a heading that is
    // only "Abstract" can be dropped whole.
    bool inTitle = false;
    QString titleText;
    const auto put = [&](char32_t c) {
        if (inTitle) {
            if (QChar::requiresSurrogates(c)) {
                titleText += QChar(QChar::highSurrogate(c));
                titleText += QChar(QChar::lowSurrogate(c));
            } else {
                titleText += QChar(char16_t(c));
            }
        } else {
            out.text(c);
        }
    };
    while (pos < s.size()) {
        const QChar c = s[pos];
        if (c == QLatin1Char('<')) {
            if (QStringView(s).mid(pos, 4) == QLatin1String("<!--")) {
                // A comment is skipped up to its "-->"; an unclosed comment removes the rest of
                // the markup.
                const qsizetype end = s.indexOf(QLatin1String("-->"), pos + 4);
                pos = end < 0 ? s.size() : end + 3;
                continue;
            }
            if (QStringView(s).mid(pos, 9) == QLatin1String("<![CDATA[")) {
                // CDATA content is literal text with no tags or entities; when unclosed it runs to
                // the end.
                const qsizetype end = s.indexOf(QLatin1String("]]>"), pos + 9);
                const qsizetype stop = end < 0 ? s.size() : end;
                for (const char32_t u : s.mid(pos + 9, stop - pos - 9).toUcs4())
                    put(u);
                pos = end < 0 ? s.size() : end + 3;
                continue;
            }
            const bool closing = pos + 1 < s.size() && s[pos + 1] == QLatin1Char('/');
            const qsizetype nameStart = pos + (closing ? 2 : 1);
            // A tag needs a letter, '!' or '?' after "<" or "</", and a '>' found by tagEnd;
            // otherwise the '<' is put as text.
            const bool looksLikeTag = nameStart < s.size() &&
                                      (isNameStart(s[nameStart]) || s[nameStart] == QLatin1Char('!') ||
                                       s[nameStart] == QLatin1Char('?'));
            const qsizetype end = looksLikeTag ? tagEnd(s, pos) : -1;
            if (end < 0) {
                put(U'<');
                ++pos;
                continue;
            }
            qsizetype nameEnd = nameStart;
            while (nameEnd < end && !s[nameEnd].isSpace() && s[nameEnd] != QLatin1Char('/') &&
                   s[nameEnd] != QLatin1Char('>'))
                ++nameEnd;
            const QString qualified = s.mid(nameStart, nameEnd - nameStart);
            // The local name, lower-cased: "jats:P" and "p" both give "p".
            const QString name = lowerAscii(qualified.mid(qualified.lastIndexOf(QLatin1Char(':')) + 1));
            // A tag such as "<br/>" has '/' just before its '>'.
            const bool selfClosing = s[end - 1] == QLatin1Char('/');
            pos = end + 1;
            if (!closing && !selfClosing && isSkippedElement(name)) {
                // The skipped element ends at the next close tag with the same qualified name, in
                // any case; with no such close the rest of the markup is skipped.
                const qsizetype close = s.indexOf(QLatin1String("</") + qualified, pos, Qt::CaseInsensitive);
                const qsizetype closeEnd = close < 0 ? -1 : s.indexOf(QLatin1Char('>'), close);
                pos = closeEnd < 0 ? s.size() : closeEnd + 1;
                continue;
            }
            // Block tags only matter when paragraphs are asked for; otherwise every tag is removed
            // without adding a space.
            if (paragraphs && isBlockElement(name)) {
                if (name == QLatin1String("title")) {
                    // An opening title starts its own paragraph, and its text is held back until
                    // the close.
                    if (!closing && !selfClosing) {
                        out.breakParagraph();
                        inTitle = true;
                        titleText.clear();
                    } else if (closing && inTitle) {
                        inTitle = false;
                        // A heading that only says "Abstract" is not part of the text.
                        if (titleText.trimmed().compare(QLatin1String("abstract"), Qt::CaseInsensitive) != 0) {
                            out.text(titleText);
                        }
                        out.breakParagraph();
                    }
                } else {
                    out.breakParagraph();
                }
            }
            continue;
        }
        if (c == QLatin1Char('&')) {
            char32_t decoded = 0;
            // An '&' that decodes is put as its character; one that does not falls through and is
            // put as '&' itself.
            if (decodeEntity(s, pos, decoded)) {
                put(decoded);
                continue;
            }
        }
        // A valid pair is put as one code point; a lone surrogate goes to put raw, which keeps it
        // in a title and drops it in the builder.
        if (c.isHighSurrogate() && pos + 1 < s.size() && s[pos + 1].isLowSurrogate()) {
            put(QChar::surrogateToUcs4(c, s[pos + 1]));
            pos += 2;
            continue;
        }
        put(c.unicode());
        ++pos;
    }
    // A title still open at the end keeps its text, even when that text is "Abstract".
    if (inTitle)
        out.text(titleText);
    const QStringList parts = out.paragraphs();
    // With no breaks made there is at most one paragraph; join turns an empty list into an empty
    // string.
    if (!paragraphs)
        return {parts.join(QLatin1Char(' '))};
    return parts;
}

// Whether decoded text is itself markup: it closes an element that abstracts and
// titles use ("</em>", "</jats:p>"), or opens with a paragraph tag. A lone "<b>" or
// "a <b and c> d" in plain text does not count.
bool holdsMarkup(const QString &text)
{
    // Quick answer for text without '<'.
    if (!text.contains(QLatin1Char('<')))
        return false;
    // Matches either a close tag of a known element, with an optional namespace prefix, or a start
    // with a p tag whose attributes are all quoted.
    static const QRegularExpression markup(
        QStringLiteral("</(?:[A-Za-z][\\w.-]*:)?(?:p|em|i|b|u|strong|sub|sup|sc|italic|bold|underline|span|div|sec"
                       "|title|list|list-item|li|ul|ol|a|abstract|monospace|small|inline-formula|math|mi|mo|mn|h[1-6]"
                       "|disp-quote|named-content|styled-content)\\s*>"
                       "|^\\s*<(?:[A-Za-z][\\w.-]*:)?p(?:\\s+[A-Za-z_:][\\w:.-]*\\s*=\\s*(?:\"[^\"<>]*\"|'[^'<>]*'))*\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    return markup.match(text).hasMatch();
}
} // namespace

QString markupToText(const QString &markup, bool paragraphs)
{
    // Example: "<jats:p>&lt;i&gt;x&lt;/i&gt; y</jats:p>" first decodes to "<i>x</i> y", which
    // holds "</i>", so a second round gives "x y".
    QStringList parts = markupParagraphs(markup, paragraphs);
    // Markup escaped twice ("&lt;p&gt;" inside a JATS paragraph) decodes to markup:
    // its text is taken too, paragraph by paragraph. A few rounds at most.
    for (int round = 0; round < 3; ++round) {
        bool again = false;
        for (const QString &part : std::as_const(parts))
            again = again || holdsMarkup(part);
        if (!again)
            break;
        QStringList inner;
        for (const QString &part : std::as_const(parts))
            inner += markupParagraphs(part, paragraphs);
        // Without paragraphs each part yields one string, and the results are joined back into
        // one.
        if (!paragraphs)
            inner = QStringList{inner.join(QLatin1Char(' '))};
        parts = inner;
    }
    // Parts that emptied out during a round are removed.
    parts.removeAll(QString());
    if (!paragraphs)
        return parts.value(0);
    // A first paragraph that is just "Abstract" (from a p element, not a title) is dropped as
    // well.
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("abstract"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return parts.join(QLatin1String("\n\n"));
}

bool isNonPaperTitle(const QString &title)
{
    // Notices and front matter, recognised by how their titles begin.
    static const QRegularExpression notice(
        QStringLiteral("^(?:(?:corrigendum|corrigenda|erratum|errata|retraction|retracted|expression of concern)\\b"
                       "|correction(?:\\s+to\\b|\\s*:|\\s*$)"
                       "|(?:issue information|front matter|back matter|frontmatter|backmatter|editorial board"
                       "|masthead|table of contents|books? reviews?|review of books|books received"
                       "|index to volume|volume index|issue cover)\\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Words that papers may begin with: notices only as the whole title.
    static const QSet<QString> wholeTitles = {"contents", "cover", "index", "editorial", "announcement",
                                              "announcements", "reviewers", "list of referees"};
    const QString t = title.trimmed();
    // A blank title counts as no paper.
    if (t.isEmpty())
        return true;
    // The lower-cased title, with one trailing '.' or ':' removed, must equal an entry exactly:
    // "Editorial:" matches, "Editorial policies" does not.
    if (wholeTitles.contains(t.toLower().remove(QRegularExpression(QStringLiteral("[.:]$")))))
        return true;
    // "Erratum to ..." matches. "Correction to", "Correction:" and a bare "Correction" match too,
    // but "Correction of ..." does not.
    return notice.match(t).hasMatch();
}

QString dateText(const json &dateParts)
{
    static const char *const kShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const kLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    // Only the first entry of "date-parts", an array of [year, month, day] arrays, is read; any
    // other shape gives an empty text.
    if (!dateParts.is_array() || dateParts.empty() || !dateParts[0].is_array())
        return {};
    const json &parts = dateParts[0];
    const auto number = [&](size_t i) -> int {
        // A missing part, a non-numeric string or any other type gives -1.
        if (i >= parts.size())
            return -1;
        if (parts[i].is_number_unsigned()) {
            const auto v = parts[i].get<unsigned long long>();
            return v > 1000000 ? -1 : int(v); // beyond any date part: not a number of ours
        }
        if (parts[i].is_number_integer()) {
            const auto v = parts[i].get<long long>();
            return v > 1000000 || v < -1000000 ? -1 : int(v);
        }
        if (parts[i].is_string()) {
            bool ok = false;
            const int v = QString::fromStdString(parts[i].get<std::string>()).toInt(&ok);
            return ok ? v : -1;
        }
        return -1;
    };
    const int year = number(0), month = number(1), day = number(2);
    // A year without four digits gives no date at all.
    if (year < 1000 || year > 9999)
        return {};
    // Example: [[2021]] and [[2021, 13]] both give "2021".
    if (month < 1 || month > 12)
        return QString::number(year);
    // With no valid day the month is spelled out: [[2021, 2, 30]] and [[2021, 2]] give "February
    // 2021", while [[2021, 2, 3]] gives "03 Feb 2021".
    if (!QDate(year, month, day < 1 ? 1 : day).isValid() || day < 1 || day > 31)
        return QStringLiteral("%1 %2").arg(QLatin1String(kLong[month - 1])).arg(year);
    return QStringLiteral("%1 %2 %3")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kShort[month - 1]))
        .arg(year);
}

namespace {
QString firstString(const json &item, const char *key)
{
    // A string value, or the first string in an array value; empty otherwise.
    const auto it = item.find(key);
    if (it == item.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_array())
        for (const json &v : *it)
            if (v.is_string())
                return QString::fromStdString(v.get<std::string>());
    return {};
}

QString authorsText(const json &item)
{
    const auto it = item.find("author");
    if (it == item.end() || !it->is_array())
        return {};
    QStringList names;
    for (const json &a : *it) {
        if (!a.is_object())
            continue;
        const QString given = markupToText(firstString(a, "given"));
        const QString family = markupToText(firstString(a, "family"));
        // When given and family are both empty, "name" is used instead; a person with neither is
        // left out.
        QString name = (given + QLatin1Char(' ') + family).trimmed();
        if (name.isEmpty())
            name = markupToText(firstString(a, "name"));
        if (!name.isEmpty())
            names.append(name);
    }
    return names.join(QLatin1String(", "));
}

QString workDate(const json &item)
{
    // The first of these keys whose date yields text wins: online, then print, then issued.
    for (const char *key : {"published-online", "published-print", "issued"}) {
        const auto it = item.find(key);
        if (it != item.end() && it->is_object() && it->contains("date-parts")) {
            const QString text = dateText((*it)["date-parts"]);
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

QString doiLink(const QString &doi)
{
    // Characters a DOI may hold but a URL path may not are escaped; ordinary DOIs
    // pass unchanged.
    return QStringLiteral("https://doi.org/") +
           QString::fromLatin1(QUrl::toPercentEncoding(doi, "/:;()[]-._~!*'@,+=$"));
}
} // namespace

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at text[i] (the backslash); -1 when it is none.
int unicodeEscape(const QByteArray &text, qsizetype i)
{
    if (i + 5 >= text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return -1;
    int value = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(text[k]);
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

// The length of the well-formed UTF-8 sequence at text[i] (a byte >= 0x80), or 0 when
// it is ill-formed (a stray continuation byte, an overlong form, an encoded
// surrogate, beyond U+10FFFF, or cut short).
int utf8Length(const QByteArray &text, qsizetype i)
{
    // A read past the end gives 0, which fails every continuation test, so a cut-short sequence
    // yields 0.
    const auto byte = [&](qsizetype k) { return k < text.size() ? uchar(text[k]) : uchar(0); };
    const uchar b0 = byte(i);
    const auto cont = [&](qsizetype k, uchar lo = 0x80, uchar hi = 0xBF) {
        const uchar b = byte(k);
        return b >= lo && b <= hi;
    };
    // Lead bytes C0 and C1 would only give overlong two-byte forms, so two-byte sequences start at
    // C2.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After E0 the next byte must be at least A0 (lower would be overlong); after ED at most
        // 9F (higher would encode a surrogate).
        const uchar lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const uchar hi = b0 == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // After F0 the next byte must be at least 90 (lower would be overlong); after F4 at most
        // 8F (higher would pass U+10FFFF).
        const uchar lo = b0 == 0xF0 ? 0x90 : 0x80;
        const uchar hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    // A continuation byte as a lead, or F5 to FF.
    return 0;
}
} // namespace

QByteArray repairJsonText(const QByteArray &body)
{
    static const QByteArray replacement("\xEF\xBF\xBD");     // U+FFFD as UTF-8
    static const QByteArray replacementEscape("\\ufffd"); // the same as an escape
    QByteArray out;
    out.reserve(body.size());
    // inString follows whether the scan is inside a JSON string; only there are controls and
    // escapes rewritten, while the UTF-8 check applies everywhere.
    bool inString = false;
    qsizetype i = 0;
    while (i < body.size()) {
        const uchar c = uchar(body[i]);
        if (c >= 0x80) {
            const int length = utf8Length(body, i);
            // Each ill-formed byte alone becomes one U+FFFD, and the scan goes on at the next
            // byte.
            if (length == 0) {
                out += replacement;
                ++i;
            } else {
                out.append(body.constData() + i, length);
                i += length;
            }
            continue;
        }
        if (!inString) {
            if (c == '"')
                inString = true;
            out += char(c);
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            // A raw control character, which JSON allows only escaped.
            out += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
            ++i;
        } else if (c == '\\') {
            const int unit = unicodeEscape(body, i);
            // A high surrogate escape is kept only when a low one follows at once; the pair is
            // copied as its 12 characters.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = unicodeEscape(body, i + 6);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.append(body.constData() + i, 12); // a proper pair
                    i += 12;
                } else {
                    out += replacementEscape; // a high surrogate alone
                    i += 6;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out += replacementEscape; // a low surrogate alone
                i += 6;
            } else if (unit >= 0) {
                out.append(body.constData() + i, 6);
                i += 6;
            } else {
                // Any other escape: two characters ("\\\"" or "\\\\" keep the string open
                // or closed as they should).
                out.append(body.constData() + i, std::min<qsizetype>(2, body.size() - i));
                // When the backslash is the last byte, i passes the end by one and the loop stops.
                i += 2;
            }
        } else {
            out += char(c);
            ++i;
        }
    }
    return out;
}

namespace {
// A journal name as names are compared: case, "the", "&" and punctuation ignored.
QString journalKey(const QString &name)
{
    // Example: "The Journal of X & Y" and "journal of x and y." both give "journalofxandy"; "the"
    // is skipped only as the first word.
    QString t = markupToText(name).toLower();
    t.replace(QLatin1Char('&'), QLatin1String(" and "));
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString key;
    for (const QString &word : t.split(separators, Qt::SkipEmptyParts)) {
        if (key.isEmpty() && word == QLatin1String("the"))
            continue;
        key += word;
    }
    return key;
}

// The container titles of a work (the journal as deposited, often also its short form).
QStringList containerTitles(const json &item)
{
    QStringList titles;
    const auto it = item.find("container-title");
    if (it == item.end())
        return titles;
    if (it->is_string())
        titles << QString::fromStdString(it->get<std::string>());
    else if (it->is_array())
        for (const json &v : *it)
            if (v.is_string())
                titles << QString::fromStdString(v.get<std::string>());
    // Blank titles are dropped, so a work whose titles are all blank counts as naming no journal.
    titles.removeIf([](const QString &t) { return t.trimmed().isEmpty(); });
    return titles;
}
} // namespace

bool namesSameJournal(const QString &a, const QString &b)
{
    const QString ka = journalKey(a);
    // Two names that both key to empty (punctuation only) never match.
    return !ka.isEmpty() && ka == journalKey(b);
}

MappedPage mapWorksPage(const QByteArray &rawBody, const FeedEntry &feed, int maxItems)
{
    // One bad character (an ill-formed UTF-8 byte, a lone surrogate escape) must not
    // cost the whole page: it is replaced and the rest is read.
    const QByteArray body = repairJsonText(rawBody);
    // Parsed without exceptions; is_discarded marks a failed parse.
    const json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded())
        throw UpstreamFormatError("the answer is not valid JSON");
    if (!doc.is_object() || !doc.contains("message") || !doc["message"].is_object())
        throw UpstreamFormatError("the answer has no \"message\" object");
    const json &message = doc["message"];
    if (!message.contains("items") || !message["items"].is_array())
        throw UpstreamFormatError("the answer's message has no \"items\" array");
    MappedPage page;
    const std::string journal = feed.name.toStdString();
    const std::string tier = feed.tier.toStdString();
    const QString feedJournal = journalKey(feed.journal);
    for (const json &item : message["items"]) {
        // A negative maxItems reads every item. itemCount counts each item read, skipped ones
        // included.
        if (maxItems >= 0 && page.itemCount >= maxItems)
            break; // more than asked for: the rest is not read
        ++page.itemCount;
        if (!item.is_object())
            continue;
        // Only an explicit type other than journal-article skips an item; an item without a type
        // is kept.
        if (const auto type = item.find("type"); type != item.end() && type->is_string() &&
                                                 type->get<std::string>() != "journal-article")
            continue;
        const QString doi = firstString(item, "DOI").trimmed();
        const QString title = markupToText(firstString(item, "title"));
        // Works without a DOI, and notices or front matter by title, are skipped.
        if (doi.isEmpty() || isNonPaperTitle(title))
            continue;
        if (!feedJournal.isEmpty()) {
            // A work deposited under the feed's ISSN but naming another journal (a
            // wrong or shared ISSN) is not the feed's.
            const QStringList containers = containerTitles(item);
            // A work naming no journal is kept; one naming several belongs to the feed when any
            // name keys to the feed's journal.
            const bool ours = containers.isEmpty() ||
                              std::any_of(containers.begin(), containers.end(),
                                          [&](const QString &c) { return journalKey(c) == feedJournal; });
            if (!ours) {
                ++page.otherJournalWorks;
                // Reported under its first container name, and each distinct name is listed once.
                const QString name = markupToText(containers.first());
                if (!page.otherJournals.contains(name))
                    page.otherJournals.append(name);
                continue;
            }
        }
        // ordered_json keeps the fields in this order in the output.
        nlohmann::ordered_json paper;
        paper["journal"] = journal;
        paper["title"] = title.toStdString();
        paper["author"] = authorsText(item).toStdString();
        paper["date"] = workDate(item).toStdString();
        paper["abstract"] = markupToText(firstString(item, "abstract"), true).toStdString();
        paper["link"] = doiLink(doi).toStdString();
        paper["tier"] = tier;
        // The DOI is lower-cased only for the key that papersArray removes duplicates by; the link
        // keeps its case.
        page.works.push_back({doi.toLower().toStdString(), std::move(paper)});
    }
    return page;
}

QByteArray papersArray(const std::vector<MappedPage> &pages)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // The first page, and the first work within it, holding a DOI wins; later works with that DOI
    // are dropped.
    std::set<std::string> seen;
    for (const MappedPage &page : pages)
        for (const MappedWork &work : page.works)
            if (seen.insert(work.doi).second)
                array.push_back(work.paper);
    // A compact dump; invalid UTF-8 left in a string is replaced instead of making dump throw.
    return QByteArray::fromStdString(array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString journalTitle(const QByteArray &rawBody)
{
    // The same repair and parse as mapWorksPage, but any shape fault reports the missing "message"
    // object.
    const QByteArray body = repairJsonText(rawBody);
    const json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("message") || !doc["message"].is_object())
        throw UpstreamFormatError("the answer has no \"message\" object");
    const json &message = doc["message"];
    if (!message.contains("title") || !message["title"].is_string())
        throw UpstreamFormatError("the answer's message has no \"title\"");
    return markupToText(QString::fromStdString(message["title"].get<std::string>()));
}

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Newline, tab and carriage return become "\n", "\t" and "\r". Other controls, line and
    // paragraph separators and bidirectional controls become "\x" and their hex code, so a text
    // can neither split a log line nor reorder how it is shown.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
                 (u >= 0x2066 && u <= 0x2069))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace papersource
