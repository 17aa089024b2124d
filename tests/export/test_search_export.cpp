// Exporting the results of a search writes what the search screen lists for the same
// query and switch: the same papers (with "Unread Only", favourites stay and read
// papers go) in the same order.
#include "export/paper_export.h"
#include "store/search_rows.h"
#include "fakes.h"
#include "store_support.h"

#include <QtTest>

using qmtest::awaitTask;
using qmtest::Row;

namespace {
// Collects the ids of the papers an export of the search would write, in the order it writes them.
QStringList exportedIds(const QString &query, bool unreadOnly)
{
    const qm::ExportRequest request{qm::ExportSelection::Search, query, unreadOnly};
    QStringList ids;
    for (const qm::Paper &p : awaitTask(qm::ExportQuery::papersForExport(request)))
        ids << p.id;
    return ids;
}

// Collects the ids of the search screen's first page. The limit of 1000 is far above the five
// stored rows, so this one page holds every match.
QStringList screenIds(const QString &query, bool unreadOnly)
{
    QStringList ids;
    const auto page = awaitTask(qm::SearchRowsQuery::page(query, unreadOnly, {}, 1000));
    for (const qm::Paper &p : page.papers)
        ids << p.id;
    return ids;
}
} // namespace

class TestSearchExport : public QObject {
    Q_OBJECT

private slots:
    void theExportListsWhatTheScreenLists_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("unreadOnly");
        QTest::addColumn<QStringList>("expected");
        // Row 4 comes first and the others follow in id order, not as they were inserted.
        QTest::newRow("growth") << "growth" << false << QStringList{"4", "1", "2", "3"};
        // Row 2 (isRead 1) goes and row 3, a favourite with isRead 2, stays.
        QTest::newRow("growth, unread only") << "growth" << true << QStringList{"4", "1", "3"};
        // An empty query with the switch keeps every paper but the read one.
        QTest::newRow("everything, unread only") << "" << true << QStringList{"4", "5", "1", "3"};
        // A two-letter term matches the same four papers as the full word.
        QTest::newRow("short term") << "gr" << false << QStringList{"4", "1", "2", "3"};
    }
    void theExportListsWhatTheScreenLists()
    {
        QFETCH(QString, query);
        QFETCH(bool, unreadOnly);
        QFETCH(QStringList, expected);
        qmtest::FakeServices services;
        QList<Row> rows;
        const auto row = [](const char *id, const char *journal, const char *title, int isRead, const char *tier) {
            Row r;
            r.id = QString::fromLatin1(id);
            r.journal = QString::fromUtf8(journal);
            r.title = QString::fromUtf8(title);
            r.isRead = isRead;
            r.tier = QString::fromLatin1(tier);
            r.abstract = QStringLiteral("Abstract of ") + r.id;
            return r;
        };
        rows << row("1", "JUE in Press", "Growth one", 0, "T5") << row("2", "JoE in Press", "Growth read", 1, "T5")
             << row("3", "JoE in Press", "Growth favourite", 2, "TF") << row("4", "AER Forthcoming", "GROWTH", 0, "T5")
             << row("5", "AER Forthcoming", "Trade", 0, "T5");
        qmtest::insertRows(rows);
        // Both lists are checked against the same expected ids, so the export and the screen must
        // agree in membership and order.
        QCOMPARE(screenIds(query, unreadOnly), expected);
        QCOMPARE(exportedIds(query, unreadOnly), expected);
        // Whole papers, abstracts included.
        const auto papers = awaitTask(qm::ExportQuery::papersForExport({qm::ExportSelection::Search, query, unreadOnly}));
        // The export also fills each paper's abstract, set to "Abstract of " plus the id above.
        for (const qm::Paper &p : papers)
            QCOMPARE(p.abstract, QStringLiteral("Abstract of ") + p.id);
    }
};

QTEST_GUILESS_MAIN(TestSearchExport)
#include "test_search_export.moc"
