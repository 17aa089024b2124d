// The stored file as other programs see it: the sqlite3 shell can write, vacuum and
// check a file this program wrote, a file of the older format (an index over an SQL
// function of this program) is migrated on open, and a second instance writing at
// the same time makes a store wait instead of fail. Closing at the program's end waits
// for the query running.
#include "store/store_job.h"
#include "store/paper_intake.h"
#include "store/folded_keys.h"
#include "fakes.h"
#include "store_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <thread>

using qmtest::awaitTask;

namespace {
qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

qm::PaperInput paper(const QString &title, const QString &journal = QStringLiteral("JPE Just Accepted"))
{
    qm::PaperInput p;
    p.title = title;
    p.journal = journal;
    p.author = QStringLiteral("A. Author");
    p.date = QStringLiteral("15 Mar 2024");
    p.tier = QStringLiteral("T5");
    return p;
}

// Runs the sqlite3 shell on the file with the script on its standard input; answers
// its standard output, failing the test when it reports an error.
QString sqliteShell(const QString &file, const QString &script)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        QTest::qFail("the sqlite3 shell is not installed (scripts/bootstrap installs it)", __FILE__, __LINE__);
        return {};
    }
    QProcess p;
    p.start(shell, {QStringLiteral("-bail"), file});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return QStringLiteral("<timeout>");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitCode() != 0 || !err.isEmpty())
        return QStringLiteral("<error %1> %2").arg(p.exitCode()).arg(err);
    return out.trimmed();
}

void qmLower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    const QByteArray lowered = text.toLower().toUtf8();
    sqlite3_result_text(ctx, lowered.constData(), int(lowered.size()), SQLITE_TRANSIENT);
}
} // namespace

