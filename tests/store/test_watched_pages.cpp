// The watched papers read a page at a time: the pages, read one after another, are the
// whole watched list in its order (as the whole-list read gives it), with light rows,
// both when few papers match (read from the matches) and when many do (read along
// the date index); a paper read between two pages neither repeats nor moves a row.
#include "store/core_data_stack.h"
#include "store/paper_pages.h"
#include "store/watch_words.h"
#include "fakes.h"
#include "store_support.h"

#include <QtTest>

using qmtest::awaitTask;
using qmtest::Row;

namespace {

// `count` papers, every `every`-th one watched, with dates that repeat, undated
// papers and journals in and out of order, so every part of the order is in play.
void storeWatched(int count, int every)
{
    QList<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r;
        r.id = QStringLiteral("w%1").arg((i * 7919) % count, 5, 10, QLatin1Char('0'));
        r.title = QStringLiteral("Paper %1").arg(i);
        r.journal = i % 4 == 0 ? QStringLiteral("AER") : QStringLiteral("JPE Just Accepted");
        if (i % 9 != 0)
            r.fdate = QStringLiteral("2024-03-%1T00:00:00.000").arg(1 + i % 20, 2, 10, QLatin1Char('0'));
        r.isRead = i % 11 == 0 ? 1 : 0;
        rows << r;
    }
    qmtest::insertRows(rows);
    qmtest::execSql(QStringLiteral("INSERT INTO paper_watch(id, terms) SELECT id, 'labor' FROM papers WHERE rowid % ") +
                    QString::number(every) + QStringLiteral(" = 0"));
    // The row of a paper deleted since: never listed.
    qmtest::execSql(QStringLiteral("INSERT INTO paper_watch(id, terms) VALUES ('gone', 'labor')"));
}

QStringList pagedIds(int limit)
{
    QStringList paged;
    qm::PaperPages::PageCursor cursor;
    for (int guard = 0; guard < 10000; ++guard) {
        const qm::PaperPages::PaperPage page = awaitTask(qm::PaperPages::getWatchedPapersPage(cursor, limit));
        for (const qm::Paper &p : page.papers) {
            if (!p.abstract.isEmpty() || p.title.isEmpty())
                return {QStringLiteral("not a light row: ") + p.id};
            paged << p.id;
        }
        cursor = page.next;
        if (page.atEnd)
            break;
    }
    return paged;
}

} // namespace

class TestWatchedPages : public QObject {
    Q_OBJECT

private slots:
    void pagesMakeTheWholeListInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("limit");
        QTest::newRow("few matches, one at a time") << 300 << 3 << 1;
        QTest::newRow("few matches, uneven pages") << 300 << 3 << 7;
        QTest::newRow("many matches, uneven pages") << 6000 << 2 << 37;
        QTest::newRow("many matches, one page") << 6000 << 2 << 5000;
    }
    void pagesMakeTheWholeListInOrder()
    {
        QFETCH(int, count);
        QFETCH(int, every);
        QFETCH(int, limit);
        qmtest::FakeServices services;
        storeWatched(count, every);
        const QStringList whole = qmtest::ids(awaitTask(qm::WatchWords::getWatchedPapers()));
        QVERIFY(whole.size() > count / every / 2);
        QCOMPARE(pagedIds(limit), whole);
    }

    void aPaperReadBetweenPages()
    {
        qmtest::FakeServices services;
        storeWatched(60, 2);
        const auto first = awaitTask(qm::PaperPages::getWatchedPapersPage({}, 4));
        QCOMPARE(first.papers.size(), 4);
        const QStringList whole = qmtest::ids(awaitTask(qm::WatchWords::getWatchedPapers()));
        // The last paper of the page and the next one are read meanwhile.
        qmtest::execSql(QStringLiteral("UPDATE papers SET isRead = 1 WHERE id IN (?, ?)"),
                        {whole.at(3), whole.at(4)});
        const auto second = awaitTask(qm::PaperPages::getWatchedPapersPage(first.next, 4));
        QCOMPARE(qmtest::ids(second.papers), whole.mid(5, 4));
    }
};

QTEST_GUILESS_MAIN(TestWatchedPages)
#include "test_watched_pages.moc"
