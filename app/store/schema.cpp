#include "store/schema.h"
#include "store/folded_keys.h"
#include "store/text_index.h"
#include "store/watch_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>

namespace qm::schema {

namespace {

// Waits this long for another instance holding the file's lock.
constexpr int kBusyTimeoutMs = 5000;

// Version 1: the papers table, exactly as every earlier build made it.
void createPapers(SQLite::Database &db)
{
    db.exec(kCreateTable);
    db.exec(kCreateIndex);
}

// Version 2: the case-folded duplicate keys beside the papers (drops the old
// expression index, and fills and folds the keys of the stored papers).
void addFoldedKeys(SQLite::Database &db)
{
    foldedkeys::migrate(db);
}

// Version 3: the indexes of the unread counts and of the paper lists, in their four
// orders (by date or by journal, of all tiers or of one).
void addListIndexes(SQLite::Database &db)
{
    static constexpr const char *kIndexes[] = {
        "CREATE INDEX IF NOT EXISTS idx_isread_tier ON papers(isRead, tier)",
        "CREATE INDEX IF NOT EXISTS idx_papers_date ON papers(isRead, fdate DESC, journal)",
        "CREATE INDEX IF NOT EXISTS idx_papers_tier_date ON papers(isRead, tier, fdate DESC, journal)",
        "CREATE INDEX IF NOT EXISTS idx_papers_journal ON papers(isRead, journal, date DESC)",
        "CREATE INDEX IF NOT EXISTS idx_papers_tier_journal ON papers(isRead, tier, journal, date DESC)",
    };
    for (const char *statement : kIndexes)
        db.exec(statement);
}

// Version 4: the watch-word matches and the word list they were made with.
void addWatchTables(SQLite::Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS paper_watch(id TEXT PRIMARY KEY, terms TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS paper_watch_list(entries TEXT NOT NULL)");
}

// Version 5: the full-text index of the searched fields, kept by triggers; the rows
// stored before it are indexed afterwards, a chunk at a time (store/text_index.h).
void addTextIndex(SQLite::Database &db)
{
    textindex::create(db);
}

// Version 6: the index of the watch words over the folded title and abstract; the
// stored papers wait in it as pending and are folded in before the next match
// (store/watch_index.h).
void addWatchIndex(SQLite::Database &db)
{
    watchindex::create(db);
}

struct Step {
    int version; // the version the file has once the step is done
    void (*apply)(SQLite::Database &);
};

// The ladder. Files made by builds before the ladder all say version 1 while holding
// any part of the later objects, so every step after the first must cope with what it
// makes being there already. A new version is one more row here.
constexpr Step kSteps[] = {
    {1, createPapers},
    {2, addFoldedKeys},
    {3, addListIndexes},
    {4, addWatchTables},
    {5, addTextIndex},
    {6, addWatchIndex},
};

constexpr bool numberedFromOne()
{
    int expected = 1;
    for (const Step &step : kSteps)
        if (step.version != expected++)
            return false;
    return true;
}
static_assert(numberedFromOne(), "the steps take the file up one version at a time, from 1");

int readVersion(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version").getInt();
}

std::string newerMessage(const QString &path, int version)
{
    return QStringLiteral("%1: written by a newer version of Quillmere (database version %2; this version "
                          "reads up to %3); left as it is")
        .arg(path)
        .arg(version)
        .arg(kCurrentVersion)
        .toStdString();
}

// Throws for a version no build of this program writes: a newer one, or a negative one
// (user_version is any 32-bit number).
void requireKnown(const QString &path, int version)
{
    if (version > kCurrentVersion)
        throw NewerFileError(newerMessage(path, version));
    if (version < 0)
        throw std::runtime_error(
            QStringLiteral("%1: unknown database version %2; left as it is").arg(path).arg(version).toStdString());
}

// Turning on the write-ahead log takes the write lock from within a read, and SQLite
// answers BUSY at once there instead of waiting (two connections doing so would wait
// for each other). So another instance switching the same file at the same moment is
// waited for here, as long as for any other lock.
void useWriteAheadLog(SQLite::Database &db)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        try {
            db.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const SQLite::Exception &e) {
            if ((e.getErrorCode() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

const int kCurrentVersion = kSteps[std::size(kSteps) - 1].version;

int upgrade(SQLite::Database &db, const QString &path)
{
    const int from = readVersion(db);
    requireKnown(path, from);
    if (from == kCurrentVersion)
        return from; // the usual open: no write lock taken
    for (;;) {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Read again under the write lock: another instance may have climbed since.
        const int version = readVersion(db);
        requireKnown(path, version);
        if (version == kCurrentVersion)
            break; // nothing written; the transaction ends empty
        const Step &step = kSteps[version]; // the steps are numbered from 1: this one leads to version + 1
        step.apply(db);
        // A PRAGMA takes no bound value; the number is the step's own.
        db.exec("PRAGMA user_version = " + std::to_string(step.version));
        tx.commit();
    }
    return from;
}

std::unique_ptr<SQLite::Database> open(const QString &path)
{
    // The busy timeout is a connection setting, not a statement: set here, it lets the
    // first read wait for another instance that is committing.
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                                                 kBusyTimeoutMs);
    // Reading the version is the first statement: a file that is not a database fails
    // here, and a newer file is refused here, before anything could write to either.
    try {
        requireKnown(path, readVersion(*db));
    } catch (...) {
        db.reset(); // closed before the caller hears of it
        throw;
    }
    upgrade(*db, path);
    useWriteAheadLog(*db);
    db->exec("PRAGMA synchronous = NORMAL");
    return db;
}

} // namespace qm::schema
