// Every paper of the store as the search screen lists it: a light row per paper (no
// abstract, no tier), in journal order, with its three searched fields lower-cased
// once into the search index, all read on the database thread.
#pragma once

#include "store/paper_pages.h"
#include "text/search_query.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <memory>
#include <vector>

namespace SQLite { class Database; }

namespace qm {

struct SearchData;
SearchData loadSearchRows(SQLite::Database &db);

// One paper as the search screen shows it.
struct SearchRow {
    QString id;
    QString journal;
    QString title;
    QString author;
    QString date;
    QString link;
    bool isRead = false; // true only for a stored isRead of 1
};

// Every paper of the store, compactly: the id, title, authors and link of all papers
// as UTF-8 laid end to end in one buffer with their offsets, each distinct journal
// and date text once. A row's strings are made when it is asked for (the screen asks
// only for the entries it draws).
class SearchRows {
public:
    size_t size() const { return m_isRead.size(); }
    bool empty() const { return m_isRead.empty(); }
    SearchRow operator[](size_t row) const;
    QString id(size_t row) const { return field(row, 0); }
    QString title(size_t row) const { return field(row, 1); }
    QString author(size_t row) const { return field(row, 2); }
    QString link(size_t row) const { return field(row, 3); }
    QString journal(size_t row) const { return m_journals.at(m_journalOf[row]); }
    QString date(size_t row) const { return m_dates.at(m_dateOf[row]); }
    bool isRead(size_t row) const { return m_isRead[row] != 0; }
    // Bytes held by the texts and their offsets.
    qsizetype bytes() const;

    class const_iterator {
    public:
        const_iterator(const SearchRows *rows, size_t row) : m_rows(rows), m_row(row) {}
        SearchRow operator*() const { return (*m_rows)[m_row]; }
        const_iterator &operator++() { ++m_row; return *this; }
        bool operator!=(const const_iterator &other) const { return m_row != other.m_row; }
    private:
        const SearchRows *m_rows;
        size_t m_row;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend SearchData loadSearchRows(SQLite::Database &db);
    QString field(size_t row, int f) const;

    QByteArray m_text;
    std::vector<quint32> m_start; // four per row (id, title, author, link), then the end
    std::vector<quint32> m_journalOf;
    std::vector<quint32> m_dateOf;
    std::vector<char> m_isRead;
    QStringList m_journals;
    QStringList m_dates;
};

// Every paper of the store in journal order, with the index of their searched fields.
struct SearchData {
    SearchRows rows;
    SearchIndex index; // row i of the index is rows[i]
};
using SharedSearchRows = std::shared_ptr<const SearchData>;

// Loads every paper, sorted by journal in character-code order, and indexes it.
// Runs on the database thread. Throws when a row lacks one of a paper's text columns.
SearchData loadSearchRows(SQLite::Database &db);

// Filters the rows (already in journal order) by query and the unread-only switch;
// answers the positions of the matching rows, in order.
std::vector<int> searchRows(const SearchData &data, const SearchQuery &query, bool unreadOnly);

// ---- Searching the store through its full-text index ----
//
// The results of a query in the search screen's order, read from the store a page at
// a time: journal by character code (UTF-16 code units, as the screen compares them),
// then the order of storing (row id). A query whose every alternative has a term of
// three characters or more takes its candidates from the trigram index
// (store/text_index.h) and checks each with the query's rules; any other query walks
// the papers journal by journal, reading only the light columns. Rows are light: no
// abstract.
namespace search {

// Where a reading stopped: the journal (as UTF-8 text) and row id of the last paper
// looked at. PaperPages' cursor carries it (first: the journal; rowId).
using Cursor = PaperPages::PageCursor;

struct Step {
    QList<Paper> papers;
    Cursor next;        // the last paper looked at (a later step starts after it)
    bool atEnd = false; // no paper follows `next`
};

// On the database thread: reads on after `after` until `limit` results are found,
// the end is reached, or about `budgetMs` milliseconds have passed (then fewer, maybe
// none, with atEnd false). Throws, like a whole read, when a paper looked at lacks
// one of a paper's text columns.
Step searchStep(SQLite::Database &db, const SearchQuery &query, bool unreadOnly, const Cursor &after, int limit,
                int budgetMs);
// The most candidates a step reads from the index; rows past them are checked one by one
// instead (5,000; tests lower it).
void setCandidateCap(qint64 cap);

} // namespace search

class SearchRowsQuery {
public:
    // Every paper, sorted by journal in character-code order, and its index (the
    // whole list at once).
    static QCoro::Task<SharedSearchRows> loadAll();

    // The results of a query after `after`, at most `limit` (fewer only at the end),
    // read in database jobs of a few hundred milliseconds at most.
    static QCoro::Task<PaperPages::PaperPage> page(QString searchText, bool unreadOnly, search::Cursor after,
                                                   int limit);
};

} // namespace qm
