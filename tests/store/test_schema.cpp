// The schema ladder on real files: a file of every older version (and the files that
// earlier builds left, already holding some or all of the later objects) climbs to
// the current version with its papers kept; a step that fails leaves the file at the
// version before it; a newer file, or one that is not a database, is refused and left
// byte for byte as it was.
#include "store/folded_keys.h"
#include "store/schema.h"
#include "store/text_index.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <mutex>
#include <thread>
#include <vector>

namespace schema = qm::schema;

namespace {

// The stored papers of the fixtures, with the keys the duplicate test must find for
// them: mixed case, letters outside ASCII, a paper without tier and one without journal.
struct FixturePaper {
    // The ids of these fixture papers are bound as the text primary key and also form the tail of
    // each paper's link.
    const char *id;
    const char *journal;
    const char *title;
    const char *tier;
    // Bound as an integer. The two read papers and the two unread ones carry over unchanged
    // through the climb.
    int isRead;
    // The key expected in paper_keys, which is the title with Qt's toLower applied, non-ASCII
    // letters included.
    const char *titleKey;
    // The expected journal key, or null for a paper stored without a journal.
    const char *journalKey;
};

// Four papers covering upper and mixed case, accented capitals, a NULL tier (p2) and a NULL
// journal (p3).
const FixturePaper kPapers[] = {
    {"p1", "Journal of Political Economy", "Monetary Policy UNDER Uncertainty", "T1", 0,
     "monetary policy under uncertainty", "journal of political economy"},
    {"p2", "ÉCONOMIE Appliquée", "Ärger über Zölle", nullptr, 0, "ärger über zölle", "économie appliquée"},
    {"p3", nullptr, "already lower case", "T5", 1, "already lower case", nullptr},
    {"p4", "QJE Advance", "Élasticité du TRAVAIL", "R3", 1, "élasticité du travail", "qje advance"},
};

// Stored by another tool after the keys table existed: its keys are pending (NULL).
const FixturePaper kPendingPaper = {"p5", "AER", "Markets AND Power", "T2", 0, "markets and power", "aer"};

// The five list indexes. Fixtures from version 3 up add them on top of the keys step.
const char *const kListIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_isread_tier ON papers(isRead, tier)",
    "CREATE INDEX IF NOT EXISTS idx_papers_date ON papers(isRead, fdate DESC, journal)",
    "CREATE INDEX IF NOT EXISTS idx_papers_tier_date ON papers(isRead, tier, fdate DESC, journal)",
    "CREATE INDEX IF NOT EXISTS idx_papers_journal ON papers(isRead, journal, date DESC)",
    "CREATE INDEX IF NOT EXISTS idx_papers_tier_journal ON papers(isRead, tier, journal, date DESC)",
};

// The two watch tables. Fixtures from version 4 up add them, and addWatchTables also gives each
// one a row.
const char *const kWatchTables[] = {
    "CREATE TABLE IF NOT EXISTS paper_watch(id TEXT PRIMARY KEY, terms TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS paper_watch_list(entries TEXT NOT NULL)",
};

// Every object of the current schema, as "type name".
const QSet<QString> kCurrentObjects = {
    QStringLiteral("table papers"),
    QStringLiteral("index sqlite_autoindex_papers_1"),
    QStringLiteral("index idx_title_journal"),
    QStringLiteral("table paper_keys"),
    QStringLiteral("index sqlite_autoindex_paper_keys_1"),
    QStringLiteral("index idx_paper_keys_fold"),
    QStringLiteral("trigger paper_keys_after_insert"),
    QStringLiteral("trigger paper_keys_after_update"),
    QStringLiteral("trigger paper_keys_after_delete"),
    QStringLiteral("index idx_isread_tier"),
    QStringLiteral("index idx_papers_date"),
    QStringLiteral("index idx_papers_tier_date"),
    QStringLiteral("index idx_papers_journal"),
    QStringLiteral("index idx_papers_tier_journal"),
    QStringLiteral("table paper_watch"),
    QStringLiteral("index sqlite_autoindex_paper_watch_1"),
    QStringLiteral("table paper_watch_list"),
    QStringLiteral("table paper_text_state"),
    QStringLiteral("table paper_text"),
    QStringLiteral("table paper_text_data"),
    QStringLiteral("table paper_text_idx"),
    QStringLiteral("table paper_text_docsize"),
    QStringLiteral("table paper_text_config"),
    QStringLiteral("index idx_papers_journal_rowid"),
    QStringLiteral("trigger paper_text_after_insert"),
    QStringLiteral("trigger paper_text_after_update"),
    QStringLiteral("trigger paper_text_after_delete"),
    QStringLiteral("table paper_watch_text"),
    QStringLiteral("table paper_watch_text_data"),
    QStringLiteral("table paper_watch_text_idx"),
    QStringLiteral("table paper_watch_text_content"),
    QStringLiteral("table paper_watch_text_docsize"),
    QStringLiteral("table paper_watch_text_config"),
    QStringLiteral("table paper_watch_pending"),
    QStringLiteral("trigger paper_watch_text_after_insert"),
    QStringLiteral("trigger paper_watch_text_after_update"),
    QStringLiteral("trigger paper_watch_text_after_delete"),
};

