/*
 * Keeps an FTS5 index of folded titles and abstracts in step with the papers table, and queries
 * it. create installs the schema and marks every stored paper pending. indexPending drains pending
 * row ids in row id order inside one immediate transaction, replacing each paper's indexed text
 * with its folded form and passing it to an optional callback. queryOf and HitFinder turn an
 * alternative's terms into one FTS5 query and run it through a single reused statement.
 */
#include "store/watch_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace qm::watchindex {

void create(SQLite::Database &db)
{
    for (const char *statement : kSchema)
        db.exec(statement);
    // INSERT OR IGNORE lets a paper already pending stay without breaking the primary key.
    db.exec("INSERT OR IGNORE INTO paper_watch_pending(paper) SELECT rowid FROM papers");
}

bool exists(SQLite::Database &db)
{
    return db.tableExists("paper_watch_pending");
}

namespace {
std::string_view textOf(SQLite::Statement &st, int col)
{
    const SQLite::Column c = st.getColumn(col);
    const char *p = c.getText(nullptr);
    // A NULL column gives nullptr, hence an empty view; the byte count bounds the text.
    return p ? std::string_view(p, size_t(c.getBytes())) : std::string_view();
}
} // namespace

int indexPending(SQLite::Database &db, int rows, const FoldedPaper &folded)
{
    // IMMEDIATE takes the write lock first, so no other writer changes the pending rows between
    // reading and deleting them.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement pending(db, "SELECT q.paper, p.title, p.abstract, p.rowid IS NOT NULL, p.id FROM paper_watch_pending q "
                                  "LEFT JOIN papers p ON p.rowid = q.paper ORDER BY q.paper LIMIT ?");
    // A rows of zero or less still takes one paper, so a caller looping until 0 always moves on.
    pending.bind(1, std::max(rows, 1));
    SQLite::Statement drop(db, "DELETE FROM paper_watch_text WHERE rowid = ?");
    SQLite::Statement insert(db, "INSERT INTO paper_watch_text(rowid, title, abstract) VALUES (?, ?, ?)");
    SQLite::Statement done(db, "DELETE FROM paper_watch_pending WHERE paper = ?");
    std::string title;
    std::string abstract;
    int taken = 0;
    while (pending.executeStep()) {
        const std::int64_t rowid = pending.getColumn(0).getInt64();
        // The old text goes first in every case: a paper deleted since it became pending (column 3
        // false from the LEFT JOIN) simply leaves the index.
        drop.reset();
        drop.bind(1, static_cast<int64_t>(rowid));
        drop.exec();
        if (pending.getColumn(3).getInt()) {
            title.clear();
            abstract.clear();
            watch::fold(textOf(pending, 1), title);
            watch::fold(textOf(pending, 2), abstract);
            insert.reset();
            insert.bind(1, static_cast<int64_t>(rowid));
            insert.bindNoCopy(2, title);
            insert.bindNoCopy(3, abstract);
            insert.exec();
            // A paper whose id is NULL is indexed but not reported.
            if (folded && !pending.getColumn(4).isNull())
                folded(rowid, textOf(pending, 4), title, abstract);
        }
        done.reset();
        done.bind(1, static_cast<int64_t>(rowid));
        done.exec();
        ++taken;
    }
    pending.reset();
    tx.commit();
    // Deleted papers count too, so a result equal to rows means more may remain.
    return taken;
}

std::int64_t pendingCount(SQLite::Database &db)
{
    return db.execAndGet("SELECT count(*) FROM paper_watch_pending").getInt64();
}

std::string queryOf(const std::vector<std::string> &alternative)
{
    std::string query;
    for (const std::string &term : alternative) {
        if (!query.empty())
            query += " AND ";
        query += '"';
        // Folded text holds no quote; one would be doubled, as FTS5 strings want.
        for (const char c : std::string_view(term).substr(1, term.size() - 2)) {
            if (c == '"')
                query += '"';
            query += c;
        }
        query += '"';
    }
    return query;
}

HitFinder::HitFinder(SQLite::Database &db)
    : m_find(std::make_unique<SQLite::Statement>(db, "SELECT rowid FROM paper_watch_text WHERE paper_watch_text MATCH ? "
                                                     "ORDER BY rowid"))
{
}

HitFinder::~HitFinder() = default;

void HitFinder::find(const std::vector<std::string> &alternative, std::vector<std::int64_t> &out)
{
    // Results are appended, so out gathers the hits of every alternative searched with it.
    m_find->reset();
    m_find->bind(1, queryOf(alternative));
    while (m_find->executeStep())
        out.push_back(m_find->getColumn(0).getInt64());
}

} // namespace qm::watchindex
