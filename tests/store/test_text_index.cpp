// The full-text index of the searched fields and the search that reads it: triggers
// keep the index right for writes by any SQLite client (the sqlite3 shell included),
// an older file is indexed a chunk at a time, the index's case folding agrees with the
// search's lower case wherever a trigram is looked up, and the paged results equal the
// whole-list algorithm (load everything, filter, sort by journal) on a store of
// Unicode titles, authors and journals.
#include "store/schema.h"
#include "store/search_rows.h"
#include "store/store_job.h"
#include "store/text_index.h"
#include "text/search_query.h"
#include "fakes.h"
#include "store_support.h"

#include <QProcess>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <set>

using qmtest::awaitTask;
namespace textindex = qm::textindex;
namespace schema = qm::schema;

namespace {

std::unique_ptr<SQLite::Database> openRaw(const QString &path)
{
    return std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

struct Paper {
    QString id;
    QString journal;
    QString title;
    QString author;
    int isRead = 0;
};

void insert(SQLite::Database &db, const Paper &p)
{
    SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, "
                             "fdate) VALUES(?, ?, ?, ?, '15 Mar 2024', 'An abstract.', ?, 'https://example.org/p', "
                             "'T5', NULL)");
    st.bind(1, p.id.toStdString());
    st.bind(2, p.journal.toStdString());
    st.bind(3, p.title.toStdString());
    st.bind(4, p.author.toStdString());
    st.bind(5, p.isRead);
    st.exec();
}

// The rows the index names for a query (as the search asks it), by id.
QStringList indexed(SQLite::Database &db, const QString &query)
{
    QStringList alternatives;
    for (const QStringList &trigrams : qm::SearchQuery(query).indexTrigrams()) {
        QStringList quoted;
        for (QString t : trigrams)
            quoted << u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
        alternatives << u'(' + quoted.join(QStringLiteral(" AND ")) + u')';
    }
    if (alternatives.isEmpty())
        return {QStringLiteral("<not narrowed>")};
    SQLite::Statement st(db, "SELECT p.id FROM paper_text t JOIN papers p ON p.rowid = t.rowid "
                             "WHERE paper_text MATCH ? ORDER BY p.id");
    st.bind(1, alternatives.join(QStringLiteral(" OR ")).toStdString());
    QStringList ids;
    while (st.executeStep())
        ids << QString::fromUtf8(st.getColumn(0).getText());
    return ids;
}

// The index against its content: SQLite's own check of an external-content index.
bool indexIntact(SQLite::Database &db)
{
    try {
        db.exec("INSERT INTO paper_text(paper_text, rank) VALUES('integrity-check', 1)");
        return true;
    } catch (const SQLite::Exception &e) {
        qWarning() << e.what();
        return false;
    }
}

// The whole-list algorithm, as the search screen's rules state it: every paper in the
// order the store holds them, kept when one alternative has all its terms in the
// lower-cased title, authors or journal, then sorted by journal (character codes; the
// sort is stable, so papers of one journal keep the store's order).
QStringList wholeListSearch(const QList<Paper> &papers, const QString &searchText, bool unreadOnly)
{
    const QStringList alternatives = searchText.toLower().split(QStringLiteral("||"));
    QList<Paper> kept;
    for (const Paper &p : papers) {
        if (unreadOnly && p.isRead == 1)
            continue;
        const QString title = p.title.toLower();
        const QString author = p.author.toLower();
        const QString journal = p.journal.toLower();
        bool any = false;
        for (const QString &alternative : alternatives) {
            bool all = true;
            for (const QString &piece : alternative.trimmed().split(u'&')) {
                const QString term = piece.trimmed();
                if (!title.contains(term) && !author.contains(term) && !journal.contains(term)) {
                    all = false;
                    break;
                }
            }
            if (all) {
                any = true;
                break;
            }
        }
        if (any)
            kept << p;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Paper &a, const Paper &b) {
        return QString::compare(a.journal, b.journal, Qt::CaseSensitive) < 0;
    });
    QStringList ids;
    for (const Paper &p : kept)
        ids << p.id;
    return ids;
}

