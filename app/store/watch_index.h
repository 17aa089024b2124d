// The index of the watch words, in the database file itself.
//
// paper_watch_text is an FTS5 table of every paper's title and abstract as the watch
// words fold them (watch::fold: lower case, no accents, words separated by single
// spaces), tokenized by the ascii tokenizer, which splits folded text exactly at its
// spaces: a phrase of the index is then a run of whole folded words, as a watch term
// is. A term's papers are found through the index, and only those are checked.
//
// The folding is this program's, so the index is not written by triggers: plain SQL
// triggers on papers put the row id of every paper inserted, or whose title or
// abstract changed, in paper_watch_pending (and drop a deleted paper's text), and the
// program folds the pending papers into the index before it matches (indexPending).
// Any SQLite tool can still write the file: pending papers are indexed on the next
// match. The schema calls no function of this program.
#pragma once

#include "text/word_match.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SQLite { class Database; class Statement; }

namespace qm::watchindex {

inline constexpr const char *kSchema[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS paper_watch_text USING fts5(title, abstract, tokenize='ascii')",
    "CREATE TABLE IF NOT EXISTS paper_watch_pending(paper INTEGER PRIMARY KEY)",
    "CREATE TRIGGER IF NOT EXISTS paper_watch_text_after_insert AFTER INSERT ON papers BEGIN "
    "INSERT OR IGNORE INTO paper_watch_pending(paper) VALUES (new.rowid); END",
    "CREATE TRIGGER IF NOT EXISTS paper_watch_text_after_delete AFTER DELETE ON papers BEGIN "
    "DELETE FROM paper_watch_text WHERE rowid = old.rowid; "
    "DELETE FROM paper_watch_pending WHERE paper = old.rowid; END",
    // Only a change of the title, the abstract or the row id: marking papers read does not.
    "CREATE TRIGGER IF NOT EXISTS paper_watch_text_after_update AFTER UPDATE ON papers "
    "WHEN old.rowid IS NOT new.rowid OR old.title IS NOT new.title OR old.abstract IS NOT new.abstract BEGIN "
    "DELETE FROM paper_watch_text WHERE rowid = old.rowid AND old.rowid IS NOT new.rowid; "
    "DELETE FROM paper_watch_pending WHERE paper = old.rowid AND old.rowid IS NOT new.rowid; "
    "INSERT OR IGNORE INTO paper_watch_pending(paper) VALUES (new.rowid); END",
};

// The schema step: creates the index, empty, and every stored paper pending. Inside
// the ladder's transaction.
void create(SQLite::Database &db);

// Whether the file has the index (files of this program do; bare test files may not).
bool exists(SQLite::Database &db);

// Folds up to `rows` pending papers into the index, in its own write transaction.
// Answers how many pending papers it took (0: none was left). Each paper folded is
// also given to `folded` (its row id, id, folded title and folded abstract), inside
// the transaction.
using FoldedPaper =
    std::function<void(std::int64_t rowid, std::string_view id, std::string_view title, std::string_view abstract)>;
int indexPending(SQLite::Database &db, int rows, const FoldedPaper &folded = {});
std::int64_t pendingCount(SQLite::Database &db);

// The FTS5 query of one alternative: each term a quoted phrase, all of them required.
std::string queryOf(const std::vector<std::string> &alternative);

// The indexed papers that match one alternative, one prepared statement for many
// alternatives. An alternative's query finds exactly the papers whose folded title or
// abstract holds each of its terms as whole words (the tokens of folded text are its
// words, and a quoted phrase is a run of consecutive tokens of one column), which is
// what Matcher::match checks. Pending papers are not in the index: the caller folds
// them first.
class HitFinder {
public:
    explicit HitFinder(SQLite::Database &db);
    ~HitFinder();
    // Appends to out the row ids of the papers whose folded text holds every term of
    // the alternative (terms folded, " a b "), in row id order.
    void find(const std::vector<std::string> &alternative, std::vector<std::int64_t> &out);

private:
    std::unique_ptr<SQLite::Statement> m_find;
};

} // namespace qm::watchindex