// Each VersionN fixture replays the steps that lead to that version and then stamps user_version.
// The EarlierV1 fixtures hold later objects but leave user_version at 1, so the climb must cope
// with objects that already exist.
enum Fixture {
    NoFile,
    EmptyFile,
    Version1,
    Version2,
    Version3,
    Version4,
    Version5,
    EarlierV1Complete,    // an earlier build's file: version 1, every later object there
    EarlierV1OldIndex,    // an earlier build's file: version 1, the expression index over its own function
    EarlierV1SomeObjects, // an earlier build's file: version 1, keys and watch tables but no list indexes
};

// Opens the file with no schema work, creating it if it is missing. Fixtures are built this way
// and files are inspected this way without triggering a climb.
std::unique_ptr<SQLite::Database> openRaw(const QString &path)
{
    return std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

// A null pointer binds SQL NULL, so the nullable journal and tier columns hold a true NULL rather
// than empty text.
void bindOrNull(SQLite::Statement &st, int index, const char *text)
{
    if (text)
        st.bind(index, text);
    else
        st.bind(index);
}

// Only id, journal, title, isRead, tier and the link vary. The other columns are fixed literals.
void insertPaper(SQLite::Database &db, const FixturePaper &p)
{
    SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, "
                             "fdate) VALUES(?, ?, ?, 'A. Author', '15 Mar 2024', 'An abstract.', ?, ?, ?, "
                             "'2024-03-15')");
    st.bind(1, p.id);
    bindOrNull(st, 2, p.journal);
    st.bind(3, p.title);
    st.bind(4, p.isRead);
    st.bind(5, std::string("https://example.org/") + p.id);
    bindOrNull(st, 6, p.tier);
    st.exec();
}

