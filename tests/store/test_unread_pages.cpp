// Pages of the unread lists on a real SQLite file: read one after the other they give
// exactly the whole list in its order (ties across a page end, papers without a
// parsed date, every tier, both orders), rows are light, the abstract and the watch
// marks come with them as asked, and each page's statements read an index range
// without sorting.
#include "store/store_job.h"
#include "store/paper_pages.h"
#include "fakes.h"
#include "store_support.h"

#include <QtTest>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>

using qmtest::awaitTask;
using qmtest::Row;
using Order = qm::PaperPages::PaperOrder;

namespace {
qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

// 300 papers: four journals, twelve dates (many ties of date and journal), one in
// seven without a parsed date, date texts that tie too, every tier, a third read.
QList<Row> fixture()
{
    const QStringList tiers = {"T5", "AEA", "R3", "F3", "A3", "SS", "TF"};
    const QStringList journals = {"QJE Advance", "AER Forthcoming", "JF Early View", "Econometrica Forthcoming"};
    QList<Row> rows;
    for (int i = 0; i < 300; ++i) {
        Row r;
        r.id = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
        r.title = QStringLiteral("Paper %1").arg(i);
        r.isRead = i % 3 == 2 ? 1 : 0;
        r.tier = tiers.at((i * 5) % tiers.size());
        r.journal = journals.at((i * 7) % journals.size());
        const int day = 1 + (i * 11) % 12;
        r.fdate = i % 7 == 3 ? QVariant() : QVariant(QStringLiteral("2024-03-%1T09:00:00.000").arg(day, 2, 10, QLatin1Char('0')));
        r.date = QStringLiteral("%1 Mar 2024").arg(day);
        r.abstract = QStringLiteral("Abstract %1").arg(i);
        rows.append(r);
    }
    return rows;
}

// The order of the list worked out here, independently of SQL: the keys as the
// lists define them, ties in the order stored.
QStringList expectedOrder(const QList<Row> &rows, const QString &tier, Order order)
{
    QList<int> picked;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].isRead == 0 && (tier == "All" || rows[i].tier.toString() == tier))
            picked.append(i);
    auto fdateLess = [](const QVariant &a, const QVariant &b) { // descending, no date last
        if (a.isNull() != b.isNull())
            return b.isNull();
        return !a.isNull() && a.toString() > b.toString();
    };
    std::stable_sort(picked.begin(), picked.end(), [&](int a, int b) {
        const Row &x = rows[a];
        const Row &y = rows[b];
        if (order == Order::ByDate) {
            if (x.fdate != y.fdate)
                return fdateLess(x.fdate, y.fdate);
            return x.journal < y.journal;
        }
        if (x.journal != y.journal)
            return x.journal < y.journal;
        return x.date > y.date;
    });
    QStringList ids;
    for (int i : picked)
        ids << rows[i].id;
    return ids;
}

QStringList readAllPages(const QString &tier, Order order, int pageSize, int *pages = nullptr)
{
    qm::PaperPages::PageCursor cursor;
    QStringList ids;
    int count = 0;
    for (;;) {
        const auto page = awaitTask(qm::PaperPages::getUnreadPapersPage(tier, order, cursor, pageSize));
        ++count;
        ids += qmtest::ids(page.papers);
        cursor = page.next;
        if (page.atEnd)
            break;
        if (count > 1000)
            break; // never ends: the comparison below fails
    }
    if (pages)
        *pages = count;
    return ids;
}

// Captures the statements the store runs, with their bound values.
struct StatementLog {
    QStringList statements;
    static int trace(unsigned, void *ctx, void *p, void *)
    {
        char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(p));
        if (sql) {
            static_cast<StatementLog *>(ctx)->statements << QString::fromUtf8(sql);
            sqlite3_free(sql);
        }
        return 0;
    }
    void start()
    {
        awaitTask(store()->run([this](SQLite::Database &db) {
            sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &StatementLog::trace, this);
        }));
    }
    void stop()
    {
        awaitTask(store()->run([](SQLite::Database &db) { sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr); }));
    }
};

