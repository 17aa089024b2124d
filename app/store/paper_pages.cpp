// The one keyset reader of the paper lists. A list is a filter (the read state, and a
// tier for the tier list) and an order of one or two columns, ties broken by row id;
// every order has an index that starts with the filter's columns (made by the schema
// ladder). A page after a key is a few statements, one per range of that index that
// can follow the key: the rest of the key's group of equal sort values (later row
// ids), the rest of its first column's group (later second values), then everything
// after its first value (undated papers as a range of their own, since NULL sorts last
// in a descending order). Each statement reads its range in index order and stops at
// what the page still needs. Reading backwards is the same with every direction turned.
#include "store/paper_pages.h"
#include "store/store_job.h"
#include "store/watch_words.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qm {

namespace {

using KeyValue = PaperPages::CardKeyValue;
using Key = PaperPages::CardKey;
using Row = PaperPages::CardRow;

// The light row (every column but the abstract, which stays empty when it is a text)
// and the row id for the key.
constexpr const char *kLightColumns =
    "id, journal, title, author, date, CASE WHEN typeof(abstract) = 'text' THEN '' ELSE abstract END AS abstract, "
    "isRead, link, tier, fdate, rowid AS qm_rowid";
constexpr const char *kWatchedColumn = ", EXISTS(SELECT 1 FROM paper_watch w WHERE w.id = papers.id) AS qm_watched";

struct Column {
    const char *name = nullptr; // nullptr: the order has no such column
    bool descending = false;
};

// One list: its filter with the filter's bound values, its order, and its direction.
struct List {
    std::string filter;
    std::vector<std::string> filterValues;
    Column first;
    Column second;
    bool rowIdDescending = false;
    bool watched = false; // marks the rows that match a watch word
};

List unreadList(PaperPages::PaperOrder order, const QString &tier, bool backwards)
{
    List list;
    list.filter = "isRead = 0";
    if (tier != QLatin1String("All")) {
        list.filter += " AND tier = ?";
        list.filterValues.push_back(tier.toStdString());
    }
    if (order == PaperPages::PaperOrder::ByDate) {
        list.first = {"fdate", true};
        list.second = {"journal", false};
    } else {
        list.first = {"journal", false};
        list.second = {"date", true};
    }
    if (backwards) {
        list.first.descending = !list.first.descending;
        list.second.descending = !list.second.descending;
        list.rowIdDescending = true;
    }
    return list;
}

// The read bin: by tier (NULL first), then in the order the papers were stored.
List readList()
{
    List list;
    list.filter = "isRead = 1";
    list.first = {"tier", false};
    return list;
}

// The favourites (tier "TF", isRead 2) in the order the papers were stored, as the
// isRead/tier index lists them.
List favoriteList()
{
    List list;
    list.filter = "isRead = 2 AND tier = ?";
    list.filterValues.push_back("TF");
    list.first = {"tier", false};
    return list;
}

// The watched list: the unread papers that match a watch word, newest first, in the
// date order of the unread lists. A page walks the date index and keeps the watched
// rows while they are many; when they are few, it starts from them instead (walking
// the index would pass many unwatched rows for each one kept).
List watchedList(SQLite::Database &db)
{
    constexpr std::int64_t kFewMatches = 2000;
    List list = unreadList(PaperPages::PaperOrder::ByDate, QStringLiteral("All"), false);
    const std::int64_t matches =
        db.execAndGet("SELECT count(*) FROM (SELECT 1 FROM paper_watch LIMIT " + std::to_string(kFewMatches) + ")")
            .getInt64();
    if (matches < kFewMatches)
        list.filter += " AND rowid IN (SELECT p.rowid FROM paper_watch w CROSS JOIN papers p ON p.id = w.id)";
    else
        list.filter += " AND EXISTS (SELECT 1 FROM paper_watch w WHERE w.id = papers.id)";
    return list;
}

std::string orderBy(const Column &c)
{
    return std::string(c.name) + (c.descending ? " DESC" : " ASC");
}

// One range: a where clause (after the filter) with its values, and its order.
struct Range {
    std::string where;
    std::vector<KeyValue> values;
    std::optional<qint64> rowId; // bound after the values
    std::string order;
};

// "col is v" as a clause; NULL compares with IS.
void appendEqual(Range &range, const Column &c, const KeyValue &v)
{
    if (v.type == KeyValue::Null) {
        range.where += std::string(" AND ") + c.name + " IS NULL";
    } else {
        range.where += std::string(" AND ") + c.name + " = ?";
        range.values.push_back(v);
    }
}

// The ranges of the rows of column c that come after v in c's direction, in order.
// NULL is the smallest value: first going up, last going down.
std::vector<Range> rangesAfter(const Range &base, const Column &c, const KeyValue &v, const std::string &rest)
{
    std::vector<Range> out;
    const std::string order = orderBy(c) + rest;
    if (!c.descending) {
        Range r = base;
        if (v.type == KeyValue::Null) {
            r.where += std::string(" AND ") + c.name + " IS NOT NULL";
        } else {
            r.where += std::string(" AND ") + c.name + " > ?";
            r.values.push_back(v);
        }
        r.order = order;
        out.push_back(std::move(r));
    } else if (v.type != KeyValue::Null) {
        Range below = base;
        below.where += std::string(" AND ") + c.name + " < ?";
        below.values.push_back(v);
        below.order = order;
        out.push_back(std::move(below));
        Range nulls = base;
        nulls.where += std::string(" AND ") + c.name + " IS NULL";
        nulls.order = rest.empty() ? std::string() : rest.substr(2); // drop the leading ", "
        out.push_back(std::move(nulls));
    }
    return out;
}

std::vector<Range> rangesFollowing(const List &list, const std::optional<Key> &key)
{
    const std::string rowIdOrder = list.rowIdDescending ? "rowid DESC" : "rowid ASC";
    const std::string secondOrder = list.second.name ? orderBy(list.second) + ", " : std::string();
    if (!key) {
        Range all;
        all.order = orderBy(list.first) + ", " + secondOrder + rowIdOrder;
        return {all};
    }
    std::vector<Range> ranges;
    // The rest of the key's group of equal sort values: later row ids.
    Range sameGroup;
    appendEqual(sameGroup, list.first, key->first);
    if (list.second.name)
        appendEqual(sameGroup, list.second, key->second);
    sameGroup.where += list.rowIdDescending ? " AND rowid < ?" : " AND rowid > ?";
    sameGroup.rowId = key->rowId;
    sameGroup.order = rowIdOrder;
    ranges.push_back(std::move(sameGroup));
    // The rest of the key's first-column group: later second values.
    if (list.second.name) {
        Range sameFirst;
        appendEqual(sameFirst, list.first, key->first);
        for (Range &r : rangesAfter(sameFirst, list.second, key->second, ", " + rowIdOrder))
            ranges.push_back(std::move(r));
    }
    // Everything after the key's first value.
    for (Range &r : rangesAfter(Range{}, list.first, key->first, ", " + secondOrder + rowIdOrder))
        ranges.push_back(std::move(r));
    return ranges;
}

KeyValue keyValue(SQLite::Statement &st, const char *column)
{
    KeyValue v;
    if (!column)
        return v;
    const SQLite::Column c = st.getColumn(column);
    switch (c.getType()) {
    case SQLITE_NULL:
        return v;
    case SQLITE_BLOB:
        v.type = KeyValue::Blob;
        break;
    default: // text (the columns have text affinity: numbers are stored as text)
        v.type = KeyValue::Text;
        break;
    }
    v.bytes = QByteArray(static_cast<const char *>(c.getBlob()), c.getBytes());
    return v;
}

// On the database thread: at most limit rows of the list that follow key.
QList<Row> readRows(SQLite::Database &db, const List &list, const std::optional<Key> &key, int limit,
                    QSet<QString> *watched = nullptr)
{
    if (list.watched)
        watch::ensureTables(db);
    QList<Row> rows;
    for (const Range &range : rangesFollowing(list, key)) {
        if (rows.size() >= limit)
            break;
        std::string sql = std::string("SELECT ") + kLightColumns + (list.watched ? kWatchedColumn : "") +
                          " FROM papers WHERE " + list.filter + range.where;
        if (!range.order.empty())
            sql += " ORDER BY " + range.order;
        sql += " LIMIT ?";
        SQLite::Statement st(db, sql);
        int i = 1;
        for (const std::string &value : list.filterValues)
            st.bind(i++, value);
        for (const KeyValue &value : range.values) {
            if (value.type == KeyValue::Blob)
                st.bind(i++, value.bytes.constData(), int(value.bytes.size()));
            else
                st.bind(i++, std::string(value.bytes.constData(), size_t(value.bytes.size())));
        }
        if (range.rowId)
            st.bind(i++, static_cast<int64_t>(*range.rowId));
        st.bind(i, int(limit - rows.size()));
        while (st.executeStep()) {
            Row row;
            // The key first: reading a value as text changes the type SQLite reports.
            row.key.first = keyValue(st, list.first.name);
            row.key.second = keyValue(st, list.second.name);
            row.key.rowId = st.getColumn("qm_rowid").getInt64();
            row.paper = Paper::fromStatement(st);
            if (watched && st.getColumn("qm_watched").getInt() != 0)
                watched->insert(row.paper.id);
            rows.append(std::move(row));
        }
    }
    return rows;
}

// On the database thread: one page of the list after the cursor.
PaperPages::PaperPage readPage(SQLite::Database &db, const List &list, const PaperPages::PageCursor &after, int limit)
{
    PaperPages::PaperPage page;
    QList<Row> rows = readRows(db, list, after.key, limit, list.watched ? &page.watched : nullptr);
    page.next = after;
    if (!rows.isEmpty())
        page.next.key = rows.last().key;
    page.papers.reserve(rows.size());
    for (Row &row : rows)
        page.papers.append(std::move(row.paper));
    page.atEnd = page.papers.size() < limit;
    return page;
}

// Three-way comparison of two values as SQLite orders them (BINARY collation).
int compareValues(const KeyValue &a, const KeyValue &b)
{
    if (a.type != b.type)
        return a.type < b.type ? -1 : 1;
    if (a.type == KeyValue::Null)
        return 0;
    const qsizetype n = std::min(a.bytes.size(), b.bytes.size());
    const int c = n ? std::memcmp(a.bytes.constData(), b.bytes.constData(), size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.bytes.size() == b.bytes.size() ? 0 : (a.bytes.size() < b.bytes.size() ? -1 : 1);
}

} // namespace

QCoro::Task<PaperPages::PaperPage> PaperPages::getUnreadPapersPage(QString tier, PaperOrder order, PageCursor after,
                                                                    int limit)
{
    auto job = CoreDataStack::instance()->run([tier, order, after, limit](SQLite::Database &db) {
        List list = unreadList(order, tier, false);
        list.watched = true;
        return readPage(db, list, after, limit);
    });
    co_return co_await job;
}

QCoro::Task<PaperPages::PaperPage> PaperPages::getReadPapersPage(PageCursor after, int limit)
{
    auto job = CoreDataStack::instance()->run(
        [after, limit](SQLite::Database &db) { return readPage(db, readList(), after, limit); });
    co_return co_await job;
}

QCoro::Task<PaperPages::PaperPage> PaperPages::getFavoritePapersPage(PageCursor after, int limit)
{
    auto job = CoreDataStack::instance()->run(
        [after, limit](SQLite::Database &db) { return readPage(db, favoriteList(), after, limit); });
    co_return co_await job;
}

QCoro::Task<PaperPages::PaperPage> PaperPages::getWatchedPapersPage(PageCursor after, int limit)
{
    auto job = CoreDataStack::instance()->run([after, limit](SQLite::Database &db) {
        watch::ensureTables(db);
        return readPage(db, watchedList(db), after, limit);
    });
    co_return co_await job;
}

QCoro::Task<QList<PaperPages::CardRow>> PaperPages::getCardPageAfter(CardOrder order, std::optional<CardKey> after,
                                                                     int limit)
{
    auto job = CoreDataStack::instance()->run([order, after, limit](SQLite::Database &db) {
        return readRows(db, unreadList(order, QStringLiteral("All"), false), after, limit);
    });
    co_return co_await job;
}

QCoro::Task<QList<PaperPages::CardRow>> PaperPages::getCardPageBefore(CardOrder order, std::optional<CardKey> before,
                                                                      int limit)
{
    auto job = CoreDataStack::instance()->run([order, before, limit](SQLite::Database &db) {
        return readRows(db, unreadList(order, QStringLiteral("All"), true), before, limit);
    });
    co_return co_await job;
}

bool PaperPages::cardKeyBefore(CardOrder order, const CardKey &a, const CardKey &b)
{
    const List list = unreadList(order, QStringLiteral("All"), false);
    int c = compareValues(a.first, b.first);
    if (c != 0)
        return list.first.descending ? c > 0 : c < 0;
    c = compareValues(a.second, b.second);
    if (c != 0)
        return list.second.descending ? c > 0 : c < 0;
    return a.rowId < b.rowId;
}

QCoro::Task<QString> PaperPages::getPaperAbstract(QString id)
{
    auto job = CoreDataStack::instance()->run([id](SQLite::Database &db) {
        SQLite::Statement st(db, "SELECT abstract FROM papers WHERE id = ?");
        st.bind(1, id.toStdString());
        if (!st.executeStep() || !st.getColumn(0).isText())
            return QString();
        return columnText(st.getColumn(0));
    });
    co_return co_await job;
}

} // namespace qm
