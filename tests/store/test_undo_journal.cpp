// Undo of changes to papers on a real SQLite file: every change a screen makes is
// put back exactly (whole rows, rowid included), in one transaction, also when other
// papers came and went in between and when the undo is asked for mid-change.
#include "store/store_job.h"
#include "store/undo_journal.h"
#include "store/paper_input.h"
#include "store/paper_intake.h"
#include "fakes.h"
#include "store_support.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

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

// Runs a change through the journal, as the screens do.
QCoro::Task<bool> change(QString change, QString id)
{
    if (change == "markPaperAsRead")
        return journal()->markPaperAsRead(id);
    return [](QString change, QString id) -> QCoro::Task<bool> {
        if (change == "addPaperToFavorites") {
            auto job = journal()->addPaperToFavorites(id);
            co_await job;
        } else if (change == "readTFPaperById") {
            auto job = journal()->readTFPaperById(id);
            co_await job;
        } else if (change == "deletePaperById") {
            auto job = journal()->deletePaperById(id);
            co_await job;
        } else if (change == "markAllPapersAsRead") {
            auto job = journal()->markAllPapersAsRead(id);
            co_await job;
        } else if (change == "deleteAllPapers") {
            auto job = journal()->deleteAllPapers();
            co_await job;
        } else if (change == "deleteAllReadPapers") {
            auto job = journal()->deleteAllReadPapers();
            co_await job;
        }
        co_return true;
    }(change, id);
}

