/*
 * Folds text to lower-case letters and digits, with one space between words and at each end, so
 * that a whole-word term becomes a plain substring search for " term ". Characters below 0x3000
 * fold through a table built once from foldChar, and ASCII runs use a faster inline table. Matcher
 * compiles each entry's alternatives into folded terms, and match tests them against an already
 * folded title and abstract. findTerms refolds a raw QString while recording, for every folded
 * byte, the span of its source character, so that matches map back to QString positions that
 * markedText wraps in markup.
 */
#include "text/word_match.h"
#include "text/search_query.h"

#include <algorithm>
#include <array>

namespace qm {

namespace watch {

namespace {

// How one character folds: to letters/digits (possibly several), to nothing (a
// combining mark), or to a word boundary.
struct FoldEntry {
    // A default-constructed entry is a Boundary, which is what foldChar returns for anything that
    // is neither a mark nor a letter or digit.
    enum Kind : char { Boundary, Drop, Text } kind = Boundary;
    std::string text;
};

constexpr char32_t kTableSize = 0x3000;

std::string utf8Of(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Marks are checked before letters so that combining accents vanish rather than splitting a word.
// The listed letters are mapped by hand, and all other letters go through NFKD: 'é' (U+00E9)
// becomes 'e' plus U+0301, the mark is not kept, and the result is "e".
FoldEntry foldChar(char32_t cp)
{
    FoldEntry e;
    const QChar::Category cat = QChar::category(cp);
    if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing) {
        e.kind = FoldEntry::Drop;
        return e;
    }
    if (!QChar::isLetterOrNumber(cp))
        return e;
    switch (cp) {
    case 0x00DF: case 0x1E9E: e.text = "ss"; break;
    case 0x00C6: case 0x00E6: e.text = "ae"; break;
    case 0x0152: case 0x0153: e.text = "oe"; break;
    case 0x00D8: case 0x00F8: e.text = "o"; break;
    case 0x0141: case 0x0142: e.text = "l"; break;
    case 0x0110: case 0x0111: case 0x00D0: case 0x00F0: e.text = "d"; break;
    case 0x00DE: case 0x00FE: e.text = "th"; break;
    case 0x0131: e.text = "i"; break;
    default: {
        const QString decomposed = searchLower(QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD));
        QString kept;
        for (QChar c : decomposed)
            if (c.isLetterOrNumber())
                kept.append(c);
        e.text = utf8Of(kept);
    }
    }
    // A letter whose decomposition keeps nothing is dropped, not turned into a boundary, so it
    // never splits the word around it.
    e.kind = e.text.empty() ? FoldEntry::Drop : FoldEntry::Text;
    return e;
}

const std::vector<FoldEntry> &foldTable()
{
    // The static local is built on the first call only, with 0x3000 calls to foldChar. Code points
    // from kTableSize on never reach it.
    static const std::vector<FoldEntry> table = [] {
        std::vector<FoldEntry> t(kTableSize);
        for (char32_t cp = 0; cp < kTableSize; ++cp)
            t[cp] = foldChar(cp);
        return t;
    }();
    return table;
}

// The folded form of one code point, appended (with boundary handling) to out.
inline void appendFolded(char32_t cp, std::string &out)
{
    // Every boundary test reads out.back(), so out must not be empty. Both callers start it with a
    // space.
    if (cp < 0x80) {
        const char c = char(cp);
        if (c >= 'a' && c <= 'z') {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if (c >= '0' && c <= '9') {
            out += c;
        } else if (out.back() != ' ') {
            out += ' ';
        }
        return;
    }
    if (cp < kTableSize) {
        const FoldEntry &e = foldTable()[cp];
        if (e.kind == FoldEntry::Text)
            out += e.text;
        else if (e.kind == FoldEntry::Boundary && out.back() != ' ')
            out += ' ';
        return;
    }
    // Above the table, letters and digits are only lower-cased, with no decomposition or hand
    // mapping. Everything else, an unpaired surrogate included, becomes a boundary.
    if (QChar::isLetterOrNumber(cp)) {
        out += utf8Of(searchLower(QString::fromUcs4(&cp, 1)));
    } else if (out.back() != ' ') {
        out += ' ';
    }
}

} // namespace

namespace {
// Text is decoded as everywhere else in the program (QString's UTF-8, which turns
// every invalid sequence into U+FFFD), and lower-cased as search lower-cases it.
void foldText(QStringView text, std::string &out)
{
    // ASCII letters and digits as they fold; 0 for a word boundary.
    static const std::array<char, 128> ascii = [] {
        std::array<char, 128> t{};
        for (char c = 'a'; c <= 'z'; ++c)
            t[size_t(c)] = c;
        for (char c = 'A'; c <= 'Z'; ++c)
            t[size_t(c)] = char(c - 'A' + 'a');
        for (char c = '0'; c <= '9'; ++c)
            t[size_t(c)] = c;
        return t;
    }();
    // The leading space lets several texts be appended to one string and stay separate words. It
    // also gives out[at - 1] and out.back() a byte to read.
    if (out.empty() || out.back() != ' ')
        out += ' ';
    out.reserve(out.size() + size_t(text.size()) + 1);
    const QChar *p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // A run of ASCII, folded in place (most text of most papers).
        qsizetype j = i;
        while (j < n && p[j].unicode() < 0x80)
            ++j;
        if (j > i) {
            const size_t at = out.size();
            out.resize(at + size_t(j - i));
            char *w = out.data() + at;
            char last = out[at - 1];
            for (qsizetype k = i; k < j; ++k) {
                const char f = ascii[p[k].unicode()];
                if (f)
                    *w++ = last = f;
                else if (last != ' ')
                    *w++ = last = ' ';
            }
            out.resize(size_t(w - out.data()));
            i = j;
            continue;
        }
        char32_t cp = p[i].unicode();
        // A lone high surrogate is not combined. It is passed on as its own code point and folds
        // to a boundary.
        if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        }
        ++i;
        appendFolded(cp, out);
    }
    // The closing space lets a term at the very end match " term ".
    if (out.back() != ' ')
        out += ' ';
}
} // namespace

