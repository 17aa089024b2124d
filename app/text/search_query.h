// The query language of the search screen, and the index it runs over.
//
//   "||" separates alternatives and binds loosest; "&" separates the terms of one
//   alternative. Alternatives and terms are trimmed. A paper matches when one
//   alternative has all its terms occurring, each as a contiguous piece of text, in
//   the lower-cased title, authors or journal (terms may match in different fields).
//   An empty term, and so an empty alternative or an empty query, matches every
//   paper. A single "|" is an ordinary character. Lower-casing is the Unicode
//   mapping, independent of the locale.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace qm {

// Unicode lower case, independent of any locale.
QString searchLower(const QString &text);

// Whether the character at position `at` of a lower-cased term can stand in a trigram
// looked up in an index of the raw text that folds case itself: a character of the
// Basic Multilingual Plane that no character lower-cases into unless the index folds
// it into the same. "İ" lower-cases to "i" and a combining dot, which the index keeps
// as "İ": an "i" followed by that dot, or at the end of the term, and the dot itself,
// are not safe; nor are the small letters of capitals newer than the index's tables.
bool indexSafe(QStringView term, qsizetype at);

class SearchQuery {
public:
    explicit SearchQuery(const QString &searchText = QString());

    // True when some alternative has no non-empty term: every paper matches.
    bool matchesEverything() const { return m_matchesEverything; }
    // The non-empty terms of each alternative, lower-cased and trimmed.
    QList<QStringList> alternatives() const;

    // One paper's raw fields (lower-cases them on each call; for single checks).
    bool matches(const QString &title, const QString &author, const QString &journal) const;
    // One paper's fields, each already lower-cased with searchLower.
    bool matchesLowered(QStringView title, QStringView author, QStringView journal) const;

    // What a trigram index of the raw fields (case-insensitive, one character a
    // position) can narrow the papers with: for each alternative, trigrams that every
    // paper matching it holds in one of its fields. Empty when some alternative gives
    // none (an empty term, or only short terms), so the query cannot be narrowed.
    //
    // Only trigrams of characters whose lower case the index folds alike are taken
    // (see indexSafe), so a paper that matches is always among those the index finds;
    // the index may find more, and each candidate is checked with matches().
    QList<QStringList> indexTrigrams() const;

private:
    friend class SearchIndex;
    struct Term {
        QString text;
        QByteArray utf8;
        bool holdsDelimiter = false; // holds a field or row delimiter of the index
    };
    std::vector<std::vector<Term>> m_alternatives;
    bool m_matchesEverything = false;
};

// The searched fields of many papers, lower-cased once and laid end to end in one
// UTF-8 buffer: title, field delimiter, authors, field delimiter, journal, row
// delimiter, next paper. A search is then one memmem pass over the buffer per term
// instead of one short search per paper. A UTF-8 needle found in UTF-8 text always
// starts and ends on character boundaries, so byte matching is character matching;
// an occurrence never runs across two fields, since no term (but one holding a
// delimiter, which is checked field by field) can cover a delimiter.
class SearchIndex {
public:
    static constexpr char kFieldDelimiter = '\x1F';
    static constexpr char kRowDelimiter = '\x1E';

    void reserve(qsizetype bytes, qsizetype rows);
    void append(const QString &title, const QString &author, const QString &journal);
    void squeeze();
    int size() const { return int(m_rowStart.size()); }
    qsizetype bytes() const { return m_buffer.size(); }

    // The lower-cased fields of one row.
    QByteArrayView title(int row) const;
    QByteArrayView author(int row) const;
    QByteArrayView journal(int row) const;

    // One flag per row: whether the row matches the query.
    std::vector<char> match(const SearchQuery &query) const;

private:
    QByteArrayView rowText(int row) const;
    int rowAt(qsizetype offset) const;
    // Sets hits[row] for every row holding term (restricted to rows where within[row]
    // is set, when within is given).
    void scan(const SearchQuery::Term &term, std::vector<char> &hits, const std::vector<char> *within) const;
    // The position in needle of its byte that occurs least often in the buffer.
    qsizetype rarestByte(const QByteArray &needle) const;

    QByteArray m_buffer;
    std::array<quint32, 256> m_byteCount{}; // of each byte value in the buffer, counted by squeeze()
    std::vector<quint32> m_rowStart;
    std::vector<quint32> m_authorStart;
    std::vector<quint32> m_journalStart;
};

} // namespace qm
