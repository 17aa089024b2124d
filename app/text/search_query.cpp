#include "text/search_query.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <cstring>

namespace qm {

QString searchLower(const QString &text)
{
    // QString::toLower applies the Unicode case mapping and never consults a locale.
    return text.toLower();
}

namespace {
// The first occurrence of needle in [from, end). The scan looks for one byte of the
// needle, the one at `rare` (the rarest in the text searched, so that memchr, which
// is far faster than a general substring search, stops seldom), and compares the
// whole needle around each hit.
const char *find(const char *from, const char *end, const QByteArray &needle, qsizetype rare = 0)
{
    const qsizetype n = needle.size();
    if (n == 0 || end - from < n)
        return n == 0 && from <= end ? from : nullptr;
    const char byte = needle.at(rare);
    const char *last = end - n; // the last place an occurrence can start
    const char *start = from;
    while (start <= last) {
        const void *hit = std::memchr(start + rare, byte, size_t(last - start) + 1);
        if (!hit)
            return nullptr;
        const char *candidate = static_cast<const char *>(hit) - rare;
        if (std::memcmp(candidate, needle.constData(), size_t(n)) == 0)
            return candidate;
        start = candidate + 1;
    }
    return nullptr;
}

bool contains(QByteArrayView haystack, const QByteArray &needle, qsizetype rare = 0)
{
    return find(haystack.data(), haystack.data() + haystack.size(), needle, rare) != nullptr;
}
} // namespace

// ---- SearchQuery ----

SearchQuery::SearchQuery(const QString &searchText)
{
    const QString lowered = searchLower(searchText);
    const QStringList alternatives = lowered.split(QStringLiteral("||"), Qt::KeepEmptyParts);
    for (const QString &alternative : alternatives) {
        std::vector<Term> terms;
        const QStringList pieces = alternative.trimmed().split(QLatin1Char('&'), Qt::KeepEmptyParts);
        for (const QString &piece : pieces) {
            const QString text = piece.trimmed();
            if (text.isEmpty()) // an empty term matches every paper: it constrains nothing
                continue;
            Term term;
            term.text = text;
            term.utf8 = text.toUtf8();
            term.holdsDelimiter = term.utf8.contains(SearchIndex::kFieldDelimiter)
                || term.utf8.contains(SearchIndex::kRowDelimiter);
            terms.push_back(std::move(term));
        }
        if (terms.empty())
            m_matchesEverything = true;
        m_alternatives.push_back(std::move(terms));
    }
}

QList<QStringList> SearchQuery::alternatives() const
{
    QList<QStringList> out;
    for (const auto &alternative : m_alternatives) {
        QStringList terms;
        for (const Term &term : alternative)
            terms << term.text;
        out << terms;
    }
    return out;
}

bool SearchQuery::matches(const QString &title, const QString &author, const QString &journal) const
{
    SearchIndex one;
    one.append(title, author, journal);
    return one.match(*this).front() != 0;
}

bool SearchQuery::matchesLowered(QStringView title, QStringView author, QStringView journal) const
{
    if (m_matchesEverything)
        return true;
    for (const auto &alternative : m_alternatives) {
        bool all = true;
        for (const Term &term : alternative) {
            if (!title.contains(term.text) && !author.contains(term.text) && !journal.contains(term.text)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

namespace {
// Small letters that capitals newer than the index's case tables lower-case into: the
// index keeps those capitals as they are, so a trigram holding one of these letters
// could miss them. Found by comparing the two foldings over the whole plane (the
// store's tests do so on every run).
struct Range {
    char16_t first;
    char16_t last;
};
constexpr Range kLowerCaseOfUnfoldedCapitals[] = {
    {0x025C, 0x025C}, {0x0261, 0x0261}, {0x026A, 0x026A}, {0x026C, 0x026C}, {0x0282, 0x0282}, {0x0287, 0x0287},
    {0x029D, 0x029E}, {0x03F3, 0x03F3}, {0x0529, 0x0529}, {0x052B, 0x052B}, {0x052D, 0x052D}, {0x052F, 0x052F},
    {0x10D0, 0x10FA}, {0x10FD, 0x10FF}, {0x13F8, 0x13FD}, {0x1D8E, 0x1D8E}, {0x2C5F, 0x2C5F}, {0xA699, 0xA699},
    {0xA69B, 0xA69B}, {0xA794, 0xA794}, {0xA797, 0xA797}, {0xA799, 0xA799}, {0xA79B, 0xA79B}, {0xA79D, 0xA79D},
    {0xA79F, 0xA79F}, {0xA7B5, 0xA7B5}, {0xA7B7, 0xA7B7}, {0xA7B9, 0xA7B9}, {0xA7BB, 0xA7BB}, {0xA7BD, 0xA7BD},
    {0xA7BF, 0xA7BF}, {0xA7C1, 0xA7C1}, {0xA7C3, 0xA7C3}, {0xA7C8, 0xA7C8}, {0xA7CA, 0xA7CA}, {0xA7D1, 0xA7D1},
    {0xA7D7, 0xA7D7}, {0xA7D9, 0xA7D9}, {0xA7F6, 0xA7F6}, {0xAB53, 0xAB53}, {0xAB70, 0xABBF},
};

bool lowerCaseOfUnfoldedCapital(char16_t c)
{
    const auto it = std::upper_bound(std::begin(kLowerCaseOfUnfoldedCapitals), std::end(kLowerCaseOfUnfoldedCapitals),
                                     c, [](char16_t value, const Range &r) { return value < r.first; });
    return it != std::begin(kLowerCaseOfUnfoldedCapitals) && c <= std::prev(it)->last;
}
} // namespace

bool indexSafe(QStringView term, qsizetype at)
{
    const QChar c = term[at];
    if (c.isSurrogate() || c.unicode() == 0 || c.unicode() == 0x0307 || lowerCaseOfUnfoldedCapital(c.unicode()))
        return false;
    if (c == QLatin1Char('i'))
        return at + 1 < term.size() && term[at + 1].unicode() != 0x0307;
    return true;
}

QList<QStringList> SearchQuery::indexTrigrams() const
{
    QList<QStringList> out;
    if (m_matchesEverything)
        return out;
    for (const auto &alternative : m_alternatives) {
        // Any of a paper's required trigrams narrow it down: a few suffice, and a
        // long term does not make a long index query.
        constexpr qsizetype kMostTrigrams = 24;
        QStringList trigrams;
        QSet<QString> seen;
        for (const Term &term : alternative) {
            const QStringView text(term.text);
            qsizetype run = 0; // safe characters ending at i
            for (qsizetype i = 0; i < text.size() && trigrams.size() < kMostTrigrams; ++i) {
                run = indexSafe(text, i) ? run + 1 : 0;
                if (run >= 3) {
                    const QString trigram = text.mid(i - 2, 3).toString();
                    if (!seen.contains(trigram)) {
                        seen.insert(trigram);
                        trigrams << trigram;
                    }
                }
            }
        }
        if (trigrams.isEmpty())
            return {};
        out << trigrams;
    }
    return out;
}

// ---- SearchIndex ----

void SearchIndex::reserve(qsizetype bytes, qsizetype rows)
{
    m_buffer.reserve(bytes);
    m_rowStart.reserve(size_t(rows));
    m_authorStart.reserve(size_t(rows));
    m_journalStart.reserve(size_t(rows));
}

void SearchIndex::append(const QString &title, const QString &author, const QString &journal)
{
    m_rowStart.push_back(quint32(m_buffer.size()));
    m_buffer += searchLower(title).toUtf8();
    m_buffer += kFieldDelimiter;
    m_authorStart.push_back(quint32(m_buffer.size()));
    m_buffer += searchLower(author).toUtf8();
    m_buffer += kFieldDelimiter;
    m_journalStart.push_back(quint32(m_buffer.size()));
    m_buffer += searchLower(journal).toUtf8();
    m_buffer += kRowDelimiter;
}

void SearchIndex::squeeze()
{
    m_byteCount.fill(0);
    for (const char c : std::as_const(m_buffer))
        ++m_byteCount[quint8(c)];
    m_buffer.squeeze();
    m_rowStart.shrink_to_fit();
    m_authorStart.shrink_to_fit();
    m_journalStart.shrink_to_fit();
}

QByteArrayView SearchIndex::title(int row) const
{
    return QByteArrayView(m_buffer.constData() + m_rowStart[size_t(row)],
                          qsizetype(m_authorStart[size_t(row)] - m_rowStart[size_t(row)] - 1));
}

QByteArrayView SearchIndex::author(int row) const
{
    return QByteArrayView(m_buffer.constData() + m_authorStart[size_t(row)],
                          qsizetype(m_journalStart[size_t(row)] - m_authorStart[size_t(row)] - 1));
}

QByteArrayView SearchIndex::journal(int row) const
{
    const qsizetype end = row + 1 < size() ? qsizetype(m_rowStart[size_t(row) + 1]) : m_buffer.size();
    return QByteArrayView(m_buffer.constData() + m_journalStart[size_t(row)],
                          end - qsizetype(m_journalStart[size_t(row)]) - 1);
}

QByteArrayView SearchIndex::rowText(int row) const
{
    const qsizetype end = row + 1 < size() ? qsizetype(m_rowStart[size_t(row) + 1]) : m_buffer.size();
    return QByteArrayView(m_buffer.constData() + m_rowStart[size_t(row)], end - qsizetype(m_rowStart[size_t(row)]));
}

int SearchIndex::rowAt(qsizetype offset) const
{
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end(), quint32(offset));
    return int(it - m_rowStart.begin()) - 1;
}

qsizetype SearchIndex::rarestByte(const QByteArray &needle) const
{
    qsizetype best = 0;
    for (qsizetype i = 1; i < needle.size(); ++i)
        if (m_byteCount[quint8(needle[i])] < m_byteCount[quint8(needle[best])])
            best = i;
    return best;
}

void SearchIndex::scan(const SearchQuery::Term &term, std::vector<char> &hits, const std::vector<char> *within) const
{
    const int n = size();
    const qsizetype rare = rarestByte(term.utf8);
    if (term.holdsDelimiter) {
        // Such a term could only match across a delimiter: check field by field.
        for (int row = 0; row < n; ++row)
            if ((!within || (*within)[size_t(row)])
                && (contains(title(row), term.utf8) || contains(author(row), term.utf8)
                    || contains(journal(row), term.utf8)))
                hits[size_t(row)] = 1;
        return;
    }
    if (within) {
        // Few rows left: look in each of them rather than across the whole buffer.
        const size_t left = size_t(std::count(within->begin(), within->end(), char(1)));
        if (left < size_t(n) / 4) {
            for (int row = 0; row < n; ++row)
                if ((*within)[size_t(row)] && contains(rowText(row), term.utf8, rare))
                    hits[size_t(row)] = 1;
            return;
        }
    }
    const char *base = m_buffer.constData();
    const char *end = base + m_buffer.size();
    const char *from = base;
    while (const char *hit = find(from, end, term.utf8, rare)) {
        const int row = rowAt(hit - base);
        if (!within || (*within)[size_t(row)])
            hits[size_t(row)] = 1;
        // One hit per row is enough: go on from the next row.
        from = row + 1 < n ? base + m_rowStart[size_t(row) + 1] : end;
    }
}

std::vector<char> SearchIndex::match(const SearchQuery &query) const
{
    const size_t n = size_t(size());
    if (query.matchesEverything())
        return std::vector<char>(n, 1);
    std::vector<char> result(n, 0);
    std::vector<char> current;
    std::vector<char> next;
    for (const auto &alternative : query.m_alternatives) {
        // The rows holding every term so far; each further term narrows them.
        current.assign(n, 0);
        scan(alternative.front(), current, nullptr);
        for (size_t t = 1; t < alternative.size(); ++t) {
            next.assign(n, 0);
            scan(alternative[t], next, &current);
            current.swap(next);
        }
        for (size_t row = 0; row < n; ++row)
            result[row] |= current[row];
    }
    return result;
}

} // namespace qm