// user_version is the version mark that the fixtures set and that every check reads back.
void setVersion(SQLite::Database &db, int version)
{
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

int versionOf(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version").getInt();
}

// The version 1 file: exactly the two statements, and the papers.
void writeVersion1(SQLite::Database &db)
{
    // Exactly the two statements of the first schema, so this file holds none of the later
    // objects.
    db.exec(schema::kCreateTable);
    db.exec(schema::kCreateIndex);
    for (const FixturePaper &p : kPapers)
        insertPaper(db, p);
    setVersion(db, 1);
}

void addListIndexes(SQLite::Database &db)
{
    for (const char *statement : kListIndexes)
        db.exec(statement);
}

void addWatchTables(SQLite::Database &db)
{
    for (const char *statement : kWatchTables)
        db.exec(statement);
    // One row in each watch table, so the climb is checked to keep their contents.
    db.exec("INSERT INTO paper_watch(id, terms) VALUES('p1', 'monetary')");
    db.exec("INSERT INTO paper_watch_list(entries) VALUES('[\"monetary\"]')");
}

// A scalar SQL function registered only on this fixture's connection. It folds with
// QString::toLower and turns NULL into empty text. SQLITE_TRANSIENT makes SQLite copy the bytes
// before the folded buffer goes away.
void qmLower(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    const QByteArray folded = QString::fromUtf8(text ? text : "").toLower().toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// QVERIFY and QFAIL inside this void helper only return from the helper. That is why every caller
// checks QTest::currentTestFailed() right after build().
void build(Fixture fixture, const QString &path)
{
    switch (fixture) {
    case NoFile:
        // NoFile leaves the path absent, so schema::open must create the file.
        return;
    case EmptyFile: {
        // Creates a zero-byte file, which SQLite treats as an empty database.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        return;
    }
    default:
        break;
    }
    // Reached only for the fixtures that are real databases. Opening here creates the file.
    auto db = openRaw(path);
    switch (fixture) {
    case Version1:
        writeVersion1(*db);
        break;
    case Version2:
        writeVersion1(*db);
        qm::foldedkeys::migrate(*db);
        setVersion(*db, 2);
        break;
    case Version3:
        writeVersion1(*db);
        qm::foldedkeys::migrate(*db);
        addListIndexes(*db);
        setVersion(*db, 3);
        break;
    case Version4:
        writeVersion1(*db);
        qm::foldedkeys::migrate(*db);
        addListIndexes(*db);
        addWatchTables(*db);
        setVersion(*db, 4);
        break;
    case Version5:
        writeVersion1(*db);
        qm::foldedkeys::migrate(*db);
        addListIndexes(*db);
        addWatchTables(*db);
        qm::textindex::create(*db);
        setVersion(*db, 5);
        break;
    case EarlierV1Complete:
        writeVersion1(*db);
        qm::foldedkeys::migrate(*db);
        addListIndexes(*db);
        addWatchTables(*db);
        // The extra paper is inserted after the keys table already exists. The climb must still
        // end with a key row for it, so these fixtures expect five papers.
        insertPaper(*db, kPendingPaper);
        break;
    case EarlierV1OldIndex:
        // The function has to exist before the index over it is created, because building that
        // index evaluates it on every stored row.
        QCOMPARE(sqlite3_create_function_v2(db->getHandle(), "qm_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                            nullptr, &qmLower, nullptr, nullptr, nullptr),
                 SQLITE_OK);
        writeVersion1(*db);
        // An index that kCurrentObjects does not list. The climb has to remove it for the object
        // set to match.
        db->exec("CREATE INDEX idx_folded_title_journal ON papers(qm_lower(title), qm_lower(journal))");
        break;
    case EarlierV1SomeObjects:
        writeVersion1(*db);
        qm::foldedkeys::migrate(*db);
        addWatchTables(*db);
        insertPaper(*db, kPendingPaper);
        break;
    default:
        QFAIL("unknown fixture");
    }
}

// Every schema object as "type name", including automatic indexes and full-text shadow tables, so
// it can be compared with kCurrentObjects.
QSet<QString> objects(SQLite::Database &db)
{
    QSet<QString> names;
    SQLite::Statement st(db, "SELECT type, name FROM sqlite_master");
    while (st.executeStep())
        names.insert(QString::fromUtf8(st.getColumn(0).getText()) + u' '
                     + QString::fromUtf8(st.getColumn(1).getText()));
    return names;
}

// The stored definitions, so a file that climbed can be compared with a new one.
QStringList definitions(SQLite::Database &db)
{
    QStringList rows;
    // Sorted so two files list their definitions in the same order. The sql column is NULL for
    // automatic indexes and is printed as "<null>".
    SQLite::Statement st(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (st.executeStep())
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(QString::fromUtf8(st.getColumn(0).getText()), QString::fromUtf8(st.getColumn(1).getText()),
                         QString::fromUtf8(st.getColumn(2).getText()),
                         st.getColumn(3).isNull() ? QStringLiteral("<null>")
                                                  : QString::fromUtf8(st.getColumn(3).getText()));
    return rows;
}

// Every column of every row of the table, NULL told apart from the empty text.
QStringList rowsOf(SQLite::Database &db, const char *table)
{
    QStringList rows;
    // A missing table gives no rows. Before/after comparisons then treat "absent" and "empty"
    // alike.
    if (!db.tableExists(table))
        return rows;
    // Rows are sorted by the first column, so before and after lists line up. The table name is
    // concatenated into the SQL, so only literal names are passed in.
    SQLite::Statement st(db, std::string("SELECT * FROM ") + table + " ORDER BY 1");
    while (st.executeStep()) {
        QStringList cells;
        for (int i = 0; i < st.getColumnCount(); ++i)
            cells << (st.getColumn(i).isNull() ? QStringLiteral("<null>")
                                               : QString::fromUtf8(st.getColumn(i).getText()));
        rows << cells.join(u'|');
    }
    return rows;
}

QString integrity(SQLite::Database &db)
{
    // A sound file answers the single row "ok". Anything else is a list of problems.
    return QString::fromUtf8(db.execAndGet("PRAGMA integrity_check").getText());
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    // A marker unlike any real contents, so a vanished file never matches saved bytes.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// Lists the side files SQLite keeps beside a database: the write-ahead log, its shared-memory file
// and the rollback journal.
QStringList sidecarsOf(const QString &path)
{
    QStringList found;
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        if (QFile::exists(path + QLatin1String(suffix)))
            found << path + QLatin1String(suffix);
    return found;
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

private:
    // Definitions of a brand-new file, taken once. Every climbed or repaired file must match them
    // text for text.
    QStringList m_newFileDefinitions;

private slots:
    void initTestCase()
    {
        // Guards the hard-coded 6 used throughout. Raising the version means revisiting these
        // tests.
        QCOMPARE(schema::kCurrentVersion, 6);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto db = schema::open(dir.filePath(QStringLiteral("new.db")));
        QCOMPARE(objects(*db), kCurrentObjects);
        m_newFileDefinitions = definitions(*db);
    }

    void everyOlderFileClimbsToTheCurrentVersion_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<bool>("withPendingPaper");

        QTest::newRow("no file") << int(NoFile) << false;
        QTest::newRow("empty file") << int(EmptyFile) << false;
        QTest::newRow("version 1") << int(Version1) << false;
        QTest::newRow("version 2") << int(Version2) << false;
        QTest::newRow("version 3") << int(Version3) << false;
        QTest::newRow("version 4") << int(Version4) << false;
        QTest::newRow("version 5") << int(Version5) << false;
        QTest::newRow("earlier build, version 1 with every object") << int(EarlierV1Complete) << true;
        QTest::newRow("earlier build, version 1 with the old folded index") << int(EarlierV1OldIndex) << false;
        QTest::newRow("earlier build, version 1 with some objects") << int(EarlierV1SomeObjects) << true;
    }

    void everyOlderFileClimbsToTheCurrentVersion()
    {
        QFETCH(int, fixture);
        QFETCH(bool, withPendingPaper);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        build(Fixture(fixture), path);
        // build() may have failed inside its own body, and the slot must stop here.
        if (QTest::currentTestFailed())
            return;

        QStringList papersBefore;
        QStringList watchBefore;
        QStringList watchListBefore;
        // A file is opened only if it exists and is non-empty. Opening a missing path with openRaw
        // would create it and change the NoFile case.
        if (QFile::exists(path) && QFileInfo(path).size() > 0) {
            auto before = openRaw(path);
            papersBefore = rowsOf(*before, "papers");
            watchBefore = rowsOf(*before, "paper_watch");
            watchListBefore = rowsOf(*before, "paper_watch_list");
        }
        const bool hasPapers = fixture != NoFile && fixture != EmptyFile;
        // Four papers, plus the pending one where present, or none for the file-less and empty
        // cases.
        QCOMPARE(papersBefore.size(), hasPapers ? int(std::size(kPapers)) + (withPendingPaper ? 1 : 0) : 0);

        // The climb happens here.
        auto db = schema::open(path);

        QCOMPARE(versionOf(*db), 6);
        QCOMPARE(objects(*db), kCurrentObjects);
        // The stored SQL must match too, not just the names. A climbed file therefore ends up
        // defined exactly like a new one.
        QCOMPARE(definitions(*db), m_newFileDefinitions);
        QCOMPARE(rowsOf(*db, "papers"), papersBefore);
        QCOMPARE(rowsOf(*db, "paper_watch"), watchBefore);
        QCOMPARE(rowsOf(*db, "paper_watch_list"), watchListBefore);

        // One key row per paper, holding its folded title and journal.
        QStringList expectedKeys;
        if (hasPapers) {
            std::vector<FixturePaper> papers(std::begin(kPapers), std::end(kPapers));
            if (withPendingPaper)
                papers.push_back(kPendingPaper);
            for (const FixturePaper &p : papers)
                expectedKeys << QStringLiteral("%1|%2|%3").arg(QString::fromUtf8(p.id), QString::fromUtf8(p.titleKey),
                                                               p.journalKey ? QString::fromUtf8(p.journalKey)
                                                                            : QStringLiteral("<null>"));
        }
        QCOMPARE(rowsOf(*db, "paper_keys"), expectedKeys);

        // The full-text index: a file without papers is wholly indexed at once; one
        // with papers is indexed afterwards, a chunk at a time, from the first row.
        QCOMPARE(qm::textindex::filledTo(*db), hasPapers ? std::int64_t(0) : qm::textindex::kAllRows);

        // The watch-word index: every stored paper waits to be folded into it.
        QCOMPARE(db->execAndGet("SELECT count(*) FROM paper_watch_pending").getInt64(), std::int64_t(papersBefore.size()));
        // Every pending entry must point at an existing paper's rowid, not merely number as many.
        QCOMPARE(db->execAndGet("SELECT count(*) FROM paper_watch_pending q JOIN papers p ON p.rowid = q.paper")
                     .getInt64(),
                 std::int64_t(papersBefore.size()));
        // Nothing has been folded into the watch-word index yet. Filling it is left to later work.
        QCOMPARE(db->execAndGet("SELECT count(*) FROM paper_watch_text").getInt64(), std::int64_t(0));

        QCOMPARE(integrity(*db), QStringLiteral("ok"));
        QCOMPARE(QString::fromUtf8(db->execAndGet("PRAGMA journal_mode").getText()), QStringLiteral("wal"));
        QCOMPARE(db->execAndGet("PRAGMA synchronous").getInt(), 1); // NORMAL

        // Opening again finds nothing to do and changes nothing.
        db.reset();
        auto again = schema::open(path);
        QCOMPARE(versionOf(*again), 6);
        QCOMPARE(definitions(*again), m_newFileDefinitions);
        QCOMPARE(rowsOf(*again, "papers"), papersBefore);
    }

    // The expected starting versions. A new file counts as 0, and an earlier build's file counts
    // as 1 because the starting version comes from user_version, not from the objects present.
    void upgradeAnswersTheVersionItStartedFrom_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<int>("from");

        QTest::newRow("new file") << int(NoFile) << 0;
        QTest::newRow("version 1") << int(Version1) << 1;
        QTest::newRow("version 2") << int(Version2) << 2;
        QTest::newRow("version 3") << int(Version3) << 3;
        QTest::newRow("version 4") << int(Version4) << 4;
        QTest::newRow("version 5") << int(Version5) << 5;
        QTest::newRow("earlier build's version 1") << int(EarlierV1Complete) << 1;
    }

    void upgradeAnswersTheVersionItStartedFrom()
    {
        QFETCH(int, fixture);
        QFETCH(int, from);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        build(Fixture(fixture), path);
        if (QTest::currentTestFailed())
            return;

        // A plain connection, so upgrade() is the one doing the climb.
        auto db = openRaw(path);
        QCOMPARE(schema::upgrade(*db, path), from);
        QCOMPARE(versionOf(*db), 6);
        QCOMPARE(objects(*db), kCurrentObjects);
        // A second call starts at the current version and so answers 6.
        QCOMPARE(schema::upgrade(*db, path), 6);
        QCOMPARE(versionOf(*db), 6);
    }

    // An object already holding a name the step needs makes the step fail: the step's
    // own changes roll back, the steps before it stay, and once the obstacle is gone
    // the file climbs the rest of the way.
    void aFailingStepLeavesTheVersionBefore_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("removeObstacle");
        QTest::addColumn<int>("versionAfter");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        // A table takes the name of the step-2 index. The step fails, no keys table or trigger is
        // left behind, and the file stays at 1.
        QTest::newRow("step to 2")
            << int(Version1) << QStringLiteral("CREATE TABLE idx_paper_keys_fold(x)")
            << QStringLiteral("DROP TABLE idx_paper_keys_fold") << 1 << QStringList{}
            << QStringList{QStringLiteral("table paper_keys"), QStringLiteral("trigger paper_keys_after_insert")};
        // Example: from version 1, the step to 2 succeeds, then the step to 3 meets a table named
        // idx_papers_date and rolls back. The file stays at 2, with the keys objects but no list
        // indexes.
        QTest::newRow("step to 3, after the step to 2")
            << int(Version1) << QStringLiteral("CREATE TABLE idx_papers_date(x)")
            << QStringLiteral("DROP TABLE idx_papers_date") << 2
            << QStringList{QStringLiteral("table paper_keys"), QStringLiteral("trigger paper_keys_after_insert")}
            << QStringList{QStringLiteral("index idx_isread_tier")};
        // An index named paper_watch_list occupies the name of the table the step to 4 creates.
        QTest::newRow("step to 4") << int(Version3) << QStringLiteral("CREATE INDEX paper_watch_list ON papers(link)")
                                   << QStringLiteral("DROP INDEX paper_watch_list") << 3
                                   << QStringList{QStringLiteral("index idx_papers_tier_journal")}
                                   << QStringList{QStringLiteral("table paper_watch")};
        QTest::newRow("step to 5") << int(Version4) << QStringLiteral("CREATE TABLE idx_papers_journal_rowid(x)")
                                   << QStringLiteral("DROP TABLE idx_papers_journal_rowid") << 4
                                   << QStringList{QStringLiteral("table paper_watch")}
                                   << QStringList{QStringLiteral("table paper_text"),
                                                  QStringLiteral("table paper_text_state")};
        QTest::newRow("step to 6") << int(Version5) << QStringLiteral("CREATE TABLE paper_watch_pending(x)")
                                   << QStringLiteral("DROP TABLE paper_watch_pending") << 5
                                   << QStringList{QStringLiteral("table paper_text")}
                                   << QStringList{QStringLiteral("table paper_watch_text"),
                                                  QStringLiteral("trigger paper_watch_text_after_insert")};
    }

    void aFailingStepLeavesTheVersionBefore()
    {
        QFETCH(int, fixture);
        QFETCH(QString, obstacle);
        QFETCH(QString, removeObstacle);
        QFETCH(int, versionAfter);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        build(Fixture(fixture), path);
        if (QTest::currentTestFailed())
            return;
        QStringList papersBefore;
        {
            auto db = openRaw(path);
            db->exec(obstacle.toStdString());
            papersBefore = rowsOf(*db, "papers");
        }

        // The climb must throw, but not NewerFileError. That error would mean the file was wrongly
        // judged newer.
        bool threw = false;
        try {
            schema::open(path);
        } catch (const schema::NewerFileError &e) {
            QFAIL(e.what());
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);

        {
            // After the failure the file is checked to sit at the version before the failing step,
            // keep its papers and stay sound. The obstacle is then dropped so a retry can go on.
            auto db = openRaw(path);
            QCOMPARE(versionOf(*db), versionAfter);
            const QSet<QString> names = objects(*db);
            for (const QString &name : present)
                QVERIFY2(names.contains(name), qPrintable(name));
            for (const QString &name : absent)
                QVERIFY2(!names.contains(name), qPrintable(name));
            QCOMPARE(rowsOf(*db, "papers"), papersBefore);
            QCOMPARE(integrity(*db), QStringLiteral("ok"));
            db->exec(removeObstacle.toStdString());
        }

        // The retry skips the steps already done and reaches the new-file definitions.
        auto db = schema::open(path);
        QCOMPARE(versionOf(*db), 6);
        QCOMPARE(definitions(*db), m_newFileDefinitions);
        QCOMPARE(rowsOf(*db, "papers"), papersBefore);
    }

    void aNewerFileIsLeftAsItIs_data()
    {
        QTest::addColumn<QString>("journalMode");

        QTest::newRow("rollback journal") << QStringLiteral("DELETE");
        QTest::newRow("write-ahead log") << QStringLiteral("WAL");
    }

    // A file stamped 99 is newer than the current version and must be refused without any write.
    // This includes not switching its journal mode and not leaving side files, in either journal
    // mode.
    void aNewerFileIsLeftAsItIs()
    {
        QFETCH(QString, journalMode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("from the future.db"));
        {
            auto db = openRaw(path);
            db->exec("PRAGMA journal_mode = " + journalMode.toStdString());
            db->exec(schema::kCreateTable);
            db->exec("CREATE TABLE later_things(id INTEGER PRIMARY KEY, what TEXT)");
            for (const FixturePaper &p : kPapers)
                insertPaper(*db, p);
            db->exec("INSERT INTO later_things(what) VALUES('kept')");
            setVersion(*db, 99);
        }
        // Closing the fixture connection must have left no side files. Any found later come from
        // the refused open.
        QCOMPARE(sidecarsOf(path), QStringList{});
        const QByteArray before = bytesOf(path);
        // The file's header string, so the byte comparison is made against a real database.
        QVERIFY(before.startsWith("SQLite format 3"));

        QString message;
        try {
            schema::open(path);
        } catch (const schema::NewerFileError &e) {
            message = QString::fromUtf8(e.what());
        }
        // The refusal message names the file and the version 99 on a single line.
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("newer version of Quillmere")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("99")), qPrintable(message));
        QVERIFY2(!message.contains(u'\n'), qPrintable(message));
        QCOMPARE(bytesOf(path), before);
        QCOMPARE(sidecarsOf(path), QStringList{});

        // Climbing on a connection of one's own refuses it too.
        {
            auto db = openRaw(path);
            // upgrade() on a caller's own connection refuses the newer file the same way and
            // leaves the bytes as they were.
            QVERIFY_THROWS_EXCEPTION(schema::NewerFileError, schema::upgrade(*db, path));
        }
        QCOMPARE(bytesOf(path), before);
        QCOMPARE(sidecarsOf(path), QStringList{});
    }

    void anUnreadableFileIsLeftAsItIs_data()
    {
        QTest::addColumn<QByteArray>("contents");

        // Random bytes from a fixed seed, so every run tests the same contents.
        QByteArray noise(8192, Qt::Uninitialized);
        QRandomGenerator random(20240315);
        for (char &c : noise)
            c = char(random.bounded(256));
        QTest::newRow("random bytes") << noise;
        QTest::newRow("text") << QByteArrayLiteral("id,title\n1,Markets\n");

        // A database whose version no build writes.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("negative.db"));
        {
            auto db = openRaw(path);
            writeVersion1(*db);
            // A negative user_version, which no step writes, must be refused rather than climbed.
            setVersion(*db, -1);
        }
        QTest::newRow("negative version") << bytesOf(path);
    }

    void anUnreadableFileIsLeftAsItIs()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A short write would leave different contents from the ones compared at the end.
            QCOMPARE(file.write(contents), contents.size());
        }

        bool threw = false;
        try {
            schema::open(path);
        } catch (const schema::NewerFileError &e) {
            QFAIL(e.what());
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        // A refused file must keep every byte, and no side file may appear.
        QCOMPARE(bytesOf(path), contents);
        QCOMPARE(sidecarsOf(path), QStringList{});
    }

    // Several instances opening a new file at once: each one waits for the others' steps
    // and skips those already done, and all of them end with the same file.
    void instancesOpeningAtOnceClimbOnce()
    {
        // Twenty rounds of four threads, each round on a fresh path, so the race between first
        // opens is repeated.
        constexpr int kRounds = 20;
        constexpr int kInstances = 4;
        for (int round = 0; round < kRounds; ++round) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString path = dir.filePath(QStringLiteral("papers.db"));
            std::mutex lock;
            QStringList errors;
            std::vector<std::thread> instances;
            for (int i = 0; i < kInstances; ++i)
                instances.emplace_back([&] {
                    try {
                        auto db = schema::open(path);
                        // An open that returns below version 6 would mean a thread skipped steps
                        // it should have waited for.
                        if (versionOf(*db) != 6)
                            throw std::runtime_error("opened below the current version");
                    } catch (const std::exception &e) {
                        std::lock_guard<std::mutex> guard(lock);
                        errors << QString::fromUtf8(e.what());
                    }
                });
            for (std::thread &t : instances)
                t.join();
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("; "))));
            // One more open after all the threads, to check that the racing opens left the same
            // definitions as a new file and a sound file.
            auto db = schema::open(path);
            QCOMPARE(definitions(*db), m_newFileDefinitions);
            QCOMPARE(integrity(*db), QStringLiteral("ok"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
