// Whole-word matching of watch words: the folding of text for it, the compiled list
// of entries (each a query of the search language, "&" and "||"), and the marking of
// matched terms in shown text. Pure text work, shared by the store (which matches
// stored papers) and the screens (which mark what they show).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace qm::watch {

// Text folded for whole-word matching: lower case, accents and other marks dropped,
// every run of characters that are neither letters nor digits turned into one space,
// with one space at each end (" ecole normale "). Appends to out.
void fold(std::string_view utf8, std::string &out);
std::string fold(const QString &text);

// A compiled list.
class Matcher {
public:
    explicit Matcher(const QStringList &entries = {});
    bool isEmpty() const { return m_alternatives.empty(); }
    const QStringList &entries() const { return m_entries; }
    // The matched terms (as folded, without the outer spaces), empty when the paper
    // does not match. title and abstract are folded texts.
    std::vector<std::string_view> match(std::string_view title, std::string_view abstract) const;
    // The alternatives of every entry in list order, each its terms folded (" a b ").
    const std::vector<std::vector<std::string>> &alternatives() const { return m_alternatives; }
    // The terms of every entry (folded, without the outer spaces), for marking text.
    QStringList terms() const;

private:
    QStringList m_entries;
    std::vector<std::vector<std::string>> m_alternatives; // terms as " a b "
};

// Ranges [start, end) of text (as QString positions) where one of the terms occurs as
// whole words, accent- and case-insensitively; sorted, not overlapping.
QList<QPair<int, int>> findTerms(const QString &text, const QStringList &terms);
// Plain text as rich text with the ranges of findTerms in bold and underlined
// (<b><u>); everything else
// escaped, so outside text cannot bring markup of its own.
QString markedText(const QString &text, const QStringList &terms);

} // namespace qm::watch
