// Opening the paper database: the schema of a new file, reopening, files that are
// not databases, unwritable places, and where the statements run.
#include "store/store_job.h"
#include "await.h"
#include "fakes.h"

#include <QtTest>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

using qm::CoreDataStack;

namespace {
// Reads the stored CREATE text of the papers table and of idx_title_journal from sqlite_master, on
// a separate read-only connection. Ordering by rowid lists them in creation order, table first.
// The tests close the store before calling it.
QStringList schemaOf(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT sql FROM sqlite_master WHERE name IN ('papers', 'idx_title_journal') ORDER BY rowid");
    QStringList out;
    while (st.executeStep())
        out << QString::fromStdString(st.getColumn(0).getString());
    return out;
}
// user_version is the schema version recorded in the file header; the tests expect the store to
// leave it at kCurrentVersion.
int userVersion(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA user_version").getInt();
}
// Returns an empty array when the file cannot be opened, so the comparison with the planted bytes
// fails instead of throwing.
QByteArray bytesOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void newFileStartsWithTheTwoSchemaStatementsAndClimbsTheLadder()
    {
        qmtest::FakeServices services;
        // Each FakeServices starts with no database file; the file appears only once database()
        // has been awaited.
        QVERIFY(!QFile::exists(services.databaseFile()));
        qmtest::wait(CoreDataStack::instance()->database());
        QVERIFY(QFile::exists(services.databaseFile()));
        CoreDataStack::instance()->closeForTesting();
        // The stored schema must be exactly the two constants, in that order, with nothing else
        // under those two names.
        QCOMPARE(schemaOf(services.databaseFile()),
                 (QStringList{QString::fromLatin1(CoreDataStack::kCreateTable),
                              // SQLite keeps the statement without its IF NOT EXISTS clause
                              QString::fromLatin1(CoreDataStack::kCreateIndex).remove(QStringLiteral("IF NOT EXISTS "))}));
        // Pinning the constants' text means any change to the schema statements makes this test
        // fail until the expected text changes with it.
        QCOMPARE(QString::fromLatin1(CoreDataStack::kCreateIndex),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS idx_title_journal ON papers(title, journal)"));
        QCOMPARE(QString::fromLatin1(CoreDataStack::kCreateTable),
                 QStringLiteral("CREATE TABLE papers(id TEXT PRIMARY KEY, journal TEXT, title TEXT, author TEXT, "
                                "date TEXT, abstract TEXT, isRead INTEGER, link TEXT, tier TEXT, fdate TEXT)"));
        // A new file is stamped with the current version directly.
        QCOMPARE(userVersion(services.databaseFile()), qm::schema::kCurrentVersion);
    }

    void reopeningKeepsRowsAndRunsNoSchemaStatement()
    {
        qmtest::FakeServices services;
        auto *stack = CoreDataStack::instance();
        // The row and the dropped index are written through the store's own connection before it
        // is closed.
        qmtest::wait(stack->run([](SQLite::Database &db) {
            db.exec("INSERT INTO papers(id, journal, title, isRead) VALUES('1', 'JPE Just Accepted', 'Kept', 0)");
            // Were the schema statements run again on reopen, this index would come back.
            db.exec("DROP INDEX idx_title_journal");
        }));
        stack->closeForTesting();
        // run() after closeForTesting opens the file again; that reopen is what this test checks.
        const auto titles = qmtest::wait(stack->run([](SQLite::Database &db) {
            return QString::fromStdString(db.execAndGet("SELECT group_concat(title) FROM papers").getString());
        }));
        QCOMPARE(titles, QStringLiteral("Kept"));
        stack->closeForTesting();
        // A single entry means only the table is left, so the dropped index was not created again
        // on reopen.
        QCOMPARE(schemaOf(services.databaseFile()).size(), 1);
        QCOMPARE(userVersion(services.databaseFile()), qm::schema::kCurrentVersion);
    }

    void fileThatIsNotADatabaseIsReportedAndLeftUntouched()
    {
        qmtest::FakeServices services;
        // The planted bytes are kept so the file can be compared byte for byte after both failed
        // opens.
        const QByteArray garbage = QByteArray("This is a text file, not SQLite.\n").repeated(200);
        {
            QFile f(services.databaseFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        auto *stack = CoreDataStack::instance();
        // ignoreMessage hides the expected critical log line, and the test fails if that line is
        // never emitted.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Could not open the paper database .*not a database"));
        QVERIFY_THROWS_EXCEPTION(std::exception, qmtest::wait(stack->database()));
        // A later call tries again and fails the same way; the file is never changed.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Could not open the paper database"));
        // The failure is not remembered: a second database() call opens again, logs again and
        // throws again.
        QVERIFY_THROWS_EXCEPTION(std::exception, qmtest::wait(stack->database()));
        QCOMPARE(bytesOf(services.databaseFile()), garbage);
        // No "-wal" file appears beside the database, so the failed opens created no journal next
        // to it.
        QVERIFY(!QFile::exists(services.databaseFile() + "-wal"));
    }

    void unwritableDirectoryIsReportedNotFatal()
    {
        qmtest::FakeServices services;
        // A path below a regular file can never be created, even for root.
        QFile blocker(services.dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The data path points below the regular file created just before, a directory that cannot
        // be made.
        services.locations.path = services.dir.filePath("blocker/db");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Could not open the paper database"));
        // The failure reaches the caller as an exception from the awaited task, and the test
        // process carries on.
        QVERIFY_THROWS_EXCEPTION(std::exception, qmtest::wait(CoreDataStack::instance()->database()));
    }

    void statementsRunOffTheUiThreadInIssueOrder()
    {
        qmtest::FakeServices services;
        auto *stack = CoreDataStack::instance();
        QThread *ui = QThread::currentThread();
        std::vector<QCoro::Task<QThread *>> tasks;
        // The shared vector is copied into every closure; each closure records its index when it
        // runs on the store's thread.
        auto order = std::make_shared<std::vector<int>>();
        // All twenty tasks are issued before any is awaited, so the recorded order shows how the
        // store queues them, not the order of the waits.
        for (int i = 0; i < 20; ++i)
            tasks.push_back(stack->run([i, order](SQLite::Database &) {
                order->push_back(i);
                return QThread::currentThread();
            }));
        for (auto &t : tasks)
            QVERIFY(qmtest::wait(std::move(t)) != ui);
        std::vector<int> expected(20);
        std::iota(expected.begin(), expected.end(), 0);
        // The order must be exactly 0 to 19, so statements run one after another in the order they
        // were issued.
        QCOMPARE(*order, expected);
    }

    void errorsSurfaceAtTheAwait()
    {
        qmtest::FakeServices services;
        // The statement names a table that does not exist. Its SQLite::Exception must be rethrown
        // where the task is awaited, keeping its type.
        auto task = CoreDataStack::instance()->run([](SQLite::Database &db) { db.exec("SELECT * FROM nowhere"); });
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, qmtest::wait(std::move(task)));
    }

    void paperFromMapHandlesReadStatesAndMissingDate()
    {
        // isRead 2 is expected to read as not read; only 1 gives true, as the second half shows.
        QVariantMap row{{"id", "1"}, {"journal", "J"}, {"title", "T"}, {"author", "A"}, {"date", "2024"},
                        {"abstract", "X"}, {"isRead", 2}, {"link", "https://x.org"}, {"tier", "TF"}, {"fdate", QVariant()}};
        qm::Paper p = qm::Paper::fromMap(row);
        QVERIFY(!p.isRead);
        // A null fdate in the map gives an empty optional.
        QVERIFY(!p.fdate.has_value());
        row["isRead"] = 1;
        row["fdate"] = "2024-01-01T00:00:00.000";
        p = qm::Paper::fromMap(row);
        QVERIFY(p.isRead);
        QCOMPARE(p.fdate, std::optional<QString>("2024-01-01T00:00:00.000"));
        // Without the "link" key, fromMap throws std::invalid_argument.
        row.remove("link");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, qm::Paper::fromMap(row));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
