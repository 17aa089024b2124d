/*
 * Keeps the side table of folded title and journal keys ready for the duplicate test. migrate
 * builds the table, index and triggers and seeds keys for papers already stored. A NULL title_key
 * marks a row as pending: the triggers write it, hasPending looks for it, and foldPending fills or
 * deletes those rows. setKeys fills one row right after the program's own write, and isDuplicate
 * seeks the index with folded values.
 */
#include "store/folded_keys.h"
#include "store/paper.h"
#include "text/search_query.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <utility>
#include <vector>

namespace qm::foldedkeys {

namespace {
std::string utf8(const QString &text)
{
    return text.toStdString();
}

void bindKeyOrNull(SQLite::Statement &st, int index, bool isNull, const std::string &text)
{
    if (isNull)
        st.bind(index);
    else
        st.bind(index, text);
}
} // namespace

QString fold(const QString &text)
{
    // The same Unicode lower case as the search's.
    return searchLower(text);
}

void migrate(SQLite::Database &db)
{
    db.exec(std::string("DROP INDEX IF EXISTS ") + kOldFoldedIndex);
    // This is read before the schema runs, because CREATE TABLE IF NOT EXISTS would otherwise hide
    // that the table is new. Triggers fire only on later writes, so papers already stored need the
    // seeded pending rows.
    const bool fresh = !db.tableExists("paper_keys");
    for (const char *statement : kSchema)
        db.exec(statement);
    if (fresh)
        db.exec("INSERT OR REPLACE INTO paper_keys(id, title_key, journal_key) "
                "SELECT id, NULL, NULL FROM papers WHERE id IS NOT NULL");
    foldPending(db);
}

bool hasPending(SQLite::Database &db)
{
    SQLite::Statement st(db, "SELECT 1 FROM paper_keys WHERE title_key IS NULL LIMIT 1");
    return st.executeStep();
}

void foldPending(SQLite::Database &db)
{
    struct Pending {
        qint64 rowid;
        bool orphan;
        std::string title;
        bool journalNull;
        std::string journal;
    };
    // Every pending row is read and folded before any write. The scope closes the SELECT first, so
    // UPDATE and DELETE never change rows that the open query is still stepping over.
    std::vector<Pending> pending;
    {
        SQLite::Statement st(db, "SELECT k.rowid, p.id IS NULL, p.title, p.journal IS NULL, p.journal "
                                 "FROM paper_keys k LEFT JOIN papers p ON p.id = k.id WHERE k.title_key IS NULL");
        while (st.executeStep()) {
            Pending p;
            p.rowid = st.getColumn(0).getInt64();
            p.orphan = st.getColumn(1).getInt() != 0;
            p.title = utf8(fold(columnText(st.getColumn(2))));
            p.journalNull = st.getColumn(3).getInt() != 0;
            p.journal = utf8(fold(columnText(st.getColumn(4))));
            pending.push_back(std::move(p));
        }
    }
    if (pending.empty())
        return;
    SQLite::Statement update(db, "UPDATE paper_keys SET title_key = ?, journal_key = ? WHERE rowid = ?");
    SQLite::Statement drop(db, "DELETE FROM paper_keys WHERE rowid = ?");
    for (const Pending &p : pending) {
        // The LEFT JOIN gives a NULL id for a key row whose paper is gone. Such a row is deleted
        // rather than folded, so no stale key can match a duplicate test.
        if (p.orphan) {
            drop.reset();
            drop.bind(1, static_cast<int64_t>(p.rowid));
            drop.exec();
            continue;
        }
        // reset lets the same prepared statement run again with new bindings.
        update.reset();
        update.bind(1, p.title);
        // A NULL journal stays SQL NULL instead of becoming text. NULL = ? is never true, so that
        // row matches no duplicate query.
        bindKeyOrNull(update, 2, p.journalNull, p.journal);
        update.bind(3, static_cast<int64_t>(p.rowid));
        update.exec();
    }
}

void setKeys(SQLite::Database &db, const QString &id, const QString &title, const QString &journal)
{
    SQLite::Statement st(db, "UPDATE paper_keys SET title_key = ?, journal_key = ? WHERE id = ?");
    st.bind(1, utf8(fold(title)));
    st.bind(2, utf8(fold(journal)));
    st.bind(3, utf8(id));
    st.exec();
}

bool isDuplicate(SQLite::Database &db, const QString &title, const QString &journal)
{
    SQLite::Statement st(db, kDuplicateQuery);
    st.bind(1, utf8(fold(title)));
    st.bind(2, utf8(fold(journal)));
    return st.executeStep();
}

} // namespace qm::foldedkeys