QCoro::Task<> recorded(QString name, QString id)
{
    auto job = change(name, id);
    co_await job;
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
        QTest::addColumn<bool>("listed");      // the change is announced with the paper's id
        QTest::addColumn<int>("rowsTouched");
        QTest::addColumn<QString>("label");
        QTest::newRow("swipe / mark read") << "markPaperAsRead" << "1700000000002" << true << 1 << "Marked as Read";
        QTest::newRow("add to favourites") << "addPaperToFavorites" << "1700000000003" << true << 1 << "Added to Favorites";
        QTest::newRow("favourite to read bin") << "readTFPaperById" << "1700000000007" << true << 1 << "Marked as Read";
        QTest::newRow("delete paper") << "deletePaperById" << "1700000000008" << true << 1 << "Paper deleted";
        QTest::newRow("mark all read, all tiers") << "markAllPapersAsRead" << "All" << false << 4 << "Marked all as Read";
        QTest::newRow("mark all read, one tier") << "markAllPapersAsRead" << "F3" << false << 2 << "Marked all as Read";
        QTest::newRow("delete all") << "deleteAllPapers" << "" << false << 10 << "Deleted all papers";
        QTest::newRow("delete read papers") << "deleteAllReadPapers" << "" << false << 3 << "Deleted read papers";
    }
    void everyChangeIsPutBackExactly()
    {
        QFETCH(QString, change);
        QFETCH(QString, argument);
        QFETCH(bool, listed);
        QFETCH(int, rowsTouched);
        QFETCH(QString, label);
        seed();
        const Table before = wholeTable();
        QSignalSpy changes(store(), &qm::CoreDataStack::papersChanged);
        awaitTask(recorded(change, argument));
        QVERIFY(wholeTable() != before);
        QVERIFY(journal()->canUndo());
        // Announced once, with what changed.
        QCOMPARE(changes.count(), 1);
        const auto announced = changes.at(0).at(0).value<qm::PaperChange>();
        QCOMPARE(announced.many, !listed);
        if (listed)
            QCOMPARE(announced.ids, QStringList{argument});

        QSignalSpy undone(journal(), &qm::UndoJournal::undone);
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.rowCount, rowsTouched);
        QCOMPARE(result.label, label);
        QCOMPARE(wholeTable(), before);
        QCOMPARE(undone.count(), 1);
        QCOMPARE(changes.count(), 2); // the undo is announced once too, with the rows put back
        const auto putBack = changes.at(1).at(0).value<qm::PaperChange>();
        QCOMPARE(putBack.ids.size(), rowsTouched);
        if (listed)
            QCOMPARE(putBack.ids, QStringList{argument});
        QVERIFY(!journal()->canUndo());
        // Nothing left to undo: a second undo changes nothing.
        QCOMPARE(awaitTask(journal()->undoLast()).rowCount, 0);
        QCOMPARE(wholeTable(), before);
    }

    void undoesInReverseOrderOfTheChanges()
    {
        seed();
        const Table start = wholeTable();
        awaitTask(recorded("markPaperAsRead", "1700000000002"));
        const Table afterFirst = wholeTable();
        awaitTask(recorded("addPaperToFavorites", "1700000000003"));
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
        awaitTask(recorded("deleteAllPapers", {}));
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

    void undoNeverStoresAPaperTwice_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("refetchedId"); // the deleted paper a refresh stores again
        QTest::addColumn<QString>("refetchedTitle");
        QTest::newRow("one paper") << "deletePaperById" << "1700000000008" << "1700000000008"
                                   << "  paper 8, \"QUOTED\" & MORE *";
        QTest::newRow("read papers") << "deleteAllReadPapers" << "" << "1700000000008" << "Paper 8, \"quoted\" & more";
        QTest::newRow("all papers") << "deleteAllPapers" << "" << "1700000000002" << "PAPER 2, \"quoted\" & more";
    }
    void undoNeverStoresAPaperTwice()
    {
        // Delete, refresh (which stores a deleted paper again, as the service still
        // lists it), undo: the paper is stored once, the re-fetched copy stays, every
        // other deleted row comes back, and the result counts only those.
        QFETCH(QString, change);
        QFETCH(QString, argument);
        QFETCH(QString, refetchedId);
        QFETCH(QString, refetchedTitle);
        seed();
        const Table before = wholeTable();
        const QVariantList deleted = [&] {
            awaitTask(recorded(change, argument));
            QVariantList gone;
            for (const QVariantList &r : before)
                if (qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE id = ?", {r[1].toString().section('|', 0, 0)})
                        == QVariantList{qint64(0)})
                    gone << r[1].toString().section('|', 0, 0);
            return gone;
        }();
        QVERIFY(deleted.contains(refetchedId));

        qm::PaperInput again;
        again.journal = QStringLiteral("JPE Just Accepted");
        again.title = refetchedTitle;
        again.author = QStringLiteral("A. Author");
        again.date = QStringLiteral("15 Mar 2024");
        again.link = QStringLiteral("https://example.org/again");
        again.tier = QStringLiteral("T5");
        QVERIFY(awaitTask(qm::PaperIntake::insertPaper(again)));
        qm::PaperInput fresh = again;
        fresh.title = QStringLiteral("A paper new to the store");
        QVERIFY(awaitTask(qm::PaperIntake::insertPaper(fresh)));

        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.rowCount, int(deleted.size()) - 1);
        QVERIFY(!result.ids.contains(refetchedId));
        QCOMPARE(result.ids.size(), deleted.size() - 1);

        // Stored once: the copy the refresh stored (its own id and link).
        const QString folded = qm::feed::cleanTitle(refetchedTitle).toLower();
        QCOMPARE(qmtest::queryColumn("SELECT link FROM papers WHERE lower(title) = ?", {folded}),
                 QVariantList{"https://example.org/again"});
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE id = ?", {refetchedId}),
                 QVariantList{qint64(0)});
        // Every other row as it was (the refresh may have taken a freed rowid); the two
        // papers of the refresh beside them.
        const Table after = wholeTable();
        QCOMPARE(after.size(), before.size() + 1);
        Table afterColumns;
        for (const QVariantList &row : after)
            afterColumns << row.mid(1);
        for (const QVariantList &row : before)
            if (!row[1].toString().startsWith(refetchedId + "|"))
                QVERIFY2(afterColumns.contains(row.mid(1)), qPrintable(row[1].toString()));
        // The duplicate test agrees: nothing of the store is a duplicate of another.
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM (SELECT 1 FROM papers GROUP BY lower(title), "
                                     "lower(journal) HAVING COUNT(*) > 1)"),
                 QVariantList{qint64(0)});
        QVERIFY(!journal()->canUndo());
    }

    void undoOfOnlyARefetchedPaperPutsNothingBack()
    {
        seed();
        awaitTask(recorded("deletePaperById", "1700000000003"));
        qm::PaperInput again;
        again.journal = QStringLiteral("jpe just accepted"); // case is no difference
        again.title = QStringLiteral("Paper 3, \"quoted\" & more");
        again.tier = QStringLiteral("T5");
        QVERIFY(awaitTask(qm::PaperIntake::insertPaper(again)));
        const Table before = wholeTable();
        QSignalSpy undone(journal(), &qm::UndoJournal::undone);
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.rowCount, 0);
        QVERIFY(result.ids.isEmpty());
        QCOMPARE(wholeTable(), before);
        QCOMPARE(undone.size(), 1);
        QCOMPARE(undone[0][0].toInt(), 0);
    }

    void undoAskedMidChangeWaitsForTheChange()
    {
        seed();
        const Table before = wholeTable();
        // The database thread is held, so the change is still queued when the undo is
        // asked for.
        auto gate = std::make_shared<QSemaphore>();
        auto held = store()->run([gate](SQLite::Database &) { gate->acquire(); });
        bool changed = false;
        auto swipe = [](bool &done) -> QCoro::Task<> {
            auto job = qm::UndoJournal::instance()->markPaperAsRead("1700000000002");
            done = co_await job;
        }(changed);
        bool undoDone = false;
        auto undo = [](bool &done) -> QCoro::Task<> {
            auto job = qm::UndoJournal::instance()->undoLast();
            co_await job;
            done = true;
        }(undoDone);
        QTest::qWait(50);
        QVERIFY(!undoDone);
        gate->release();
        awaitTask(std::move(held));
        QTRY_VERIFY(undoDone);
        QVERIFY(changed);
        QCOMPARE(wholeTable(), before);
    }

    // A change kept for undo is one job of the database thread and one transaction:
    // the copy of its rows and the change itself commit together.
    void copyAndChangeAreOneTransaction_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("statement");
        QTest::newRow("swipe") << "markPaperAsRead" << "1700000000002" << "UPDATE papers SET isRead";
        QTest::newRow("favourite") << "addPaperToFavorites" << "1700000000003" << "UPDATE papers SET tier";
        QTest::newRow("delete") << "deletePaperById" << "1700000000008" << "DELETE FROM papers";
        QTest::newRow("mark all") << "markAllPapersAsRead" << "All" << "UPDATE papers SET isRead";
    }
    void copyAndChangeAreOneTransaction()
    {
        QFETCH(QString, change);
        QFETCH(QString, argument);
        QFETCH(QString, statement);
        seed();
        struct Log {
            QStringList statements;
            static int trace(unsigned, void *ctx, void *p, void *)
            {
                if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(p))) {
                    static_cast<Log *>(ctx)->statements << QString::fromUtf8(sql);
                    sqlite3_free(sql);
                }
                return 0;
            }
        } log;
        awaitTask(store()->run([&log](SQLite::Database &db) {
            sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &Log::trace, &log);
        }));
        awaitTask(recorded(change, argument));
        awaitTask(store()->run([](SQLite::Database &db) { sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr); }));
        const QStringList &sql = log.statements;
        const qsizetype copy = sql.indexOf(QRegularExpression("CREATE TEMP TABLE .*"));
        const qsizetype changed = sql.indexOf(QRegularExpression(QRegularExpression::escape(statement) + ".*"));
        QVERIFY2(copy >= 0 && changed > copy, qPrintable(sql.join('\n')));
        QCOMPARE(sql.filter(QRegularExpression("^BEGIN")).size(), 1);
        QCOMPARE(sql.filter(QRegularExpression("^COMMIT")).size(), 1);
        QVERIFY2(sql.indexOf(QRegularExpression("BEGIN.*")) < copy, qPrintable(sql.join('\n')));
        QVERIFY2(sql.indexOf(QRegularExpression("COMMIT.*")) > changed, qPrintable(sql.join('\n')));
        QVERIFY(journal()->canUndo());
    }

    void aChangeThatFailedIsNotUndone()
    {
        seed();
        awaitTask(recorded("markPaperAsRead", "1700000000002"));
        const Table afterFirst = wholeTable();
        // No such paper: the entry is dropped, undo goes to the change before.
        awaitTask(recorded("markPaperAsRead", "nope"));
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.ids, QStringList{"1700000000002"});
        QVERIFY(wholeTable() != afterFirst);
        QVERIFY(!journal()->canUndo());
    }

    void bulkUndoOfTenThousandPapers()
    {
        seed(10000);
        const Table before = wholeTable();
        awaitTask(recorded("markAllPapersAsRead", "All"));
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE isRead = 0"), QVariantList{qint64(0)});
        const qm::UndoResult result = awaitTask(journal()->undoLast());
        QCOMPARE(result.rowCount, 9998); // two of the seeded unread papers were deleted
        QVERIFY(result.ids.isEmpty()); // too many to list: screens reload instead
        QCOMPARE(wholeTable(), before);
    }

    void aReopenedConnectionLeavesNothingToRestore()
    {
        seed();
        awaitTask(recorded("markPaperAsRead", "1700000000002"));
        store()->closeForTesting();
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(journal()->undoLast()));
    }
};

QTEST_GUILESS_MAIN(TestUndoJournal)
#include "test_undo_journal.moc"
