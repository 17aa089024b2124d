// The query language of the search screen, as a pure matcher.
//
//   "||" separates alternatives and binds loosest; "&" separates the terms of one
//   alternative. Alternatives and terms are trimmed. A paper matches when one
//   alternative has all its terms occurring, each as a contiguous piece of text, in
//   the lower-cased title, authors or journal (terms may match in different fields).
//   An empty term, and so an empty alternative or an empty query, matches every
//   paper. A single "|" is an ordinary character. Lower-casing is the Unicode
//   mapping, independent of the locale.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QStringView>

#include <memory>
#include <vector>

namespace qm {

// Unicode lower case, independent of any locale.
QString searchLower(const QString &text);

// The three searched fields of one paper, lower-cased once and kept in one string
// (title, separator, authors, separator, journal) so that a search scans one text
// per paper. Matching never lets a term run across two fields.
class SearchKey {
public:
    SearchKey() = default;
    SearchKey(const QString &title, const QString &author, const QString &journal);

    QStringView title() const { return QStringView(m_text).first(m_titleEnd); }
    QStringView author() const { return QStringView(m_text).sliced(m_titleEnd + 1, m_authorEnd - m_titleEnd - 1); }
    QStringView journal() const { return QStringView(m_text).sliced(m_authorEnd + 1); }
    const QString &text() const { return m_text; }

    static constexpr char16_t kSeparator = u'\x1F';

private:
    QString m_text;
    qsizetype m_titleEnd = 0;
    qsizetype m_authorEnd = 0;
};

class SearchQuery {
public:
    explicit SearchQuery(const QString &searchText = QString());
    SearchQuery(const SearchQuery &) = delete;
    SearchQuery &operator=(const SearchQuery &) = delete;
    SearchQuery(SearchQuery &&) noexcept;
    SearchQuery &operator=(SearchQuery &&) noexcept;
    ~SearchQuery();

    // True when some alternative has no non-empty term: every paper matches.
    bool matchesEverything() const { return m_matchesEverything; }
    // The non-empty terms of each alternative, lower-cased and trimmed.
    QList<QStringList> alternatives() const;

    bool matches(const SearchKey &key) const;
    // Convenience for one paper's raw fields (lower-cases them on each call).
    bool matches(const QString &title, const QString &author, const QString &journal) const;

private:
    struct Term;
    bool termMatches(const Term &term, const SearchKey &key) const;

    std::vector<std::vector<std::unique_ptr<Term>>> m_alternatives;
    bool m_matchesEverything = false;
};

} // namespace qm