class TestDatabaseFile : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup()
    {
        store()->closeForTesting();
        m_services.reset();
    }

    void otherToolsCanWriteVacuumAndCheckTheFile()
    {
        QVERIFY(awaitTask(qm::PaperIntake::insertPaper(paper(QStringLiteral("Élasticité du travail")))));
        QVERIFY(awaitTask(qm::PaperIntake::insertPaper(paper(QStringLiteral("Markets and Power")))));
        QVERIFY(awaitTask(qm::PaperIntake::insertPaper(paper(QStringLiteral("Gone Soon")))));
        store()->closeForTesting();

        const QString out = sqliteShell(
            m_services->databaseFile(),
            QStringLiteral("INSERT INTO papers(id, journal, title, isRead, tier) "
                           "VALUES('900', 'QJE Advance', 'Über Märkte', 0, 'T5');\n"
                           "UPDATE papers SET title = 'Power and Markets' WHERE title = 'Markets and Power';\n"
                           "DELETE FROM papers WHERE title = 'Gone Soon';\n"
                           "VACUUM;\n"
                           "PRAGMA integrity_check;\n"
                           "SELECT COUNT(*) FROM papers;\n"));
        QCOMPARE(out, QStringLiteral("ok\n3"));

        // The program's duplicate test sees what the shell did, with Unicode case.
        const auto dup = [](const QString &title, const QString &journal) {
            return awaitTask(qm::PaperIntake::isPaperDuplicate(title, journal));
        };
        QVERIFY(dup(QStringLiteral("ÜBER MÄRKTE"), QStringLiteral("qje advance")));
        QVERIFY(dup(QStringLiteral("power AND markets"), QStringLiteral("JPE Just Accepted")));
        QVERIFY(!dup(QStringLiteral("Markets and Power"), QStringLiteral("JPE Just Accepted")));
        QVERIFY(!dup(QStringLiteral("Gone Soon"), QStringLiteral("JPE Just Accepted")));
        QVERIFY(dup(QStringLiteral("ÉLASTICITÉ DU TRAVAIL"), QStringLiteral("JPE Just Accepted")));
        // And the inserts of an answer too: the deleted paper comes back, the others not.
        const QList<bool> stored = awaitTask(qm::PaperIntake::insertPapers(
            {paper(QStringLiteral("gone soon")), paper(QStringLiteral("über märkte"), QStringLiteral("QJE Advance")),
             paper(QStringLiteral("POWER and markets"))}));
        QCOMPARE(stored, (QList<bool>{true, false, false}));
        store()->closeForTesting();
        QCOMPARE(sqliteShell(m_services->databaseFile(), QStringLiteral("PRAGMA integrity_check;\n")),
                 QStringLiteral("ok"));
    }

    void anOldFileIsMigratedOnOpen()
    {
        // A file as older versions wrote it: the table, its index and an expression
        // index over the program's own function.
        {
            SQLite::Database db(m_services->databaseFile().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            QCOMPARE(sqlite3_create_function_v2(db.getHandle(), "qm_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                                nullptr, &qmLower, nullptr, nullptr, nullptr),
                     SQLITE_OK);
            db.exec(qm::CoreDataStack::kCreateTable);
            db.exec(qm::CoreDataStack::kCreateIndex);
            db.exec("CREATE INDEX idx_folded_title_journal ON papers(qm_lower(title), qm_lower(journal))");
            db.exec("INSERT INTO papers(id, journal, title, isRead, tier) VALUES "
                    "('1', 'JPE Just Accepted', 'Élasticité du travail', 0, 'T5'), "
                    "('2', 'QJE Advance', 'Markets', 1, 'R3')");
            db.exec("PRAGMA user_version = 1");
        }
        // The shell cannot write that file.
        QVERIFY(sqliteShell(m_services->databaseFile(), QStringLiteral("DELETE FROM papers WHERE id = '2';\n"))
                    .startsWith(QStringLiteral("<error")));

        QCOMPARE(awaitTask(store()->getPaperCount()), 2);
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_folded_title_journal'"),
                 QVariantList{qint64(0)});
        QVERIFY(awaitTask(qm::PaperIntake::isPaperDuplicate(QStringLiteral("ÉLASTICITÉ DU TRAVAIL"),
                                                    QStringLiteral("jpe just accepted"))));
        QVERIFY(awaitTask(qm::PaperIntake::isPaperDuplicate(QStringLiteral("markets"), QStringLiteral("QJE ADVANCE"))));
        QVERIFY(!awaitTask(qm::PaperIntake::insertPaper(paper(QStringLiteral("élasticité du travail")))));
        store()->closeForTesting();
        QCOMPARE(sqliteShell(m_services->databaseFile(),
                             QStringLiteral("DELETE FROM papers WHERE id = '2';\nVACUUM;\nPRAGMA integrity_check;\n")),
                 QStringLiteral("ok"));
    }

    void aStoreWaitsForAnotherInstanceWriting()
    {
        QCOMPARE(awaitTask(store()->getPaperCount()), 0); // opens the file (WAL)
        // Another instance: its own connection, in the middle of storing an answer.
        SQLite::Database other(m_services->databaseFile().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        other.exec("INSERT INTO papers(id, journal, title, isRead, tier) "
                   "VALUES('1', 'QJE Advance', 'From the other instance', 0, 'T5')");
        QTimer::singleShot(300, [&other] { other.exec("COMMIT"); });
        const QList<bool> stored =
            awaitTask(qm::PaperIntake::insertPapers({paper(QStringLiteral("One")), paper(QStringLiteral("Two"))}));
        QCOMPARE(stored, (QList<bool>{true, true}));
        QCOMPARE(awaitTask(store()->getPaperCount()), 3);
        // The other instance's paper got its keys too.
        QVERIFY(awaitTask(qm::PaperIntake::isPaperDuplicate(QStringLiteral("from the OTHER instance"),
                                                    QStringLiteral("QJE Advance"))));
    }

    // The program ended while a query runs (SIGTERM during start-up): the connection
    // closes after the query, never under it. Last: the store stays closed for good.
    // A data folder that cannot be used is named, with what is in the way, where a
    // screen can show it; a later open that works clears it.
    void anUnusableFolderIsNamed_data()
    {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<QString>("said");
        QTest::newRow("a file where the folder goes") << "data" << "data is a file, not a folder";
        QTest::newRow("a file above the folder") << "up" << "up is a file, not a folder";
    }
    void anUnusableFolderIsNamed()
    {
        QFETCH(QString, inTheWay);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QFile blocker(dir.filePath(inTheWay));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_services->locations.path = dir.filePath(inTheWay == "up" ? "up/quillmere" : "data");
        store()->closeForTesting();
        QSignalSpy changed(store(), &qm::CoreDataStack::openProblemChanged);
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store()->getPaperCount()));
        // Announced on the UI thread, possibly while the failed call was awaited.
        QTRY_VERIFY(changed.count() > 0);
        const QString problem = store()->openProblem();
        QVERIFY2(problem.contains(dir.filePath(said.section(' ', 0, 0)) + said.mid(said.indexOf(' '))), qPrintable(problem));
        QVERIFY2(problem.contains(qm::CoreDataStack::kFileName), qPrintable(problem));

        QVERIFY(QFile::remove(dir.filePath(inTheWay)));
        QCOMPARE(awaitTask(store()->getPaperCount()), 0);
        QTRY_COMPARE(store()->openProblem(), QString());
    }

    void closingWaitsForTheRunningQuery()
    {
        QCOMPARE(awaitTask(qm::PaperIntake::insertPapers({paper(QStringLiteral("One")), paper(QStringLiteral("Two"))})),
                 (QList<bool>{true, true}));
        auto started = std::make_shared<QSemaphore>();
        auto gate = std::make_shared<QSemaphore>();
        auto query = store()->run([started, gate](SQLite::Database &db) {
            started->release();
            gate->acquire();
            return db.execAndGet("SELECT COUNT(*) FROM papers").getInt();
        });
        started->acquire();
        std::thread opener([gate] {
            QThread::msleep(200);
            gate->release();
        });
        store()->close();
        opener.join();
        QCOMPARE(awaitTask(std::move(query)), 2);
        // Closed: later work fails instead of opening the file again.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store()->getPaperCount()));
        // And every change is in the file itself.
        QCOMPARE(QFileInfo(m_services->databaseFile() + QStringLiteral("-wal")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "test_database_file.moc"
