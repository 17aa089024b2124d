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
    return p ? std::string_view(p, size_t(c.getBytes())) : std::string_view();
}
} // namespace

int indexPending(SQLite::Database &db, int rows)
{
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement pending(db, "SELECT q.paper, p.title, p.abstract, p.rowid IS NOT NULL FROM paper_watch_pending q "
                                  "LEFT JOIN papers p ON p.rowid = q.paper ORDER BY q.paper LIMIT ?");
    pending.bind(1, std::max(rows, 1));
    SQLite::Statement drop(db, "DELETE FROM paper_watch_text WHERE rowid = ?");
    SQLite::Statement insert(db, "INSERT INTO paper_watch_text(rowid, title, abstract) VALUES (?, ?, ?)");
    SQLite::Statement done(db, "DELETE FROM paper_watch_pending WHERE paper = ?");
    std::string title;
    std::string abstract;
    int taken = 0;
    while (pending.executeStep()) {
        const std::int64_t rowid = pending.getColumn(0).getInt64();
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
        }
        done.reset();
        done.bind(1, static_cast<int64_t>(rowid));
        done.exec();
        ++taken;
    }
    pending.reset();
    tx.commit();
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

std::vector<Match> matchIndexed(SQLite::Database &db, const watch::Matcher &matcher)
{
    const auto &alternatives = matcher.alternatives();
    // (row id, alternative) for every candidate of every alternative.
    std::vector<std::pair<std::int64_t, std::uint32_t>> hits;
    SQLite::Statement find(db, "SELECT rowid FROM paper_watch_text WHERE paper_watch_text MATCH ?");
    for (std::uint32_t k = 0; k < alternatives.size(); ++k) {
        find.reset();
        find.bind(1, queryOf(alternatives[k]));
        while (find.executeStep())
            hits.emplace_back(find.getColumn(0).getInt64(), k);
    }
    std::sort(hits.begin(), hits.end());

    std::vector<Match> matches;
    SQLite::Statement paper(db, "SELECT id FROM papers WHERE rowid = ?");
    std::vector<std::string_view> terms;
    for (size_t i = 0; i < hits.size();) {
        const std::int64_t rowid = hits[i].first;
        // The paper's alternatives in list order (the hits are sorted), each adding
        // the terms not added yet: Matcher::match's terms.
        terms.clear();
        for (; i < hits.size() && hits[i].first == rowid; ++i)
            for (const std::string &term : alternatives[hits[i].second]) {
                const std::string_view t = std::string_view(term).substr(1, term.size() - 2);
                if (std::find(terms.begin(), terms.end(), t) == terms.end())
                    terms.push_back(t);
            }
        paper.reset();
        paper.bind(1, static_cast<int64_t>(rowid));
        if (!paper.executeStep() || paper.getColumn(0).isNull())
            continue;
        Match m;
        m.id = std::string(textOf(paper, 0));
        for (std::string_view t : terms) {
            if (!m.terms.empty())
                m.terms += ", ";
            m.terms += t;
        }
        matches.push_back(std::move(m));
    }
    return matches;
}

} // namespace qm::watchindex
