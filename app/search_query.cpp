/*
 * Implements the search matcher. SearchKey lowers a paper's three fields once and joins them with
 * a separator. SearchQuery parses the text into alternatives of terms, each term holding a
 * prebuilt QStringMatcher. matches tries the alternatives in order and stops at the first whose
 * every term is found. A term without the separator is searched in the joined text; a term
 * containing it is searched in each field separately.
 */
#include "search_query.h"

namespace qm {

QString searchLower(const QString &text)
{
    // QString::toLower applies the Unicode case mapping and never consults a locale.
    return text.toLower();
}

SearchKey::SearchKey(const QString &title, const QString &author, const QString &journal)
{
    const QString t = searchLower(title);
    const QString a = searchLower(author);
    const QString j = searchLower(journal);
    // Two extra characters for the two separators, so the appends do not reallocate.
    m_text.reserve(t.size() + a.size() + j.size() + 2);
    m_text += t;
    m_text += QChar(kSeparator);
    m_text += a;
    m_text += QChar(kSeparator);
    m_text += j;
    m_text.squeeze();
    // For title "ab" and author "c", the text is ab, separator, c, separator, journal; m_titleEnd
    // is 2 and m_authorEnd is 2 + 1 + 1 = 4, the index of the second separator.
    m_titleEnd = t.size();
    m_authorEnd = t.size() + 1 + a.size();
}

struct SearchQuery::Term {
    explicit Term(const QString &t)
        : text(t), matcher(t), spansSeparator(t.contains(QChar(SearchKey::kSeparator)))
    {
    }
    QString text;
    QStringMatcher matcher;   // skip table built once per search, reused for every paper
    bool spansSeparator;      // a term holding the separator needs the per-field check
};

SearchQuery::SearchQuery(const QString &searchText)
{
    const QString lowered = searchLower(searchText);
    // The split happens before trimming, so "a || b" gives the alternatives "a " and " b", which
    // are trimmed below; a query with no "||" is a single alternative.
    const QStringList alternatives = lowered.split(QStringLiteral("||"), Qt::KeepEmptyParts);
    for (const QString &alternative : alternatives) {
        std::vector<std::unique_ptr<Term>> terms;
        const QStringList pieces = alternative.trimmed().split(QLatin1Char('&'), Qt::KeepEmptyParts);
        for (const QString &piece : pieces) {
            const QString term = piece.trimmed();
            if (!term.isEmpty()) // an empty term matches every paper: it constrains nothing
                terms.push_back(std::make_unique<Term>(term));
        }
        // An alternative left with no terms makes the whole query match everything, yet it is
        // still stored, so alternatives() reports it as an empty list.
        if (terms.empty())
            m_matchesEverything = true;
        m_alternatives.push_back(std::move(terms));
    }
}

SearchQuery::SearchQuery(SearchQuery &&) noexcept = default;
SearchQuery &SearchQuery::operator=(SearchQuery &&) noexcept = default;
SearchQuery::~SearchQuery() = default;

QList<QStringList> SearchQuery::alternatives() const
{
    QList<QStringList> out;
    for (const auto &alternative : m_alternatives) {
        QStringList terms;
        for (const auto &term : alternative)
            terms << term->text;
        out << terms;
    }
    return out;
}

bool SearchQuery::termMatches(const Term &term, const SearchKey &key) const
{
    if (!term.spansSeparator) {
        // Without the separator in it, no occurrence can straddle two fields.
        if (term.text.size() == 1)
            return key.text().contains(term.text.front());
        // Terms of two or more characters use the matcher built once in Term, so no skip table is
        // built per paper.
        return term.matcher.indexIn(key.text()) >= 0;
    }
    // Each field is checked on its own, so a match can never straddle a separator.
    return key.title().contains(term.text) || key.author().contains(term.text)
        || key.journal().contains(term.text);
}

bool SearchQuery::matches(const SearchKey &key) const
{
    // Checked first: one empty alternative matches every key, so no alternative needs scanning.
    if (m_matchesEverything)
        return true;
    for (const auto &alternative : m_alternatives) {
        bool all = true;
        for (const auto &term : alternative) {
            if (!termMatches(*term, key)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

bool SearchQuery::matches(const QString &title, const QString &author, const QString &journal) const
{
    return matches(SearchKey(title, author, journal));
}

} // namespace qm
