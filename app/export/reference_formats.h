// Papers as reference-manager files: BibTeX, RIS and CSV. Pure text functions, safe
// to run on any thread.
#pragma once

#include "store/paper.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

enum class ReferenceFormat { BibTeX, Ris, Csv };

// "bibtex", "ris", "csv" (any case); nullopt for anything else.
std::optional<ReferenceFormat> referenceFormatFromName(const QString &name);
// The usual file suffix, without the dot.
QString referenceFormatSuffix(ReferenceFormat format);

namespace reference {

// The author text as the paper service sent it, split into single names
// ("A. Smith, B. Jones and C. Doe" -> three names; "Smith, Adam" stays one).
QStringList splitAuthors(const QString &authors);
// The family name of one name ("Adam Smith" -> "Smith", "Smith, Adam" -> "Smith").
QString familyName(const QString &name);
// "Family, Given" for one name, the form BibTeX and RIS both read unambiguously.
QString invertedName(const QString &name);
// The four-digit year of a paper: from its parsed date, else the first plausible
// year in its date text; empty when there is none.
QString year(const Paper &paper);
// The DOI when the link is a DOI address (doi.org / dx.doi.org), else empty.
QString doiFromLink(const QString &link);
// The citation key without a suffix: family name, year, first significant title
// word, lower case ASCII letters and digits only.
QString baseKey(const Paper &paper);
// One key per paper, in the given order; a key taken already gets "a", "b", ... in
// the order of the papers' ids, so that a paper's key does not depend on the order
// of the list.
QStringList citationKeys(const QList<Paper> &papers);
// The same keys from the papers' base keys and ids (two lists of one size).
QStringList citationKeys(const QStringList &bases, const QStringList &ids);
// Text with the LaTeX special characters escaped (& % $ # _ { } ~ ^ \); braces become
// {\textbraceleft} and {\textbraceright}, so every brace of the result is paired.
QString escapeLatex(const QString &text);
// A text a spreadsheet would run as a formula: it starts with = + - @, a tab or a
// CR and is not a plain signed number ("-0.5").
bool startsLikeFormula(const QString &text);
// One CSV field per RFC 4180: quoted when it holds a comma, quote, CR or LF, with
// quotes doubled; a text that starts like a formula gets a ' in front, so that a
// spreadsheet shows it as text rather than running it.
QString csvField(const QString &text);

} // namespace reference

// The whole file; the journal is the full name of the paper's feed in the catalogue.
QString formatReferences(const QList<Paper> &papers, ReferenceFormat format);
QString formatBibTeX(const QList<Paper> &papers);
QString formatRis(const QList<Paper> &papers);
QString formatCsv(const QList<Paper> &papers);

// The parts of those files, one paper at a time: a file is its entries in order
// (CSV: the header line first), the keys as citationKeys gives them for the file.
QString bibTeXEntry(const Paper &paper, const QString &key);
QString risEntry(const Paper &paper);
QString csvHeader();
QString csvRow(const Paper &paper, const QString &key);

} // namespace qm
