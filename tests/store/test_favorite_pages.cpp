// The favourites read a page at a time: the pages, read one after another, are the
// whole favourites list in its order, with light rows (no abstract), and a paper that
// stops being a favourite between two pages neither repeats nor moves a row.
#include "store/core_data_stack.h"
#include "store/paper_pages.h"
#include "fakes.h"
#include "store_support.h"

#include <QtTest>

using qmtest::awaitTask;
using qmtest::Row;

class TestFavoritePages : public QObject {
    Q_OBJECT

private slots:
    // Page sizes of 1, 7 and 100 cover single-row pages, a size that does not divide the
    // favourites count, and the whole list in one page.
    void pagesMakeTheWholeListInOrder_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("uneven pages") << 7;
        QTest::newRow("one page") << 100;
    }
    void pagesMakeTheWholeListInOrder()
    {
        QFETCH(int, limit);
        qmtest::FakeServices services;
        QList<Row> rows;
        for (int i = 0; i < 40; ++i) {
            Row r;
            // Stored out of id order: the list follows the storing order.
            r.id = QStringLiteral("p%1").arg((i * 17) % 40, 2, 10, QLatin1Char('0'));
            r.title = QStringLiteral("Paper %1").arg(i);
            r.abstract = QStringLiteral("Abstract %1").arg(i);
            // The mixed isRead and tier values leave some rows out of the favourites, so the pages
            // must filter the same way the reference list does.
            r.isRead = i % 3 == 0 ? 1 : 2;
            r.tier = i % 5 == 0 ? QStringLiteral("T5") : QStringLiteral("TF");
            rows << r;
        }
        qmtest::insertRows(rows);
        // The reference list comes from getRead2PapersByTier, read in one call.
        const QStringList whole = qmtest::ids(awaitTask(qm::CoreDataStack::instance()->getRead2PapersByTier()));
        // More than ten rows ensures several pages at sizes 1 and 7.
        QVERIFY(whole.size() > 10);

        QStringList paged;
        qm::PaperPages::PageCursor cursor;
        // The guard stops after 100 pages if atEnd never comes; the final comparison then fails
        // instead of the test hanging.
        for (int guard = 0; guard < 100; ++guard) {
            const qm::PaperPages::PaperPage page = awaitTask(qm::PaperPages::getFavoritePapersPage(cursor, limit));
            for (const qm::Paper &p : page.papers) {
                // Page rows leave the abstract empty even though every row was stored with one.
                QCOMPARE(p.abstract, QString());
                QCOMPARE(p.tier, QStringLiteral("TF"));
                QVERIFY(!p.title.isEmpty());
                paged << p.id;
            }
            // Each call continues from the previous page's next cursor.
            cursor = page.next;
            if (page.atEnd)
                break;
        }
        QCOMPARE(paged, whole);
    }

    void aPaperLeavingBetweenPages()
    {
        qmtest::FakeServices services;
        QList<Row> rows;
        for (int i = 0; i < 6; ++i) {
            Row r;
            r.id = QStringLiteral("f%1").arg(i);
            r.title = QStringLiteral("Favourite %1").arg(i);
            r.isRead = 2;
            r.tier = QStringLiteral("TF");
            rows << r;
        }
        qmtest::insertRows(rows);
        // A default cursor starts at the beginning of the list.
        const auto first = awaitTask(qm::PaperPages::getFavoritePapersPage({}, 3));
        QCOMPARE(qmtest::ids(first.papers), (QStringList{"f0", "f1", "f2"}));
        QVERIFY(!first.atEnd);
        // f2 was already shown on the first page and f3 not yet; both stop being favourites here.
        qmtest::execSql(QStringLiteral("UPDATE papers SET isRead = 1 WHERE id IN ('f2', 'f3')"));
        const auto second = awaitTask(qm::PaperPages::getFavoritePapersPage(first.next, 3));
        // The second page starts at f4: f2 does not come back, f3 is skipped, and no row moves
        // onto the first page.
        QCOMPARE(qmtest::ids(second.papers), (QStringList{"f4", "f5"}));
        QVERIFY(second.atEnd);
    }
};

QTEST_GUILESS_MAIN(TestFavoritePages)
#include "test_favorite_pages.moc"
