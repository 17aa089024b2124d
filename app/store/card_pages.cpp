// Pages of the card deck: the unread papers in date or journal order, read a page at
// a time from either end by short keyset queries (each starts right after the last
// card it was given), so the deck opens at the same cost with ten or a million papers.
//
// A page is a few statements, one per range of the sort index that can follow the
// key: the rest of the key's (first, second) group, the rest of its first-column
// group, then everything after its first column (undated papers as a range of their
// own, since NULL sorts last in a descending order). Each statement reads its range
// in index order and stops at the page's size.
#include "store/core_data_stack.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qm {

namespace {

using CardOrder = CoreDataStack::CardOrder;
using CardKey = CoreDataStack::CardKey;
using CardKeyValue = CoreDataStack::CardKeyValue;
using CardRow = CoreDataStack::CardRow;

// The pages are read through the unread lists' order indexes (idx_papers_date and
// idx_papers_journal, made when the file is opened): the unread flag, then the
// order's two columns in their directions, and the row id SQLite appends, which
// breaks ties.

// The light row (every column but the abstract, which stays empty when it is a text)
// and the row id for the key.
constexpr const char *kLightColumns =
    "id, journal, title, author, date, CASE WHEN typeof(abstract) = 'text' THEN '' ELSE abstract END AS abstract, "
    "isRead, link, tier, fdate, rowid AS qm_rowid";

struct Column {
    const char *name;
    bool descending;
};

struct Order {
    Column first;
    Column second;
    bool rowIdDescending;
};

Order orderOf(CardOrder order, bool backwards)
{
    Order o = order == CardOrder::ByDate ? Order{{"fdate", true}, {"journal", false}, false}
                                         : Order{{"journal", false}, {"date", true}, false};
    if (backwards) {
        o.first.descending = !o.first.descending;
        o.second.descending = !o.second.descending;
        o.rowIdDescending = true;
    }
    return o;
}

std::string orderBy(const Column &c)
{
    return std::string(c.name) + (c.descending ? " DESC" : " ASC");
}

// One range: a where clause (after "isRead = 0 AND") with its values, and its order.
struct Range {
    std::string where;
    std::vector<CardKeyValue> values;
    std::optional<qint64> rowId; // bound after the values
    std::string order;
};

// "col is v" as a clause; NULL compares with IS.
void appendEqual(Range &range, const Column &c, const CardKeyValue &v)
{
    if (v.type == CardKeyValue::Null) {
        range.where += std::string(" AND ") + c.name + " IS NULL";
    } else {
        range.where += std::string(" AND ") + c.name + " = ?";
        range.values.push_back(v);
    }
}

// The ranges of the rows of column c that come after v in c's direction, in order.
// NULL is the smallest value: first going up, last going down.
std::vector<Range> rangesAfter(const Range &base, const Column &c, const CardKeyValue &v, const std::string &rest)
{
    std::vector<Range> out;
    const std::string order = orderBy(c) + rest;
    if (!c.descending) {
        Range r = base;
        if (v.type == CardKeyValue::Null) {
            r.where += std::string(" AND ") + c.name + " IS NOT NULL";
        } else {
            r.where += std::string(" AND ") + c.name + " > ?";
            r.values.push_back(v);
        }
        r.order = order;
        out.push_back(std::move(r));
    } else if (v.type != CardKeyValue::Null) {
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

std::vector<Range> rangesFollowing(const Order &o, const std::optional<CardKey> &key)
{
    const std::string rowIdOrder = o.rowIdDescending ? "rowid DESC" : "rowid ASC";
    if (!key) {
        Range all;
        all.order = orderBy(o.first) + ", " + orderBy(o.second) + ", " + rowIdOrder;
        return {all};
    }
    std::vector<Range> ranges;
    // The rest of the key's (first, second) group: later row ids.
    Range sameGroup;
    appendEqual(sameGroup, o.first, key->first);
    appendEqual(sameGroup, o.second, key->second);
    sameGroup.where += o.rowIdDescending ? " AND rowid < ?" : " AND rowid > ?";
    sameGroup.rowId = key->rowId;
    sameGroup.order = rowIdOrder;
    ranges.push_back(std::move(sameGroup));
    // The rest of the key's first-column group: later second values.
    Range sameFirst;
    appendEqual(sameFirst, o.first, key->first);
    for (Range &r : rangesAfter(sameFirst, o.second, key->second, ", " + rowIdOrder))
        ranges.push_back(std::move(r));
    // Everything after the key's first value.
    for (Range &r : rangesAfter(Range{}, o.first, key->first, ", " + orderBy(o.second) + ", " + rowIdOrder))
        ranges.push_back(std::move(r));
    return ranges;
}

CardKeyValue keyValue(SQLite::Statement &st, const char *column)
{
    const SQLite::Column c = st.getColumn(column);
    CardKeyValue v;
    switch (c.getType()) {
    case SQLITE_NULL:
        return v;
    case SQLITE_BLOB:
        v.type = CardKeyValue::Blob;
        break;
    default: // text (the columns have text affinity: numbers are stored as text)
        v.type = CardKeyValue::Text;
        break;
    }
    v.bytes = QByteArray(static_cast<const char *>(c.getBlob()), c.getBytes());
    return v;
}

QList<CardRow> readRanges(SQLite::Database &db, CardOrder order, bool backwards, const std::optional<CardKey> &key,
                          int limit)
{
    const Order o = orderOf(order, backwards);
    const char *firstName = order == CardOrder::ByDate ? "fdate" : "journal";
    const char *secondName = order == CardOrder::ByDate ? "journal" : "date";
    QList<CardRow> rows;
    for (const Range &range : rangesFollowing(o, key)) {
        if (rows.size() >= limit)
            break;
        std::string sql = std::string("SELECT ") + kLightColumns + " FROM papers WHERE isRead = 0" + range.where;
        if (!range.order.empty())
            sql += " ORDER BY " + range.order;
        sql += " LIMIT ?";
        SQLite::Statement st(db, sql);
        int i = 1;
        for (const CardKeyValue &value : range.values) {
            if (value.type == CardKeyValue::Blob)
                st.bind(i++, value.bytes.constData(), int(value.bytes.size()));
            else
                st.bind(i++, std::string(value.bytes.constData(), size_t(value.bytes.size())));
        }
        if (range.rowId)
            st.bind(i++, static_cast<int64_t>(*range.rowId));
        st.bind(i, int(limit - rows.size()));
        while (st.executeStep()) {
            CardRow row;
            // The key first: reading a value as text changes the type SQLite reports.
            row.key.first = keyValue(st, firstName);
            row.key.second = keyValue(st, secondName);
            row.key.rowId = st.getColumn("qm_rowid").getInt64();
            row.paper = Paper::fromStatement(st);
            rows.append(std::move(row));
        }
    }
    return rows;
}

// Three-way comparison of two values as SQLite orders them (BINARY collation).
int compareValues(const CardKeyValue &a, const CardKeyValue &b)
{
    if (a.type != b.type)
        return a.type < b.type ? -1 : 1;
    if (a.type == CardKeyValue::Null)
        return 0;
    const qsizetype n = std::min(a.bytes.size(), b.bytes.size());
    const int c = n ? std::memcmp(a.bytes.constData(), b.bytes.constData(), size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.bytes.size() == b.bytes.size() ? 0 : (a.bytes.size() < b.bytes.size() ? -1 : 1);
}

} // namespace

bool CoreDataStack::cardKeyBefore(CardOrder order, const CardKey &a, const CardKey &b)
{
    const Order o = orderOf(order, false);
    int c = compareValues(a.first, b.first);
    if (c != 0)
        return o.first.descending ? c > 0 : c < 0;
    c = compareValues(a.second, b.second);
    if (c != 0)
        return o.second.descending ? c > 0 : c < 0;
    return a.rowId < b.rowId;
}

QCoro::Task<QList<CoreDataStack::CardRow>> CoreDataStack::getCardPageAfter(CardOrder order, std::optional<CardKey> after,
                                                                           int limit)
{
    auto job = run([order, after, limit](SQLite::Database &db) { return readRanges(db, order, false, after, limit); });
    co_return co_await job;
}

QCoro::Task<QList<CoreDataStack::CardRow>> CoreDataStack::getCardPageBefore(CardOrder order,
                                                                            std::optional<CardKey> before, int limit)
{
    auto job = run([order, before, limit](SQLite::Database &db) { return readRanges(db, order, true, before, limit); });
    co_return co_await job;
}

} // namespace qm
