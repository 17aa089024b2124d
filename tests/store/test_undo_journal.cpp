// Undo of changes to papers on a real SQLite file: every change a screen makes is
// put back exactly (whole rows, rowid included), in one transaction, also when other
// papers came and went in between and when the undo is asked for mid-change.
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "fakes.h"
#include "store_support.h"

#include <QSignalSpy>
#include <QtTest>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

using qmtest::awaitTask;
using qmtest::Row;
using Table = QList<QVariantList>;

namespace {

qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}
qm::UndoJournal *journal()
{
    return qm::UndoJournal::instance();
}

// Every row of papers with its rowid and every column, with SQLite's own types
// (NULL stays distinct from an empty text, 1 from "1").
Table wholeTable()
{
    return awaitTask(store()->run([](SQLite::Database &db) {
        Table rows;
        SQLite::Statement st(db, "SELECT rowid, * FROM papers ORDER BY rowid");
        while (st.executeStep()) {
            QVariantList row;
            for (int i = 0; i < st.getColumnCount(); ++i) {
                const SQLite::Column c = st.getColumn(i);
                if (c.isNull())
                    row << QVariant();
                else if (c.isInteger())
                    row << QVariant::fromValue<qint64>(c.getInt64());
                else if (c.isFloat())
                    row << c.getDouble();
                else
                    row << QString::fromUtf8(c.getText()) + QStringLiteral("|text");
            }
            rows << row;
        }
        return rows;
    }));
}

// Papers in every read state and tier, with a NULL tier, a NULL date and rowids with
// gaps (deleted rows before).
void seed(int unreadCount = 6)
{
    QList<Row> rows;
    for (int i = 0; i < unreadCount + 6; ++i) {
        Row r;
        r.id = QString::number(1700000000000 + i);
        r.title = QStringLiteral("Paper %1, \"quoted\" & more").arg(i);
        r.isRead = i < unreadCount ? 0 : i % 2 == 0 ? 1 : 2;
        r.tier = r.isRead == 2 ? QVariant(QStringLiteral("TF")) : i % 3 == 0 ? QVariant() : QVariant(i % 3 == 1 ? "T5" : "F3");
        r.fdate = i % 4 == 0 ? QVariant() : QVariant(QStringLiteral("2024-03-%1T00:00:00.000").arg(10 + i % 10));
        rows << r;
    }
    qmtest::insertRows(rows);
    qmtest::execSql("DELETE FROM papers WHERE id IN (?, ?)", {QString::number(1700000000000 + 1), QString::number(1700000000000 + 4)});
}

// Runs a change bracketed by the journal, as the screens do.
QCoro::Task<bool> change(QString change, QString id)
{
    if (change == "markPaperAsRead")
        return store()->markPaperAsRead(id);
    return [](QString change, QString id) -> QCoro::Task<bool> {
        if (change == "addPaperToFavorites") {
            auto job = store()->addPaperToFavorites(id);
            co_await job;
        } else if (change == "readTFPaperById") {
            auto job = store()->readTFPaperById(id);
            co_await job;
        } else if (change == "deletePaperById") {
            auto job = store()->deletePaperById(id);
            co_await job;
        } else if (change == "markAllPapersAsRead") {
            auto job = store()->markAllPapersAsRead(id);
            co_await job;
        } else if (change == "deleteAllPapers") {
            auto job = store()->deleteAllPapers();
            co_await job;
        } else if (change == "deleteAllReadPapers") {
            auto job = store()->deleteAllReadPapers();
            co_await job;
        }
        co_return true;
    }(change, id);
}

// Runs a change bracketed by the journal, as the screens do.
QCoro::Task<> recorded(qm::UndoScope scope, QString name, QString id)
{
    auto begin = journal()->begin(scope, name);
    const int entry = co_await begin;
    auto job = change(name, id);
    const bool ok = co_await job;
    journal()->finish(entry, ok);
}

} // namespace

