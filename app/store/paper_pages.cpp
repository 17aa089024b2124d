// Pages of the paper lists: each page is read by its own short query that starts
// after the last row of the previous page (keyset paging), so a page costs the same
// at the start and at the end of a list of any length.
#include "store/core_data_stack.h"

#include <SQLiteCpp/Statement.h>

namespace qm {

namespace {

// The columns of a light row: every column of the table, the abstract replaced by an
// empty text when it is a text (so that the large values are never read), and the
// row id for the cursor.
constexpr const char *kLightColumns =
    "id, journal, title, author, date, CASE WHEN typeof(abstract) = 'text' THEN '' ELSE abstract END AS abstract, "
    "isRead, link, tier, fdate, rowid AS qm_rowid";

CoreDataStack::PaperPage readPage(SQLite::Statement &st, const CoreDataStack::PageCursor &after)
{
    CoreDataStack::PaperPage page;
    page.next = after;
    while (st.executeStep()) {
        page.papers.append(Paper::fromStatement(st));
        const SQLite::Column tier = st.getColumn("tier");
        page.next.atStart = false;
        page.next.tier = tier.isNull() ? QVariant() : QVariant(QString::fromUtf8(tier.getText()));
        page.next.rowId = st.getColumn("qm_rowid").getInt64();
    }
    return page;
}

} // namespace

QCoro::Task<CoreDataStack::PaperPage> CoreDataStack::getReadPapersPage(PageCursor after, int limit)
{
    auto job = run([after, limit](SQLite::Database &db) {
        const std::string cols = kLightColumns;
        // Two ranges of the isRead/tier index, each read only as far as the page goes:
        // the rest of the cursor's tier, then the tiers after it. NULL tiers sort first.
        std::string sql;
        if (after.atStart) {
            sql = "SELECT " + cols + " FROM papers WHERE isRead = 1 ORDER BY tier, rowid LIMIT ?1";
        } else if (!after.tier.isValid()) {
            sql = "SELECT * FROM (SELECT " + cols +
                  " FROM papers WHERE isRead = 1 AND tier IS NULL AND rowid > ?2 ORDER BY rowid LIMIT ?1) "
                  "UNION ALL SELECT * FROM (SELECT " + cols +
                  " FROM papers WHERE isRead = 1 AND tier IS NOT NULL ORDER BY tier, rowid LIMIT ?1) LIMIT ?1";
        } else {
            sql = "SELECT * FROM (SELECT " + cols +
                  " FROM papers WHERE isRead = 1 AND tier = ?3 AND rowid > ?2 ORDER BY rowid LIMIT ?1) "
                  "UNION ALL SELECT * FROM (SELECT " + cols +
                  " FROM papers WHERE isRead = 1 AND tier > ?3 ORDER BY tier, rowid LIMIT ?1) LIMIT ?1";
        }
        SQLite::Statement st(db, sql);
        st.bind(1, limit);
        if (!after.atStart)
            st.bind(2, static_cast<int64_t>(after.rowId));
        if (!after.atStart && after.tier.isValid())
            st.bind(3, after.tier.toString().toStdString());
        return readPage(st, after);
    });
    co_return co_await job;
}

} // namespace qm
