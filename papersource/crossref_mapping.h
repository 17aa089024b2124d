// Crossref works -> papers of the paper service's answer. Pure functions on bytes and
// JSON, safe to call on any thread: the source runs them on a worker.
#pragma once

#include "feed_table.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <vector>

namespace papersource {

// An upstream answer that is not the documented work list.
class UpstreamFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Markup (JATS, HTML, MathML) to plain text: tags removed, entities decoded, control
// characters dropped and white space collapsed. With `paragraphs`, block elements
// (p, sec, title, list items, br) separate paragraphs joined by an empty line, and a
// leading "Abstract" heading is dropped; otherwise the result is one line.
QString markupToText(const QString &markup, bool paragraphs = false);

// Titles of notices and front matter that are no papers ("Issue Information",
// "Erratum", "Corrigendum to ...", book reviews, ...). An empty title counts too.
bool isNonPaperTitle(const QString &title);

// Crossref date parts [year, month, day] as the answer's date text: "15 Mar 2024",
// "March 2024" or "2024" by how many parts are valid; empty when there is no year.
QString dateText(const nlohmann::json &dateParts);

// One mapped work: the answer's paper object and the DOI (lower case) it came from.
struct MappedWork {
    std::string doi;
    nlohmann::ordered_json paper;
};

struct MappedPage {
    std::vector<MappedWork> works; // papers kept, in upstream order
    int itemCount = 0;             // works upstream listed on the page (up to the rows asked), kept or not
    int otherJournalWorks = 0;     // works dropped because they name another journal
    QStringList otherJournals;     // the journals they name, each once
};

// JSON text with what would make a strict parser refuse it repaired, in one pass:
// ill-formed UTF-8 becomes U+FFFD, as does a "\u" escape of a lone surrogate, and a
// raw control character inside a string becomes its escape. Well-formed JSON passes
// unchanged.
QByteArray repairJsonText(const QByteArray &body);

// Whether two journal names name the same journal (case, a leading "The", "&" for
// "and" and punctuation aside).
bool namesSameJournal(const QString &a, const QString &b);

// Maps one page of GET /journals/{issn}/works. Throws UpstreamFormatError when the
// body is not JSON of the documented shape (an object whose "message" holds an
// "items" array); items of the wrong kind are skipped. At most maxItems items are
// read (all when negative): upstream may list more than the rows asked for. A work
// whose container-title names another journal than the feed's is dropped and
// counted.
MappedPage mapWorksPage(const QByteArray &body, const FeedEntry &feed, int maxItems = -1);

// The answer's "papers" array for a feed: pages in order, a DOI kept only the first
// time it appears. Returns compact JSON text.
QByteArray papersArray(const std::vector<MappedPage> &pages);

// The journal title of GET /journals/{issn}; throws UpstreamFormatError.
QString journalTitle(const QByteArray &body);

// Text safe for a console line: control characters written as \n, \t or \xNN.
QString printable(const QString &text);

} // namespace papersource