// Every result of a query, page after page through the store's paged search.
QStringList pagedSearch(const QString &searchText, bool unreadOnly, int pageSize)
{
    QStringList ids;
    qm::search::Cursor cursor;
    for (int pages = 0; pages < 100000; ++pages) {
        const qm::PaperPages::PaperPage page =
            awaitTask(qm::SearchRowsQuery::page(searchText, unreadOnly, cursor, pageSize));
        for (const qm::Paper &p : page.papers)
            ids << p.id;
        if (page.atEnd)
            return ids;
        if (page.papers.size() != pageSize)
            return {QStringLiteral("<a page short of its size that is not the last>")};
        cursor = page.next;
    }
    return {QStringLiteral("<no end>")};
}

// Pieces of text the generated papers are made of: ASCII in several cases, accented
// Latin, German sharp s, Turkish dotted and dotless i, Greek with final sigma, Cyrillic,
// CJK, an emoji outside the Basic Multilingual Plane, the Kelvin sign, and the
// query language's own characters.
const QStringList kPieces = {
    QStringLiteral("growth"),  QStringLiteral("GROWTH"),  QStringLiteral("Trade"),    QStringLiteral("labor market"),
    QStringLiteral("Élan"),    QStringLiteral("élan"),    QStringLiteral("Straße"),   QStringLiteral("STRASSE"),
    QStringLiteral("İstanbul"), QStringLiteral("istanbul"), QStringLiteral("ışık"),    QStringLiteral("ΣΟΦΙΑ"),
    QStringLiteral("σοφίας"),  QStringLiteral("Москва"),  QStringLiteral("москва"),   QStringLiteral("経済成長"),
    QStringLiteral("🙂 fun"),  QStringLiteral("\u212Aelvin"), QStringLiteral("kelvin"), QStringLiteral("R&D"),
    QStringLiteral("a|b"),     QStringLiteral("Smith"),   QStringLiteral("smith-jones"), QStringLiteral("Ünal"),
    QStringLiteral("\uE000pua"), QStringLiteral("𝔘nicode"), QStringLiteral("  "),      QStringLiteral("\"quoted\""),
};
const QStringList kJournals = {
    QStringLiteral("AER Forthcoming"), QStringLiteral("JPE Just Accepted"), QStringLiteral("JUE in Press"),
    QStringLiteral("JoE in Press"),    QStringLiteral("Économie Appliquée"), QStringLiteral("economie appliquee"),
    QStringLiteral("Ωmega Review"),    QStringLiteral("𝔘 Journal"),          QStringLiteral("\uFFFD Journal"),
    QStringLiteral("\uE000 Private"),  QStringLiteral("İktisat"),            QStringLiteral(""),
};
const QStringList kQueries = {
    QString(), QStringLiteral("growth"), QStringLiteral("  Growth  "), QStringLiteral("growth || trade"),
    QStringLiteral("smith & aer"), QStringLiteral("growth ||"), QStringLiteral("r&d"), QStringLiteral("labor market"),
    QStringLiteral("élan"), QStringLiteral("ÉLAN & press"), QStringLiteral("straße"), QStringLiteral("strasse"),
    QStringLiteral("istanbul"), QStringLiteral("i̇stanbul"), QStringLiteral("stanbul"), QStringLiteral("ıŞık"),
    QStringLiteral("σοφια"), QStringLiteral("σοφίας"), QStringLiteral("москва || 経済"), QStringLiteral("経済成長"),
    QStringLiteral("🙂 f"), QStringLiteral("kelvin"), QStringLiteral("a|b"), QStringLiteral("|"),
    QStringLiteral("a && b"), QStringLiteral("gr"), QStringLiteral("x"), QStringLiteral("journal & 𝔘"),
    QStringLiteral("\"quoted"), QStringLiteral("e) OR (x"), QStringLiteral("no such words at all"),
    QStringLiteral("press & growth || economie"), QStringLiteral("iktisat"), QStringLiteral("ab || cd & ef"),
};