QStringList queryPlan(const QString &sql)
{
    return awaitTask(store()->run([sql](SQLite::Database &db) {
        SQLite::Statement st(db, "EXPLAIN QUERY PLAN " + sql.toStdString());
        QStringList lines;
        while (st.executeStep())
            lines << QString::fromUtf8(st.getColumn(3).getText());
        return lines;
    }));
}
} // namespace

class TestUnreadPages : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup() { m_services.reset(); }

    void pagesFollowTheWholeOrder_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<Order>("order");
        QTest::addColumn<int>("pageSize");
        for (const QString tier : {"All", "T5", "TF", "R3"}) {
            for (const int size : {1, 4, 25, 1000}) {
                QTest::addRow("%s by date, pages of %d", qPrintable(tier), size) << tier << Order::ByDate << size;
                QTest::addRow("%s by journal, pages of %d", qPrintable(tier), size) << tier << Order::ByJournal << size;
            }
        }
    }
    void pagesFollowTheWholeOrder()
    {
        QFETCH(QString, tier);
        QFETCH(Order, order);
        QFETCH(int, pageSize);
        const QList<Row> rows = fixture();
        qmtest::insertRows(rows);
        const QStringList expected = expectedOrder(rows, tier, order);
        QVERIFY(expected.size() > 10);
        int pages = 0;
        QCOMPARE(readAllPages(tier, order, pageSize, &pages), expected);
        // A list that fills its last page exactly ends with one empty page.
        QCOMPARE(pages, int(expected.size()) / pageSize + 1);
        // The same keys, in the same sequence, as the whole-list queries.
        const QList<qm::Paper> whole = awaitTask(order == Order::ByDate ? store()->getPapersSortedByDate(tier)
                                                                         : store()->getPapersSortedByJournal(tier));
        QHash<QString, qm::Paper> byId;
        for (const qm::Paper &p : whole)
            byId.insert(p.id, p);
        QCOMPARE(whole.size(), expected.size());
        for (int i = 0; i < whole.size(); ++i) {
            const qm::Paper &mine = byId.value(expected[i]);
            QCOMPARE(mine.fdate, whole[i].fdate);
            QCOMPARE(mine.journal, whole[i].journal);
            if (order == Order::ByJournal)
                QCOMPARE(mine.date, whole[i].date);
        }
    }

    // A page that ends inside a run of equal keys, and one that ends on the last dated
    // paper: the next page goes on exactly after it, also when rows were added or
    // taken out between the two pages.
    void pageEndsInsideTiesAndBeforeTheUndated()
    {
        QList<Row> rows;
        for (int i = 0; i < 6; ++i) {
            Row r;
            r.id = QStringLiteral("t%1").arg(i);
            r.title = r.id;
            r.fdate = QStringLiteral("2024-03-05T00:00:00.000"); // all tie on date and journal
            rows << r;
        }
        for (int i = 0; i < 3; ++i) {
            Row r;
            r.id = QStringLiteral("u%1").arg(i);
            r.title = r.id;
            rows << r; // no parsed date
        }
        qmtest::insertRows(rows);
        auto first = awaitTask(qm::PaperPages::getUnreadPapersPage("All", Order::ByDate, {}, 4));
        QCOMPARE(qmtest::ids(first.papers), (QStringList{"t0", "t1", "t2", "t3"}));
        QVERIFY(!first.atEnd);
        // t4 read and a new tie stored meanwhile: t6 sorts after t5, so it comes too.
        qmtest::execSql("UPDATE papers SET isRead = 1 WHERE id = 't4'");
        Row late;
        late.id = "t6";
        late.title = "t6";
        late.fdate = QStringLiteral("2024-03-05T00:00:00.000");
        qmtest::insertRows({late});
        auto second = awaitTask(qm::PaperPages::getUnreadPapersPage("All", Order::ByDate, first.next, 3));
        QCOMPARE(qmtest::ids(second.papers), (QStringList{"t5", "t6", "u0"}));
        auto third = awaitTask(qm::PaperPages::getUnreadPapersPage("All", Order::ByDate, second.next, 3));
        QCOMPARE(qmtest::ids(third.papers), (QStringList{"u1", "u2"}));
        QVERIFY(third.atEnd);
    }

    void rowsAreLightAndCarryTheirWatchMark()
    {
        QList<Row> rows = fixture().mid(0, 6);
        rows[0].abstract = QString(20000, QLatin1Char('x'));
        qmtest::insertRows(rows);
        qmtest::execSql("CREATE TABLE IF NOT EXISTS paper_watch(id TEXT PRIMARY KEY, terms TEXT NOT NULL)");
        qmtest::execSql("INSERT INTO paper_watch(id, terms) VALUES('p000', 'growth'), ('p004', 'trade')");
        const auto page = awaitTask(qm::PaperPages::getUnreadPapersPage("All", Order::ByDate, {}, 10));
        QCOMPARE(page.papers.size(), 4);
        for (const qm::Paper &p : page.papers) {
            QVERIFY(p.abstract.isEmpty());
            QVERIFY(!p.title.isEmpty());
        }
        QCOMPARE(page.watched, (QSet<QString>{"p000", "p004"}));
        QCOMPARE(awaitTask(qm::PaperPages::getPaperAbstract("p000")), rows[0].abstract);
        QCOMPARE(awaitTask(qm::PaperPages::getPaperAbstract("p001")), QStringLiteral("Abstract 1"));
        QCOMPARE(awaitTask(qm::PaperPages::getPaperAbstract("missing")), QString());
    }

    // Every statement of a deep page reads a range of an index, in its order: no
    // scan of the table and no sorting, whatever the page's place. The tier counts
    // come from the isRead/tier index alone.
    void pagesAndCountsReadIndexes_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<Order>("order");
        QTest::newRow("all by date") << "All" << Order::ByDate;
        QTest::newRow("all by journal") << "All" << Order::ByJournal;
        QTest::newRow("tier by date") << "T5" << Order::ByDate;
        QTest::newRow("tier by journal") << "T5" << Order::ByJournal;
    }
    void pagesAndCountsReadIndexes()
    {
        QFETCH(QString, tier);
        QFETCH(Order, order);
        qmtest::insertRows(fixture());
        const auto first = awaitTask(qm::PaperPages::getUnreadPapersPage(tier, order, {}, 3));
        StatementLog log;
        log.start();
        awaitTask(qm::PaperPages::getUnreadPapersPage(tier, order, {}, 3));
        awaitTask(qm::PaperPages::getUnreadPapersPage(tier, order, first.next, 3));
        awaitTask(store()->getPaperCountsByTier());
        log.stop();
        // The first page is one statement; a page after a key one per index range.
        const QStringList pages = log.statements.filter("FROM papers WHERE");
        QVERIFY2(pages.size() >= 2, qPrintable(pages.join('\n')));
        for (const QString &sql : pages) {
            const QString plan = queryPlan(sql).join('\n');
            QVERIFY2(!plan.contains("TEMP B-TREE"), qPrintable(plan));
            QVERIFY2(!plan.contains("SCAN papers"), qPrintable(plan));
            QVERIFY2(plan.contains("USING INDEX"), qPrintable(plan));
        }
        const QString counts = queryPlan(log.statements.filter("GROUP BY tier").value(0)).join('\n');
        QVERIFY2(counts.contains("USING COVERING INDEX idx_isread_tier"), qPrintable(counts));
    }
};

QTEST_MAIN(TestUnreadPages)
#include "test_unread_pages.moc"
