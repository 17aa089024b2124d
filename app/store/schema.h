// The schema of the paper database and the ladder that brings a file to it. A file
// carries its version in PRAGMA user_version; each step takes it from version N to
// N + 1 in its own transaction, so a file of any older version climbs step by step
// and a step that fails leaves the file at the version before it. A file of a newer
// version than this program knows is refused and left as it is.
#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

namespace SQLite { class Database; }

namespace qm::schema {

// Version 1: the papers table and its title/journal index, exactly these statements.
inline constexpr const char *kCreateTable =
    "CREATE TABLE papers(id TEXT PRIMARY KEY, journal TEXT, title TEXT, author TEXT, date TEXT, "
    "abstract TEXT, isRead INTEGER, link TEXT, tier TEXT, fdate TEXT)";
inline constexpr const char *kCreateIndex = "CREATE INDEX IF NOT EXISTS idx_title_journal ON papers(title, journal)";

// The version the ladder ends at.
extern const int kCurrentVersion;

// The file was written by a newer version of the program; what() is the one line
// that says so, naming the file.
class NewerFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens (creating when missing) the database file at path and brings it to the
// current version, waiting up to five seconds for another instance holding the file.
// Throws NewerFileError, without writing anything, for a file of a newer version;
// other errors (not a database, no access) as SQLite reports them.
std::unique_ptr<SQLite::Database> open(const QString &path);

// Climbs from the file's version to the current one, one transaction a step (for
// tests: open() does this). Answers the version it started from.
int upgrade(SQLite::Database &db, const QString &path);

} // namespace qm::schema