QList<Paper> generatedPapers(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Paper> papers;
    const auto text = [&](int pieces) {
        QStringList parts;
        for (int i = 0; i < pieces; ++i)
            parts << kPieces[random.bounded(int(kPieces.size()))];
        return parts.join(random.bounded(2) ? QStringLiteral(" ") : QString());
    };
    for (int i = 0; i < count; ++i) {
        Paper p;
        p.id = QString::number(1000000 + i);
        p.journal = kJournals[random.bounded(int(kJournals.size()))];
        p.title = text(1 + random.bounded(4));
        p.author = text(random.bounded(3));
        p.isRead = random.bounded(3);
        papers << p;
    }
    return papers;
}

} // namespace

class TestTextIndex : public QObject {
    Q_OBJECT

private slots:
    // Inserts, changes and deletes through a plain connection, which knows nothing
    // of this program, keep the index equal to its content; marking read does not
    // touch it.
    void triggersKeepTheIndexInStep()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        schema::open(path);
        auto db = openRaw(path);
        QCOMPARE(textindex::filledTo(*db), textindex::kAllRows);
        insert(*db, {"a", "AER Forthcoming", "Economic Growth", "Ann Lee", 0});
        insert(*db, {"b", "JPE Just Accepted", "Trade Wars", "Bo Park", 0});
        QCOMPARE(indexed(*db, "growth"), QStringList{"a"});
        QCOMPARE(indexed(*db, "aer"), QStringList{"a"});
        QCOMPARE(indexed(*db, "park"), QStringList{"b"});