class TestUndoJournal : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    void init()
    {
        m_services = std::make_unique<qmtest::FakeServices>();
        journal()->clear();
    }
    void cleanup() { m_services.reset(); }

    void everyChangeIsPutBackExactly_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("argument"); // id or tier
        QTest::addColumn<int>("scope");        // 0 paper, 1 unread of tier, 2 read, 3 all
        QTest::addColumn<int>("rowsTouched");
        QTest::newRow("swipe / mark read") << "markPaperAsRead" << "1700000000002" << 0 << 1;
        QTest::newRow("add to favourites") << "addPaperToFavorites" << "1700000000003" << 0 << 1;
        QTest::newRow("favourite to read bin") << "readTFPaperById" << "1700000000007" << 0 << 1;
        QTest::newRow("delete paper") << "deletePaperById" << "1700000000008" << 0 << 1;
        QTest::newRow("mark all read, all tiers") << "markAllPapersAsRead" << "All" << 1 << 4;
        QTest::newRow("mark all read, one tier") << "markAllPapersAsRead" << "F3" << 1 << 2;
        QTest::newRow("delete all") << "deleteAllPapers" << "" << 3 << 10;
        QTest::newRow("delete read papers") << "deleteAllReadPapers" << "" << 2 << 3;
    }
    void everyChangeIsPutBackExactly()
    {
        QFETCH(QString, change);
        QFETCH(QString, argument);
        QFETCH(int, scope);
        QFETCH(int, rowsTouched);
        seed();
        const Table before = wholeTable();
        const qm::UndoScope s = scope == 0 ? qm::UndoScope::paper(argument)
                                : scope == 1 ? qm::UndoScope::unread(argument)
                                : scope == 2 ? qm::UndoScope::read()
                                             : qm::UndoScope::all();
        awaitTask(recorded(s, change, argument));
        QVERIFY(wholeTable() != before);
        QVERIFY(journal()->canUndo());

        QSignalSpy undone(journal(), &qm::UndoJournal::undone);
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.rowCount, rowsTouched);
        QCOMPARE(result.label, change);
        QCOMPARE(wholeTable(), before);
        QCOMPARE(undone.count(), 1);
        QVERIFY(!journal()->canUndo());
        // Nothing left to undo: a second undo changes nothing.
        QCOMPARE(awaitTask(journal()->undoLast()).rowCount, 0);
        QCOMPARE(wholeTable(), before);
    }

    void undoesInReverseOrderOfTheChanges()
    {
        seed();
        const Table start = wholeTable();
        awaitTask(recorded(qm::UndoScope::paper("1700000000002"), "markPaperAsRead", "1700000000002"));
        const Table afterFirst = wholeTable();
        awaitTask(recorded(qm::UndoScope::paper("1700000000003"), "addPaperToFavorites", "1700000000003"));
        awaitTask(journal()->undoLast());
        QCOMPARE(wholeTable(), afterFirst);
        awaitTask(journal()->undoLast());
        QCOMPARE(wholeTable(), start);
    }

    void deletedRowsComeBackBesideNewOnes()
    {
        // Delete all, then a refresh stores a paper that takes the freed rowid: undo
        // keeps the new paper and brings the old ones back with every column.
        seed();
        const Table before = wholeTable();
        awaitTask(recorded(qm::UndoScope::all(), "deleteAllPapers", {}));
        Row fresh;
        fresh.id = "1800000000000";
        fresh.title = "Stored after the delete";
        qmtest::insertRows({fresh});
        awaitTask(journal()->undoLast());
        const Table after = wholeTable();
        QCOMPARE(after.size(), before.size() + 1);
        auto withoutRowid = [](Table t) {
            for (QVariantList &r : t)
                r.removeFirst();
            std::sort(t.begin(), t.end(), [](const QVariantList &a, const QVariantList &b) {
                return a[0].toString() < b[0].toString();
            });
            return t;
        };
        Table expected = withoutRowid(before);
        Table got = withoutRowid(after);
        const auto freshRow = std::find_if(got.begin(), got.end(), [](const QVariantList &r) {
            return r[0].toString().startsWith("1800000000000");
        });
        QVERIFY(freshRow != got.end());
        got.erase(freshRow);
        QCOMPARE(got, expected);
        // Every old row whose rowid was still free has it again.
        int sameRowid = 0;
        for (const QVariantList &r : before)
            sameRowid += after.contains(r);
        QCOMPARE(sameRowid, before.size() - 1);
    }

    void undoAskedMidChangeWaitsForTheChange()
    {
        seed();
        const Table before = wholeTable();
        // The undo is asked for right after the copy, before the change ran.
        const int entry = awaitTask(journal()->begin(qm::UndoScope::paper("1700000000002"), "read"));
        QVERIFY(entry > 0);
        bool undoDone = false;
        auto undo = [](bool &done) -> QCoro::Task<> {
            auto job = qm::UndoJournal::instance()->undoLast();
            co_await job;
            done = true;
        }(undoDone);
        QTest::qWait(50);
        QVERIFY(!undoDone);
        QVERIFY(awaitTask(store()->markPaperAsRead("1700000000002")));
        journal()->finish(entry, true);
        QTRY_VERIFY(undoDone);
        QCOMPARE(wholeTable(), before);
    }

    void aChangeThatFailedIsNotUndone()
    {
        seed();
        awaitTask(recorded(qm::UndoScope::paper("1700000000002"), "markPaperAsRead", "1700000000002"));
        const Table afterFirst = wholeTable();
        // No such paper: the entry is dropped, undo goes to the change before.
        awaitTask(recorded(qm::UndoScope::paper("nope"), "markPaperAsRead", "nope"));
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.ids, QStringList{"1700000000002"});
        QVERIFY(wholeTable() != afterFirst);
        QVERIFY(!journal()->canUndo());
    }

    void bulkUndoOfTenThousandPapers()
    {
        seed(10000);
        const Table before = wholeTable();
        awaitTask(recorded(qm::UndoScope::unread("All"), "markAllPapersAsRead", "All"));
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE isRead = 0"), QVariantList{qint64(0)});
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.rowCount, 9998); // two of the seeded unread papers were deleted
        QVERIFY(result.ids.isEmpty()); // too many to list: screens reload instead
        QCOMPARE(wholeTable(), before);
    }

    void aReopenedConnectionLeavesNothingToRestore()
    {
        seed();
        awaitTask(recorded(qm::UndoScope::paper("1700000000002"), "markPaperAsRead", "1700000000002"));
        store()->closeForTesting();
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(journal()->undoLast()));
    }
};

QTEST_GUILESS_MAIN(TestUndoJournal)
#include "test_undo_journal.moc"
