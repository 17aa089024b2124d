// The paper store's counts, lists, updates and deletes on a real SQLite file.
#include "store/store_job.h"
#include "fakes.h"
#include "store_support.h"

#include <QFile>
#include <QtTest>

using qmtest::awaitTask;
using qmtest::Row;
using TierCounts = QHash<QString, qint64>;

namespace {
// Every test reaches the store through its shared instance, fetched again on each call rather than
// kept in a variable.
qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

// Builds one papers row. Its title is "Title " plus the id, so id "u1" gives "Title u1". isRead is
// 0 for unread, 1 for read and 2 for a favourite. Tier is a QVariant so that a test can pass a
// null tier. A null fdate stands for a paper whose date text has no parsed date.
Row row(const QString &id, int isRead, QVariant tier, QString journal = QStringLiteral("JPE Just Accepted"),
        QString date = QStringLiteral("15 Mar 2024"), QVariant fdate = {})
{
    Row r;
    r.id = id;
    r.title = QStringLiteral("Title ") + id;
    r.isRead = isRead;
    r.tier = std::move(tier);
    r.journal = std::move(journal);
    r.date = std::move(date);
    r.fdate = std::move(fdate);
    return r;
}

// A store with papers in every read state and several tiers.
void seedMixed()
{
    // Nine rows: u1 to u5 unread, r1 and r2 read, f1 and f2 favourites. They use five distinct
    // journals. u2 and u3 share 5 Jan so that date ties show, and u4 has only the text "Spring"
    // with no parsed date.
    qmtest::insertRows({
        row("u1", 0, "T5", "QJE Advance", "2 Jan 2024", "2024-01-02T00:00:00.000"),
        row("u2", 0, "T5", "AER Forthcoming", "5 Jan 2024", "2024-01-05T00:00:00.000"),
        row("u3", 0, "F3", "JF Early View", "5 Jan 2024", "2024-01-05T00:00:00.000"),
        row("u4", 0, "F3", "JF Early View", "Spring", QVariant()),
        row("u5", 0, "TF", "EJ Advance", "1 Feb 2024", "2024-02-01T00:00:00.000"),
        row("r1", 1, "T5", "QJE Advance", "3 Jan 2024", "2024-01-03T00:00:00.000"),
        row("r2", 1, "TF", "EJ Advance", "3 Jan 2024", "2024-01-03T00:00:00.000"),
        row("f1", 2, "TF", "RES Advance", "4 Jan 2024", "2024-01-04T00:00:00.000"),
        row("f2", 2, "TF", "AER Forthcoming", "6 Jan 2024", "2024-01-06T00:00:00.000"),
    });
}

// Reads the first column of every result row straight from the database file, so a test can check
// what the store wrote without going through the store's own methods.
QVariantList column(const QString &sql, const QVariantList &values = {})
{
    return qmtest::queryColumn(sql, values);
}
} // namespace