        db->exec("UPDATE papers SET title = 'Growth of Trade' WHERE id = 'b'");
        QCOMPARE(indexed(*db, "growth"), (QStringList{"a", "b"}));
        QCOMPARE(indexed(*db, "wars"), QStringList{});
        const qint64 changes = db->getTotalChanges();
        db->exec("UPDATE papers SET isRead = 1 WHERE id = 'a'");
        QCOMPARE(db->getTotalChanges() - changes, 1); // the paper alone: no index write
        db->exec("UPDATE papers SET rowid = 100 WHERE id = 'a'");
        QCOMPARE(indexed(*db, "economic"), QStringList{"a"});
        db->exec("DELETE FROM papers WHERE id = 'a'");
        QCOMPARE(indexed(*db, "growth"), QStringList{"b"});
        db->exec("INSERT INTO papers(id, journal, title, author) VALUES('c', NULL, NULL, 'Nulls Around')");
        QCOMPARE(indexed(*db, "nulls"), QStringList{"c"});
        QVERIFY(indexIntact(*db));
    }

    // The sqlite3 shell can write, vacuum and check the file, and the index stays
    // right through it.
    void theShellWritesAndVacuumsTheFile()
    {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (shell.isEmpty())
            QSKIP("the sqlite3 shell is not installed (scripts/bootstrap installs it)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        {
            auto db = schema::open(path);
            for (int i = 0; i < 50; ++i)
                insert(*db, {QString::number(i), "AER Forthcoming", QStringLiteral("Paper %1 on growth").arg(i),
                             "Ann Lee", 0});
        }
        QProcess sqlite;
        sqlite.start(shell, {path, "DELETE FROM papers WHERE id IN ('3', '4');"
                                   "UPDATE papers SET title = 'Trade instead' WHERE id = '5';"
                                   "INSERT INTO papers(id, journal, title, author) VALUES('new', 'QJE', 'Shell growth', 'X');"
                                   "VACUUM;"
                                   "INSERT INTO paper_text(paper_text, rank) VALUES('integrity-check', 1);"
                                   "PRAGMA integrity_check;"});
        QVERIFY(sqlite.waitForFinished(30000));
        QCOMPARE(sqlite.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(sqlite.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
        auto db = openRaw(path);
        const QStringList growth = indexed(*db, "growth");
        QCOMPARE(growth.size(), 48);
        QVERIFY(growth.contains("new"));
        QVERIFY(!growth.contains("5"));
        QVERIFY(indexIntact(*db));
    }

    // A file that had papers before the index existed climbs with an empty index and
    // is indexed a chunk at a time; writes by another client between the chunks, on
    // rows indexed already and on rows not yet, leave it right.
    void anOlderFileIsIndexedInChunks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("papers.db"));
        {
            auto db = openRaw(path);
            db->exec(schema::kCreateTable);
            db->exec(schema::kCreateIndex);
            db->exec("PRAGMA user_version = 1");
            SQLite::Transaction tx(*db);
            for (int i = 0; i < 1000; ++i)
                insert(*db, {QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')), "AER Forthcoming",
                             i % 3 ? QStringLiteral("Growth %1").arg(i) : QStringLiteral("Trade %1").arg(i),
                             "Ann Lee", 0});
            tx.commit();
        }
        auto db = schema::open(path);
        QCOMPARE(textindex::filledTo(*db), std::int64_t(0));
        QCOMPARE(indexed(*db, "growth"), QStringList{});
        auto other = openRaw(path);
        int steps = 0;
        qint64 rows = 0;
        for (;;) {
            const textindex::FillStep step = textindex::fillChunk(*db, 128);
            rows += step.rows;
            ++steps;
            if (steps == 2) {
                // Below the rows indexed so far, and above them.
                other->exec("UPDATE papers SET title = 'Trade now' WHERE id = 'p0001'");
                other->exec("UPDATE papers SET title = 'Trade later' WHERE id = 'p0900'");
                other->exec("DELETE FROM papers WHERE id IN ('p0002', 'p0950')");
                other->exec("INSERT INTO papers(id, journal, title, author) VALUES('z', 'QJE', 'Trade z', 'X')");
            }
            if (step.finished)
                break;
            QVERIFY(step.rows <= 128);
            QVERIFY(steps < 100);
        }
        // 1000 stored; one deleted before its chunk (p0950), one added (z); p0002 was
        // indexed before it went.
        QCOMPARE(rows, qint64(1000));
        QVERIFY(steps >= 8);
        QCOMPARE(textindex::filledTo(*db), textindex::kAllRows);
        QVERIFY(indexIntact(*db));
        QStringList trade;
        SQLite::Statement st(*db, "SELECT id FROM papers WHERE lower(title) LIKE '%trade%' ORDER BY id");
        while (st.executeStep())
            trade << QString::fromUtf8(st.getColumn(0).getText());
        QCOMPARE(indexed(*db, "trade"), trade);
        // Later writes are indexed by the triggers alone.
        other->exec("INSERT INTO papers(id, journal, title, author) VALUES('zz', 'QJE', 'Afterwards', 'X')");
        QCOMPARE(indexed(*db, "afterwards"), QStringList{"zz"});
        QVERIFY(textindex::fillChunk(*db, 128).finished);
    }

    // For every character of the Basic Multilingual Plane that lower-cases to one safe
    // character, a trigram of the lower case finds the raw text: the index's folding
    // and the search's lower case agree wherever the index is asked.
    void lowerCaseAndIndexFoldingAgree()
    {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE papers(title TEXT)");
        db.exec("CREATE VIRTUAL TABLE t USING fts5(title, content='papers', content_rowid='rowid', "
                "tokenize='trigram', detail='none')");
        struct Probe {
            char32_t raw;
            QString trigram;
        };
        std::vector<Probe> probes;
        {
            SQLite::Statement add(db, "INSERT INTO papers(rowid, title) VALUES(?, ?)");
            for (char32_t c = 1; c < 0x10000; ++c) {
                if (QChar::isSurrogate(c))
                    continue;
                const QString raw = QStringLiteral("q") + QString::fromUcs4(&c, 1) + QStringLiteral("z");
                const QString lower = qm::searchLower(raw);
                if (lower.size() != 3)
                    continue; // lower-cases into more characters: its pieces are checked below
                bool safe = true;
                for (qsizetype i = 0; i < lower.size(); ++i)
                    safe = safe && qm::indexSafe(lower, i);
                if (!safe)
                    continue;
                add.reset();
                add.bind(1, static_cast<int64_t>(c));
                add.bind(2, raw.toStdString());
                add.exec();
                probes.push_back({c, lower});
            }
        }
        db.exec("INSERT INTO t(t) VALUES('rebuild')");
        QVERIFY(probes.size() > 60000);
        QStringList missed;
        SQLite::Statement find(db, "SELECT 1 FROM t WHERE t MATCH ? AND rowid = ?");
        for (const Probe &p : probes) {
            QString quoted = p.trigram;
            quoted.replace(u'"', QStringLiteral("\"\""));
            find.reset();
            find.bind(1, ('"' + quoted + '"').toStdString());
            find.bind(2, static_cast<int64_t>(p.raw));
            if (!find.executeStep())
                missed << QStringLiteral("U+%1:%2").arg(quint32(p.raw), 4, 16, QLatin1Char('0')).arg(p.trigram.at(1).unicode(), 4, 16, QLatin1Char('0'));
        }
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u' ')));

        // "İ" lower-cases to "i" and a combining dot, which the index holds as "İ":
        // neither piece stands in a trigram.
        const QString lower = qm::searchLower(QStringLiteral("xİ"));
        QCOMPARE(lower, QStringLiteral("xi\u0307"));
        QVERIFY(!qm::indexSafe(lower, 1));
        QVERIFY(!qm::indexSafe(lower, 2));
        QVERIFY(!qm::indexSafe(QStringLiteral("xi"), 1)); // an "i" at the end may be one too
        QVERIFY(qm::indexSafe(QStringLiteral("xiz"), 1));
        QVERIFY(!qm::indexSafe(QStringLiteral("🙂"), 0));
    }

    // The paged search lists exactly what the whole-list algorithm lists, in its
    // order, for every query, both ways of the switch and several page sizes; also
    // while the index is only partly filled.
    void pagesEqualTheWholeListAlgorithm_data()
    {
        QTest::addColumn<bool>("partlyIndexed");
        QTest::addColumn<qint64>("candidateCap");
        QTest::newRow("indexed") << false << qint64(5000);
        QTest::newRow("partly indexed") << true << qint64(5000);
        // Queries the index names many papers for walk every row.
        QTest::newRow("many candidates") << false << qint64(40);
        QTest::newRow("many candidates, partly indexed") << true << qint64(40);
    }
    void pagesEqualTheWholeListAlgorithm()
    {
        QFETCH(bool, partlyIndexed);
        QFETCH(qint64, candidateCap);
        qm::search::setCandidateCap(candidateCap);
        const auto restore = qScopeGuard([] { qm::search::setCandidateCap(5000); });
        qmtest::FakeServices services;
        const QList<Paper> papers = generatedPapers(1500, 20240315);
        const auto [filled, expectedFilled] = awaitTask(qm::CoreDataStack::instance()->run([&papers, partlyIndexed](SQLite::Database &db) {
            SQLite::Transaction tx(db);
            if (partlyIndexed) {
                db.exec("UPDATE paper_text_state SET filled_to = 0");
                db.exec("INSERT INTO paper_text(paper_text) VALUES('delete-all')");
            }
            for (const Paper &p : papers)
                insert(db, p);
            tx.commit();
            if (!partlyIndexed)
                return std::pair<std::int64_t, std::int64_t>(textindex::filledTo(db), textindex::kAllRows);
            textindex::fillChunk(db, 1234);
            return std::pair<std::int64_t, std::int64_t>(
                textindex::filledTo(db),
                db.execAndGet("SELECT rowid FROM papers ORDER BY rowid LIMIT 1 OFFSET 1233").getInt64());
        }));
        QCOMPARE(filled, expectedFilled);
        for (const QString &query : kQueries) {
            for (bool unreadOnly : {false, true}) {
                const QStringList expected = wholeListSearch(papers, query, unreadOnly);
                for (int pageSize : {1, 25, 5000}) {
                    if (pageSize == 1 && expected.size() > 40)
                        continue; // a page of one for hundreds of results adds nothing but time
                    const QStringList got = pagedSearch(query, unreadOnly, pageSize);
                    if (got != expected) {
                        qWarning() << "query" << query << "unread only" << unreadOnly << "page" << pageSize
                                   << "got" << got.size() << "expected" << expected.size();
                        QCOMPARE(got, expected);
                    }
                }
            }
        }
        // The generated store does exercise the rules: many queries find something,
        // and not everything.
        QVERIFY(wholeListSearch(papers, "growth", false).size() > 100);
        QVERIFY(wholeListSearch(papers, "growth", false).size() < papers.size() / 2);
        QVERIFY(!wholeListSearch(papers, "σοφια", false).isEmpty());
        QVERIFY(!wholeListSearch(papers, "strasse", false).isEmpty());
    }

    // A row without one of a paper's text columns fails the reading that meets it,
    // as it failed the whole load.
    void aRowWithoutItsTextsFailsThePage()
    {
        qmtest::FakeServices services;
        qmtest::insertRows({{QStringLiteral("1"), QStringLiteral("AER Forthcoming"), QStringLiteral("Fine growth")}});
        qmtest::execSql("INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier) "
                        "VALUES('2', 'AER Forthcoming', 'Broken growth', 'A', 'd', NULL, 0, 'l', 'T5')");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 awaitTask(qm::SearchRowsQuery::page("growth", false, {}, 10)));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(qm::SearchRowsQuery::page("", false, {}, 10)));
        QCOMPARE(awaitTask(qm::SearchRowsQuery::page("fine", false, {}, 10)).papers.size(), 1);
    }

    // The filling on the database thread: a chunk per job with the progress rising to
    // 1, other jobs answered between the chunks, and the index whole at the end.
    void fillingRunsInJobsWithProgress()
    {
        qmtest::FakeServices services;
        awaitTask(qm::CoreDataStack::instance()->run([](SQLite::Database &db) {
            SQLite::Transaction tx(db);
            db.exec("UPDATE paper_text_state SET filled_to = 0");
            for (int i = 0; i < 5000; ++i)
                insert(db, {QString::number(i), "AER Forthcoming", QStringLiteral("Growth number %1.").arg(i), "A", 0});
            tx.commit();
        }));
        qm::TextIndex *index = qm::TextIndex::instance();
        QSignalSpy progress(index, &qm::TextIndex::progressChanged);
        std::vector<double> seen;
        connect(index, &qm::TextIndex::progressChanged, this, [&] { seen.push_back(index->progress()); });
        bool answered = false;
        auto fill = index->fill();
        // A job posted while the filling runs is answered before it ends.
        auto count = qm::CoreDataStack::instance()->getPaperCount();
        [](QCoro::Task<qint64> task, bool *flag) -> QCoro::Task<> {
            co_await task;
            *flag = true;
        }(std::move(count), &answered);
        awaitTask(std::move(fill));
        QVERIFY(answered);
        QVERIFY(index->ready());
        QCOMPARE(index->progress(), 1.0);
        QVERIFY(seen.size() >= 2);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        const auto filled = awaitTask(
            qm::CoreDataStack::instance()->run([](SQLite::Database &db) { return textindex::filledTo(db); }));
        QCOMPARE(filled, textindex::kAllRows);
        QCOMPARE(pagedSearch("number 1999.", false, 50), QStringList{"1999"});
        disconnect(index, nullptr, this, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTextIndex)
#include "test_text_index.moc"