void fold(std::string_view utf8, std::string &out)
{
    foldText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), out);
}

std::string fold(const QString &text)
{
    std::string out;
    foldText(text, out);
    return out;
}

Matcher::Matcher(const QStringList &entries)
    : m_entries(entries)
{
    for (const QString &entry : entries) {
        const SearchQuery query(entry);
        for (const QStringList &alternative : query.alternatives()) {
            std::vector<std::string> terms;
            for (const QString &term : alternative) {
                std::string folded = fold(term);
                if (folded.size() > 1) // more than the one space of an empty text
                    terms.push_back(std::move(folded));
            }
            if (!terms.empty())
                m_alternatives.push_back(std::move(terms));
        }
    }
}

namespace {
// Whether folded text holds the term " w ... ": its words are looked for from the
// first letter on (a space would stop at every word), then the space before checked.
bool holds(std::string_view text, const std::string &term)
{
    const std::string_view words(term.data() + 1, term.size() - 1);
    // The search starts at 1 so that text[at - 1] exists. The trailing space of words makes the
    // match end at a word boundary. For example, with text " a cat " and term " at ", "at " is
    // found inside "cat ", but the byte before it is 'c', so the search goes on and finds nothing.
    for (size_t at = text.find(words, 1); at != std::string_view::npos; at = text.find(words, at + 1))
        if (text[at - 1] == ' ')
            return true;
    return false;
}
} // namespace

// An alternative matches only when each of its terms is in the title or the abstract. The terms of
// all matching alternatives are collected without duplicates, in first-seen order.
std::vector<std::string_view> Matcher::match(std::string_view title, std::string_view abstract) const
{
    std::vector<std::string_view> matched;
    for (const auto &alternative : m_alternatives) {
        bool all = true;
        for (const std::string &term : alternative) {
            if (!holds(title, term) && !holds(abstract, term)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        for (const std::string &term : alternative) {
            // The views point into m_alternatives, so they stay valid only while this Matcher
            // lives.
            const std::string_view t = std::string_view(term).substr(1, term.size() - 2);
            if (std::find(matched.begin(), matched.end(), t) == matched.end())
                matched.push_back(t);
        }
    }
    return matched;
}

QStringList Matcher::terms() const
{
    QStringList out;
    for (const auto &alternative : m_alternatives)
        for (const std::string &term : alternative) {
            const QString t = QString::fromUtf8(term.data() + 1, qsizetype(term.size()) - 2);
            if (!out.contains(t))
                out << t;
        }
    return out;
}

QList<QPair<int, int>> findTerms(const QString &text, const QStringList &terms)
{
    // Fold the text character by character, remembering for every folded byte the
    // range of the original character it came from.
    std::string folded = " ";
    // from and to hold one entry per folded byte. Index 0 covers the leading space.
    std::vector<int> from{0}, to{0};
    const QList<uint> ucs = text.toUcs4();
    int pos = 0;
    for (uint cp : ucs) {
        // A code point above 0xFFFF takes two UTF-16 units, so pos counts QString positions.
        const int len = cp > 0xFFFF ? 2 : 1;
        const size_t before = folded.size();
        appendFolded(char32_t(cp), folded);
        for (size_t k = before; k < folded.size(); ++k) {
            from.push_back(pos);
            to.push_back(pos + len);
        }
        pos += len;
    }
    // The added space maps to the empty span at the end of the text, so a term ending there still
    // finds its closing boundary.
    if (folded.back() != ' ') {
        folded += ' ';
        from.push_back(pos);
        to.push_back(pos);
    }
    QList<QPair<int, int>> ranges;
    for (const QString &term : terms) {
        const std::string t = fold(term);
        if (t.size() <= 1)
            continue;
        for (size_t at = folded.find(t); at != std::string::npos; at = folded.find(t, at + 1))
            ranges.append({from[at + 1], to[at + t.size() - 2]});
    }
    std::sort(ranges.begin(), ranges.end());
    QList<QPair<int, int>> merged;
    for (const auto &r : ranges) {
        // Overlapping and touching ranges are merged. For example, [0,5) and [5,9) become [0,9).
        if (!merged.isEmpty() && r.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, r.second);
        else
            merged.append(r);
    }
    return merged;
}

QString markedText(const QString &text, const QStringList &terms)
{
    QString out;
    int pos = 0;
    // The ranges come sorted and disjoint, so pos only moves forward and every character is copied
    // exactly once.
    for (const auto &r : findTerms(text, terms)) {
        out += text.mid(pos, r.first - pos).toHtmlEscaped();
        // Bold, and underlined so that the words stand out in a title that is bold already.
        out += QStringLiteral("<b><u>") + text.mid(r.first, r.second - r.first).toHtmlEscaped() + QStringLiteral("</u></b>");
        pos = r.second;
    }
    out += text.mid(pos).toHtmlEscaped();
    return out;
}

} // namespace watch
} // namespace qm