// Each test function, and each data row of a data-driven test, runs against its own FakeServices,
// which init and cleanup create and drop around it.
class TestStoreQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    // A fresh fake per test. The first test relies on it to start with no database file on disk.
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup() { m_services.reset(); }

    void newFileHasTheSchemaAndNothingElse()
    {
        // The file is created lazily: it is missing before the first store call and present after
        // it.
        QVERIFY(!QFile::exists(m_services->databaseFile()));
        QCOMPARE(awaitTask(store()->getPaperCount()), 0);
        QVERIFY(QFile::exists(m_services->databaseFile()));
        // A new file is stamped with the current schema version, so a later open does not treat it
        // as an older file that needs upgrading.
        QCOMPARE(column("PRAGMA user_version"), QVariantList{qint64(qm::schema::kCurrentVersion)});
        // The stored table SQL must equal kCreateTable character for character, so any edit to
        // that constant shows up here.
        QCOMPARE(column("SELECT sql FROM sqlite_master WHERE name = 'papers'"),
                 QVariantList{QString::fromLatin1(qm::CoreDataStack::kCreateTable)});
        // SQLite's automatic indexes, made for key constraints, have NULL sql, so this filter
        // leaves only the eight indexes the store creates by name.
        QCOMPARE(column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
                 (QVariantList{QStringLiteral("idx_isread_tier"), QStringLiteral("idx_paper_keys_fold"),
                               QStringLiteral("idx_papers_date"), QStringLiteral("idx_papers_journal"),
                               QStringLiteral("idx_papers_journal_rowid"), QStringLiteral("idx_papers_tier_date"), QStringLiteral("idx_papers_tier_journal"),
                               QStringLiteral("idx_title_journal")}));
        QCOMPARE(awaitTask(store()->getUnReadPaperCount()), 0);
        QCOMPARE(awaitTask(store()->getReadPaperCount()), 0);
        QCOMPARE(awaitTask(store()->getUniqueJournalCount()), 0);
        const auto tiers = awaitTask(store()->getPaperCountsByTier());
        // Even with no papers, the tier counts carry an "All" key with 0, and no other keys.
        QCOMPARE(tiers, (QHash<QString, qint64>{{"All", 0}}));
        QVERIFY(awaitTask(store()->getPapersSortedByDate("All")).isEmpty());
        QVERIFY(awaitTask(store()->getPapersSortedByJournal("T5")).isEmpty());
        QVERIFY(awaitTask(store()->getPapersByTier()).isEmpty());
        QVERIFY(awaitTask(store()->getReadPapersByTier()).isEmpty());
        QVERIFY(awaitTask(store()->getRead2PapersByTier()).isEmpty());
        QVERIFY(awaitTask(store()->getAllPapers()).isEmpty());
    }

    void reopeningKeepsRowsAndAddsTheFoldedKeysToOlderFiles()
    {
        qmtest::insertRows({row("a", 0, "T5"), row("b", 1, "R3")});
        // As a file from before the side table: version 1, without it.
        qmtest::execSql("DROP TABLE paper_keys");
        qmtest::execSql("PRAGMA user_version = 1");
        // Closing makes the next call reopen the file, and that reopen is what runs the upgrade.
        store()->closeForTesting();
        QCOMPARE(awaitTask(store()->getPaperCount()), 2);
        // The upgrade rebuilds the folded keys from the existing rows. Title "Title a" folds to
        // "title a".
        QCOMPARE(column("SELECT id || ':' || title_key FROM paper_keys ORDER BY id"),
                 (QVariantList{QStringLiteral("a:title a"), QStringLiteral("b:title b")}));
        // The duplicate keys' three triggers, the full-text index's three and the
        // watch-word index's three.
        QCOMPARE(column("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), QVariantList{qint64(9)});
    }

    void aFileThatIsNotADatabaseFailsAndIsLeftAlone()
    {
        QFile f(m_services->databaseFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'j' carry no SQLite header, so opening the file must fail.
        const QByteArray junk(4096, 'j');
        f.write(junk);
        f.close();
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store()->getPaperCount()));
        // The marking methods let an error of the open reach the caller too.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store()->markPaperAsRead("x")));
        // After both failures the bytes are unchanged, so the store neither overwrote nor
        // recreated the file.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), junk);
    }

    void counts()
    {
        seedMixed();
        QCOMPARE(awaitTask(store()->getPaperCount()), 9);
        // Of the nine seeded rows, five are unread and two are read. The two favourites (isRead 2)
        // count in neither figure.
        QCOMPARE(awaitTask(store()->getUnReadPaperCount()), 5);
        QCOMPARE(awaitTask(store()->getReadPaperCount()), 2);
        QCOMPARE(awaitTask(store()->getUniqueJournalCount()), 5);
    }

    // Only unread rows are counted, and a null tier is counted as "Unknown". "All" leaves out TF.
    // In the first row, rows 1 to 6 are unread, giving T5 3, TF 2 and Unknown 1. All is then 3 + 1
    // = 4, and rows 7 and 8 are not counted. A tier with no unread paper has no key at all.
    void countsByTier_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<TierCounts>("expected");
        QTest::newRow("three T5, two TF, one NULL")
            << QList<Row>{row("1", 0, "T5"), row("2", 0, "T5"), row("3", 0, "T5"), row("4", 0, "TF"),
                          row("5", 0, "TF"), row("6", 0, QVariant()), row("7", 1, "T5"), row("8", 2, "TF")}
            << TierCounts{{"All", 4}, {"T5", 3}, {"TF", 2}, {"Unknown", 1}};
        // With no unread rows, only the "All" key remains.
        QTest::newRow("only read papers") << QList<Row>{row("1", 1, "T5"), row("2", 2, "TF")}
                                          << TierCounts{{"All", 0}};
        QTest::newRow("only favourites unread")
            << QList<Row>{row("1", 0, "TF")} << TierCounts{{"All", 0}, {"TF", 1}};
    }
    void countsByTier()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(TierCounts, expected);
        qmtest::insertRows(rows);
        QCOMPARE(awaitTask(store()->getPaperCountsByTier()), expected);
    }

    void lists_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("tier");
        QTest::addColumn<QStringList>("expected");
        // By date: newest parsed date first, papers without one last, then journal name.
        QTest::newRow("by date, All") << "date" << "All" << QStringList{"u5", "u2", "u3", "u1", "u4"};
        QTest::newRow("by date, T5") << "date" << "T5" << QStringList{"u2", "u1"};
        QTest::newRow("by date, TF unread") << "date" << "TF" << QStringList{"u5"};
        QTest::newRow("by date, tier without papers") << "date" << "A3" << QStringList{};
        // By journal: journal name, then the raw date text descending.
        QTest::newRow("by journal, All") << "journal" << "All" << QStringList{"u2", "u5", "u4", "u3", "u1"};
        QTest::newRow("by journal, F3") << "journal" << "F3" << QStringList{"u4", "u3"};
        // The text is matched as a tier value, so no tier equals it and the list is empty rather
        // than every row.
        QTest::newRow("tier text is a value, never SQL")
            << "journal" << "T5' OR '1'='1" << QStringList{};
        // These four lists take no tier argument, so the tier column is left empty.
        QTest::newRow("timeline: unread of every tier") << "unread" << "" << QStringList{"u1", "u2", "u3", "u4", "u5"};
        QTest::newRow("read bin") << "read" << "" << QStringList{"r1", "r2"};
        QTest::newRow("favourites") << "favourites" << "" << QStringList{"f1", "f2"};
        QTest::newRow("all") << "all" << ""
                             << QStringList{"f1", "f2", "r1", "r2", "u1", "u2", "u3", "u4", "u5"};
    }
    void lists()
    {
        QFETCH(QString, method);
        QFETCH(QString, tier);
        QFETCH(QStringList, expected);
        seedMixed();
        QList<qm::Paper> papers;
        bool ordered = true;
        if (method == "date")
            papers = awaitTask(store()->getPapersSortedByDate(tier));
        else if (method == "journal")
            papers = awaitTask(store()->getPapersSortedByJournal(tier));
        else {
            ordered = false; // these lists carry no order clause
            if (method == "unread")
                papers = awaitTask(store()->getPapersByTier());
            else if (method == "read")
                papers = awaitTask(store()->getReadPapersByTier());
            else if (method == "favourites")
                papers = awaitTask(store()->getRead2PapersByTier());
            else
                papers = awaitTask(store()->getAllPapers());
        }
        // The lists with no order clause are sorted here, so only their membership is compared.
        QStringList got = qmtest::ids(papers);
        if (!ordered)
            got.sort();
        QCOMPARE(got, expected);
    }

    void journalOrderSortsDateTextNotDates()
    {
        // Two papers with the same journal. Their date text and parsed dates order differently.
        qmtest::insertRows({row("a", 0, "T5", "JPE Just Accepted", "10 Jan 2024", "2024-01-10T00:00:00.000"),
                            row("b", 0, "T5", "JPE Just Accepted", "9 Jan 2024", "2024-01-09T00:00:00.000")});
        // As text, "9 Jan 2024" sorts above "10 Jan 2024" because '9' > '1', so b comes first by
        // journal while a, the later real date, comes first by date.
        QCOMPARE(qmtest::ids(awaitTask(store()->getPapersSortedByJournal("All"))), (QStringList{"b", "a"}));
        QCOMPARE(qmtest::ids(awaitTask(store()->getPapersSortedByDate("All"))), (QStringList{"a", "b"}));
    }

    void papersFromRows()
    {
        qmtest::insertRows({row("n", 0, "T5", "JPE Just Accepted", "Spring", QVariant()),
                            row("r", 1, "T5", "JPE Just Accepted", "2024", "2024-01-01T00:00:00.000"),
                            row("f", 2, "TF", "JPE Just Accepted", "2024", "2024-01-01T00:00:00.000")});
        const auto all = awaitTask(store()->getAllPapers());
        QHash<QString, qm::Paper> byId;
        for (const auto &p : all)
            byId.insert(p.id, p);
        // A null fdate column comes back as std::nullopt, not as an empty string.
        QCOMPARE(byId["n"].fdate, std::nullopt);
        QCOMPARE(byId["n"].isRead, false);
        QCOMPARE(byId["r"].fdate, std::optional<QString>("2024-01-01T00:00:00.000"));
        QCOMPARE(byId["r"].isRead, true);
        // isRead is true only for the value 1, so a favourite stored as 2 maps to false.
        QCOMPARE(byId["f"].isRead, false); // a favourite does not read as read
        QCOMPARE(byId["f"].title, QStringLiteral("Title f"));
        // The author and link are not set by row(), so these values come from the Row defaults in
        // the test support code.
        QCOMPARE(byId["f"].author, QStringLiteral("A. Author"));
        QCOMPARE(byId["f"].link, QStringLiteral("https://example.org/paper"));
        // Turning a paper into a map and back yields an equal paper, even with an empty fdate.
        QCOMPARE(qm::Paper::fromMap(byId["n"].toMap()), byId["n"]);
    }

    void markPaperAsReadLogsAndAnswers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("changed");
        QTest::newRow("existing") << "u1" << true;
        QTest::newRow("missing") << "nope" << false;
    }
    void markPaperAsReadLogsAndAnswers()
    {
        QFETCH(QString, id);
        QFETCH(bool, changed);
        seedMixed();
        qmtest::LogCapture log;
        // The answer is true only when one row changed. An unknown id answers false and does not
        // throw.
        QCOMPARE(awaitTask(store()->markPaperAsRead(id)), changed);
        // Filtering by these prefixes drops any other log output. No error line is expected, and
        // the count logged is 1 or 0.
        QCOMPARE(log.linesStartingWith({"Marking paper", "Attempting", "Update completed", "Error during"}),
                 (QStringList{"Marking paper as read, ID: " + id, "Attempting to update paper with ID: " + id,
                              QStringLiteral("Update completed with count: ") + (changed ? "1" : "0")}));
        // The seed has two read papers, so a successful mark makes three.
        QCOMPARE(column("SELECT COUNT(*) FROM papers WHERE isRead = 1"), QVariantList{qint64(changed ? 3 : 2)});
    }

    void markPaperAsRead2LogsAndAnswers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("existing") << "u1" << "Paper marked as read2: u1";
        QTest::newRow("missing") << "nope" << "No rows updated, check if the ID exists: nope";
    }
    void markPaperAsRead2LogsAndAnswers()
    {
        QFETCH(QString, id);
        QFETCH(QString, outcome);
        seedMixed();
        qmtest::LogCapture log;
        // The answer is true exactly when the success line is the one logged.
        QCOMPARE(awaitTask(store()->markPaperAsRead2(id)), outcome.startsWith("Paper marked"));
        QCOMPARE(log.linesStartingWith({"Marking paper", "Paper marked", "No rows", "Error marking"}),
                 (QStringList{"Marking paper as read2, ID: " + id, outcome}));
        QCOMPARE(column("SELECT id FROM papers WHERE isRead = 2 ORDER BY id"),
                 outcome.startsWith("Paper marked") ? (QVariantList{"f1", "f2", "u1"}) : (QVariantList{"f1", "f2"}));
    }

    void markingFailuresAreLoggedAndAnsweredFalse()
    {
        seedMixed();
        // This trigger aborts every update of papers, so both marking methods hit an SQL error
        // after the open has succeeded.
        qmtest::execSql("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON papers BEGIN SELECT RAISE(ABORT, 'refused'); END");
        qmtest::LogCapture log;
        // Unlike an error of the open, an error of the update is logged and answered with false,
        // not thrown.
        QCOMPARE(awaitTask(store()->markPaperAsRead("u1")), false);
        QCOMPARE(awaitTask(store()->markPaperAsRead2("u2")), false);
        // A failed update logs its error and no "Update completed" line.
        QCOMPARE(log.linesStartingWith({"Error during", "Error marking", "Update completed"}),
                 (QStringList{"Error during update: refused", "Error marking paper as read2: refused"}));
        // All five unread papers are still unread after both refused updates.
        QCOMPARE(column("SELECT COUNT(*) FROM papers WHERE isRead = 0"), QVariantList{qint64(5)});
    }

    void addToFavouritesMovesBothOrNothing_data()
    {
        QTest::addColumn<QString>("id");
        // An empty trigger means no step is made to fail.
        QTest::addColumn<QString>("trigger"); // a statement that makes one step fail
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("unread paper") << "u1" << "" << true;
        QTest::newRow("read paper") << "r1" << "" << true;
        QTest::newRow("missing paper") << "nope" << "" << false;
        // Each trigger refuses an update of just one column. That lets a test fail the isRead step
        // or the tier step on its own.
        QTest::newRow("second step fails")
            << "u1" << "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF isRead ON papers BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << false;
        QTest::newRow("first step fails")
            << "u1" << "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF tier ON papers BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << false;
    }
    void addToFavouritesMovesBothOrNothing()
    {
        QFETCH(QString, id);
        QFETCH(QString, trigger);
        QFETCH(bool, succeeds);
        seedMixed();
        if (!trigger.isEmpty())
            qmtest::execSql(trigger);
        // A snapshot of every row's tier and state, used to prove that a failed call changed
        // nothing.
        const QVariantList before = column("SELECT tier || ':' || isRead FROM papers ORDER BY id");
        qmtest::LogCapture log;
        if (succeeds) {
            awaitTask(store()->addPaperToFavorites(id));
            QCOMPARE(column("SELECT tier || ':' || isRead FROM papers WHERE id = ?", {id}), QVariantList{"TF:2"});
            QVERIFY(qmtest::ids(awaitTask(store()->getRead2PapersByTier())).contains(id));
            // A successful call logs the same two lines markPaperAsRead2 writes.
            QCOMPARE(log.linesStartingWith({"Marking paper", "Paper marked"}),
                     (QStringList{"Marking paper as read2, ID: " + id, "Paper marked as read2: " + id}));
        } else {
            // A missing id throws as well, and in every failing case no row's tier or state has
            // changed.
            QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store()->addPaperToFavorites(id)));
            QCOMPARE(column("SELECT tier || ':' || isRead FROM papers ORDER BY id"), before);
        }
    }

    void takingAFavouriteOutKeepsItsTier()
    {
        seedMixed();
        // f1 goes from TF:2 to TF:1, so it moves from the favourites list to the read list and f2
        // is left alone there.
        awaitTask(store()->readTFPaperById("f1"));
        QCOMPARE(column("SELECT tier || ':' || isRead FROM papers WHERE id = 'f1'"), QVariantList{"TF:1"});
        QVERIFY(qmtest::ids(awaitTask(store()->getReadPapersByTier())).contains("f1"));
        QCOMPARE(qmtest::ids(awaitTask(store()->getRead2PapersByTier())), QStringList{"f2"});
    }

    void updatePaperTierOnly()
    {
        seedMixed();
        // Only the tier changes: u1 goes from T5:0 to TF:0 and stays unread.
        awaitTask(store()->updatePaperTier("u1"));
        QCOMPARE(column("SELECT tier || ':' || isRead FROM papers WHERE id = 'u1'"), QVariantList{"TF:0"});
    }

    void markAllPapersAsRead_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<QStringList>("stillUnread");
        // "All" marks every unread paper, including u5 in tier TF.
        QTest::newRow("All marks unread favourites too") << "All" << QStringList{};
        // Only u1 and u2 are unread T5 papers, so u3 and u4 (F3) and u5 (TF) stay unread.
        QTest::newRow("T5") << "T5" << QStringList{"u3", "u4", "u5"};
        QTest::newRow("tier with no papers") << "A3" << QStringList{"u1", "u2", "u3", "u4", "u5"};
    }
    void markAllPapersAsRead()
    {
        QFETCH(QString, tier);
        QFETCH(QStringList, stillUnread);
        seedMixed();
        awaitTask(store()->markAllPapersAsRead(tier));
        QStringList got;
        for (const auto &v : column("SELECT id FROM papers WHERE isRead = 0 ORDER BY id"))
            got.append(v.toString());
        QCOMPARE(got, stillUnread);
        // Favourites (2) are never touched.
        QCOMPARE(column("SELECT COUNT(*) FROM papers WHERE isRead = 2"), QVariantList{qint64(2)});
    }

    void deletes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("left");
        // A leading '*' tells the two bulk deletes apart from a paper id.
        QTest::newRow("one by id") << "u1" << QStringList{"f1", "f2", "r1", "r2", "u2", "u3", "u4", "u5"};
        // Deleting an unknown id removes nothing and does not throw.
        QTest::newRow("missing id") << "nope" << QStringList{"f1", "f2", "r1", "r2", "u1", "u2", "u3", "u4", "u5"};
        // Only isRead 1 rows go. The favourites f1 and f2 stay.
        QTest::newRow("read papers") << "*read" << QStringList{"f1", "f2", "u1", "u2", "u3", "u4", "u5"};
        QTest::newRow("everything") << "*all" << QStringList{};
    }
    void deletes()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, left);
        seedMixed();
        if (what == "*read")
            awaitTask(store()->deleteAllReadPapers());
        else if (what == "*all")
            awaitTask(store()->deleteAllPapers());
        else
            awaitTask(store()->deletePaperById(what));
        QStringList got = qmtest::ids(awaitTask(store()->getAllPapers()));
        got.sort();
        QCOMPARE(got, left);
    }

    void errorsOfOtherMethodsReachTheCaller()
    {
        seedMixed();
        // This trigger refuses every delete, so the bulk delete fails inside the database.
        qmtest::execSql("CREATE TEMP TRIGGER refuse BEFORE DELETE ON papers BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store()->deleteAllPapers()));
        // The refused delete threw and removed nothing: all nine rows remain.
        QCOMPARE(awaitTask(store()->getPaperCount()), 9);
    }
};

// Generates a main() that runs each private slot as a test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStoreQueries)
#include "test_store_queries.moc"
