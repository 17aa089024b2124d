// The case-insensitive duplicate test's keys. Each paper has one row in the side
// table paper_keys holding the Unicode lower case of its title and journal, kept in
// the same transaction as the paper. The stored schema calls no function of this
// program: three plain SQL triggers mark a paper's keys as pending (NULL) whenever
// any tool inserts or changes a paper, and drop them when it is deleted; the program
// folds pending keys before it tests for duplicates. So the sqlite3 shell, Python or
// a backup tool can write, vacuum and check the file, and the test stays one index
// seek.
#pragma once

#include <QString>

namespace SQLite {
class Database;
}

namespace qm::foldedkeys {

// Every statement of the side table, in the order they run on a file without it.
inline constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS paper_keys(id TEXT PRIMARY KEY, title_key TEXT, journal_key TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_paper_keys_fold ON paper_keys(title_key, journal_key)",
    "CREATE TRIGGER IF NOT EXISTS paper_keys_after_insert AFTER INSERT ON papers BEGIN "
    "INSERT OR REPLACE INTO paper_keys(id, title_key, journal_key) VALUES (new.id, NULL, NULL); END",
    "CREATE TRIGGER IF NOT EXISTS paper_keys_after_update AFTER UPDATE OF id, title, journal ON papers BEGIN "
    "DELETE FROM paper_keys WHERE id = old.id; "
    "INSERT OR REPLACE INTO paper_keys(id, title_key, journal_key) VALUES (new.id, NULL, NULL); END",
    "CREATE TRIGGER IF NOT EXISTS paper_keys_after_delete AFTER DELETE ON papers BEGIN "
    "DELETE FROM paper_keys WHERE id = old.id; END",
};

// The index that older files carry: an expression over the program's own SQL
// function, which made the file unwritable for every other tool. Dropped on open.
inline constexpr const char *kOldFoldedIndex = "idx_folded_title_journal";

// The duplicate test: bound to the folded title and journal.
inline constexpr const char *kDuplicateQuery =
    "SELECT 1 FROM paper_keys WHERE title_key = ? AND journal_key = ? LIMIT 1";

// The Unicode lower case used for both the stored keys and the looked-up values.
QString fold(const QString &text);

// On open, inside a write transaction: drops the old index, creates what is missing,
// and (when the side table is new) makes every stored paper's keys pending, then
// folds them.
void migrate(SQLite::Database &db);

// Folds every pending key (an index seek when there is none); call inside a write
// transaction.
void foldPending(SQLite::Database &db);

// Whether a pending key exists (an index seek).
bool hasPending(SQLite::Database &db);

// Sets the keys of the paper just stored by the program (its trigger made them pending).
void setKeys(SQLite::Database &db, const QString &id, const QString &title, const QString &journal);

// A paper with that title and journal, ignoring case, is stored (pending keys must
// have been folded first).
bool isDuplicate(SQLite::Database &db, const QString &title, const QString &journal);

} // namespace qm::foldedkeys
