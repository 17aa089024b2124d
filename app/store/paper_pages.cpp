// Pages of the paper lists: each page is read by its own short query that starts
// after the last row of the previous page (keyset paging), so a page costs the same
// at the start and at the end of a list of any length.
#include "store/core_data_stack.h"
#include "store/watch_words.h"

#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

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

// ---- The unread lists ----

struct SortKey {
    const char *column;
    bool descending; // SQLite sorts NULL below every value: last when descending, first otherwise
};
struct SortOrder {
    SortKey first;
    SortKey second;
};

SortOrder sortOrder(CoreDataStack::PaperOrder order)
{
    if (order == CoreDataStack::PaperOrder::ByDate)
        return {{"fdate", true}, {"journal", false}};
    return {{"journal", false}, {"date", true}};
}

std::string orderClause(const SortOrder &o)
{
    auto key = [](const SortKey &k) { return std::string(k.column) + (k.descending ? " DESC" : " ASC"); };
    return key(o.first) + ", " + key(o.second) + ", rowid ASC";
}

// The statement text of one page and the values of its numbered parameters (?1 is
// the limit).
class PageQuery {
public:
    std::string param(const QVariant &value)
    {
        m_values.append(value);
        return "?" + std::to_string(m_values.size() + 1);
    }
    // The column holds the cursor's value (NULL matches NULL).
    std::string equal(const SortKey &k, const QVariant &v)
    {
        return v.isValid() ? std::string(k.column) + " = " + param(v) : std::string(k.column) + " IS NULL";
    }
    // The ranges of the column that sort after the cursor's value, in sort order; each
    // is one range of an index.
    std::vector<std::string> after(const SortKey &k, const QVariant &v)
    {
        const std::string c = k.column;
        if (k.descending) {
            if (!v.isValid())
                return {}; // NULL is last
            return {c + " < " + param(v), c + " IS NULL"};
        }
        if (!v.isValid())
            return {c + " IS NOT NULL"};
        return {c + " > " + param(v)};
    }
    void bind(SQLite::Statement &st, int limit) const
    {
        st.bind(1, limit);
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            const QVariant &v = m_values.at(i);
            if (v.metaType().id() == QMetaType::LongLong)
                st.bind(int(i) + 2, static_cast<int64_t>(v.toLongLong()));
            else
                st.bind(int(i) + 2, v.toString().toStdString());
        }
    }

private:
    QList<QVariant> m_values;
};

QVariant textOrNull(const SQLite::Column &c)
{
    return c.isNull() ? QVariant() : QVariant(QString::fromUtf8(c.getText()));
}

} // namespace

QCoro::Task<CoreDataStack::PaperPage> CoreDataStack::getUnreadPapersPage(QString tier, PaperOrder order,
                                                                          PageCursor after, int limit)
{
    auto job = run([tier, order, after, limit](SQLite::Database &db) {
        watch::ensureTables(db);
        const SortOrder o = sortOrder(order);
        const std::string cols = std::string(kLightColumns) +
                                 ", EXISTS(SELECT 1 FROM paper_watch w WHERE w.id = papers.id) AS qm_watched";
        PageQuery q;
        std::string base = "isRead = 0";
        if (tier != QLatin1String("All"))
            base = "tier = " + q.param(tier) + " AND isRead = 0";
        const std::string tail = " ORDER BY " + orderClause(o) + " LIMIT ?1";
        std::string sql;
        if (after.atStart) {
            sql = "SELECT " + cols + " FROM papers WHERE " + base + tail;
        } else {
            // The rest of the cursor's run of equal keys, then the rest of its first
            // key, then the first keys after it: each range reads only as far as the
            // page goes, in the index's order.
            std::vector<std::string> ranges;
            const std::string sameFirst = q.equal(o.first, after.first);
            ranges.push_back(sameFirst + " AND " + q.equal(o.second, after.second) + " AND rowid > " +
                             q.param(QVariant(qlonglong(after.rowId))));
            for (const std::string &c : q.after(o.second, after.second))
                ranges.push_back(sameFirst + " AND " + c);
            for (const std::string &c : q.after(o.first, after.first))
                ranges.push_back(c);
            for (const std::string &range : ranges) {
                if (!sql.empty())
                    sql += " UNION ALL ";
                sql += "SELECT * FROM (SELECT " + cols + " FROM papers WHERE " + base + " AND " + range + tail + ")";
            }
            sql += " LIMIT ?1";
        }
        SQLite::Statement st(db, sql);
        q.bind(st, limit);
        CoreDataStack::PaperPage page;
        page.next = after;
        while (st.executeStep()) {
            Paper paper = Paper::fromStatement(st);
            if (st.getColumn("qm_watched").getInt() != 0)
                page.watched.insert(paper.id);
            page.papers.append(std::move(paper));
            page.next.atStart = false;
            page.next.first = textOrNull(st.getColumn(o.first.column));
            page.next.second = textOrNull(st.getColumn(o.second.column));
            page.next.rowId = st.getColumn("qm_rowid").getInt64();
        }
        page.atEnd = page.papers.size() < limit;
        return page;
    });
    co_return co_await job;
}

QCoro::Task<QString> CoreDataStack::getPaperAbstract(QString id)
{
    auto job = run([id](SQLite::Database &db) {
        SQLite::Statement st(db, "SELECT abstract FROM papers WHERE id = ?");
        st.bind(1, id.toStdString());
        if (!st.executeStep() || !st.getColumn(0).isText())
            return QString();
        return QString::fromUtf8(st.getColumn(0).getText());
    });
    co_return co_await job;
}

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
        CoreDataStack::PaperPage page = readPage(st, after);
        page.atEnd = page.papers.size() < limit;
        return page;
    });
    co_return co_await job;
}

} // namespace qm
