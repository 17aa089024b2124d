// The watch-word index: matches found through it are the matcher's matches over every
// paper, papers written by plain SQL are folded in before the next match, and a list
// change folds pending papers a chunk per database job.
#include "store/store_job.h"
#include "store/watch_index.h"
#include "store/watch_words.h"
#include "fakes.h"
#include "store_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <map>

using qmtest::awaitTask;

namespace {
qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

// Words of the generated texts: accents, ligatures, a sharp s, a dotless i, Greek,
// Cyrillic, CJK (past the fold table), decomposed accents and digits.
const char *const kWords[] = {
    "trade",   "Trade",     "TRADE",   "école",    "Ecole",     "ÉCOLE",      "e\xcc\x81" "cole", "straße",
    "STRASSE", "Æther",     "aether",  "Œuvre",    "øre",       "Łódź",       "lodz",   "ıi",
    "ιστορία", "ΙΣΤΟΡΙΑ",   "рынок",   "РЫНОК",    "市场",      "経済学",     "labor",  "market",
    "Labor-Market", "labor–market", "2024", "x2024", "naïve", "Þing", "thing", "banks",
    "bank",    "b\xc3\xa4nk", "ﬁnance",  "finance", "co-operation", "cooperation", "Ⅻ", "①",
};
const char *const kGlue[] = {" ", " ", " ", ", ", "-", ". ", " (", ") ", "/", "\u00a0", "\u2014", "'s "};

QString randomText(QRandomGenerator &random, int words)
{
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i)
            text += QString::fromUtf8(kGlue[random.bounded(int(std::size(kGlue)))]);
        text += QString::fromUtf8(kWords[random.bounded(int(std::size(kWords)))]);
    }
    return text;
}

// Plain SQL, as another SQLite tool would write it: the triggers see these rows.
void insertPapers(SQLite::Database &db, int count, int firstId, quint32 seed)
{
    QRandomGenerator random(seed);
    SQLite::Transaction tx(db);
    SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, "
                             "fdate) VALUES (?, 'JPE Just Accepted', ?, 'A. Author', '15 Mar 2024', ?, 0, "
                             "'https://example.org/p', 'T5', '2024-03-15T00:00:00.000')");
    for (int i = 0; i < count; ++i) {
        st.reset();
        st.bind(1, std::to_string(firstId + i));
        const QString title = randomText(random, 1 + random.bounded(6));
        const QString abstract = randomText(random, random.bounded(25));
        st.bind(2, title.toStdString());
        // Some abstracts missing altogether.
        if (random.bounded(10) == 0)
            st.bind(3);
        else
            st.bind(3, abstract.toStdString());
        st.exec();
    }
    tx.commit();
}

// What the matcher says of every paper, folding each anew: id -> terms.
std::map<std::string, std::string> expectedMatches(SQLite::Database &db, const qm::watch::Matcher &matcher)
{
    std::map<std::string, std::string> out;
    SQLite::Statement st(db, "SELECT id, title, abstract FROM papers");
    while (st.executeStep()) {
        const auto text = [&st](int col) { return QString::fromUtf8(st.getColumn(col).getText()); };
        const std::string title = qm::watch::fold(text(1));
        const std::string abstract = qm::watch::fold(text(2));
        const auto matched = matcher.match(title, abstract);
        if (matched.empty())
            continue;
        std::string terms;
        for (std::string_view t : matched) {
            if (!terms.empty())
                terms += ", ";
            terms += t;
        }
        out[st.getColumn(0).getString()] = terms;
    }
    return out;
}

// The rows of stored papers (a row of a deleted paper is never shown, and may stay
// until a pass over every row).
std::map<std::string, std::string> storedMatches(SQLite::Database &db)
{
    std::map<std::string, std::string> out;
    SQLite::Statement st(db, "SELECT id, terms FROM paper_watch WHERE id IN (SELECT id FROM papers)");
    while (st.executeStep())
        out[st.getColumn(0).getString()] = st.getColumn(1).getString();
    return out;
}

const QStringList kLists[] = {
    {QStringLiteral("trade")},
    {QStringLiteral("Ecole"), QStringLiteral("strasse"), QStringLiteral("aether")},
    {QStringLiteral("labor market"), QStringLiteral("market & banks"), QStringLiteral("市场 || рынок")},
    {QStringLiteral("ιστορια"), QStringLiteral("lodz & øre"), QStringLiteral("ii"), QStringLiteral("finance")},
    {QStringLiteral("thing"), QStringLiteral("2024"), QStringLiteral("naive & trade || bank"),
     QStringLiteral("cooperation"), QStringLiteral("co operation"), QStringLiteral("経済学")},
    {QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("xii"), QStringLiteral("banks trade")},
    {QStringLiteral("--"), QStringLiteral("&"), QStringLiteral("nothing here")},
};
} // namespace

class TestWatchIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup()
    {
        qm::watch::setCurrentMatcher(nullptr);
        m_services.reset();
    }

    // Matches through the index equal the matcher's over every paper, terms and their
    // order included, for lists of words, phrases, "&" and "||" in many scripts.
    void indexedMatchesAreTheMatchersOwn()
    {
        awaitTask(store()->run([](SQLite::Database &db) { insertPapers(db, 3000, 1, 20240315); }));
        QCOMPARE(awaitTask(store()->run([](SQLite::Database &db) { return qm::watchindex::pendingCount(db); })),
                 std::int64_t(3000));
        for (const QStringList &list : kLists) {
            const qm::watch::Matcher matcher(list);
            const auto [expected, stored, pending] = awaitTask(store()->run([&matcher](SQLite::Database &db) {
                const int rows = qm::watch::rematch(db, matcher, true);
                auto stored = storedMatches(db);
                if (rows != int(stored.size()))
                    throw std::runtime_error("rematch miscounted its rows");
                return std::make_tuple(expectedMatches(db, matcher), std::move(stored), qm::watchindex::pendingCount(db));
            }));
            QCOMPARE(pending, std::int64_t(0));
            QVERIFY2(stored == expected, qPrintable(list.join(QStringLiteral(" ; "))));
            if (list.first() == QStringLiteral("trade"))
                QVERIFY(expected.size() > 100); // the fixture does exercise matching
        }
    }

    // Each list change matches only the papers it can touch, and every table it leaves
    // is the matcher's over every paper: words added and removed, an alternative whose
    // terms kept alternatives also hold, repeated and reordered alternatives, the empty
    // list and back; papers written by plain SQL between changes, and a deleted paper's
    // id stored again with text that no longer matches.
    void successiveListChangesEqualTheMatcher()
    {
        awaitTask(store()->run([](SQLite::Database &db) { insertPapers(db, 3000, 1, 21); }));
        const QStringList steps[] = {
            {QStringLiteral("trade")},
            {QStringLiteral("trade"), QStringLiteral("market & banks")},
            {QStringLiteral("trade"), QStringLiteral("market & banks"), QStringLiteral("market")},
            {QStringLiteral("trade"), QStringLiteral("market")},
            {QStringLiteral("banks"), QStringLiteral("trade"), QStringLiteral("market")},
            {QStringLiteral("trade || bank"), QStringLiteral("bank"), QStringLiteral("Ecole & labor"), QStringLiteral("market")},
            {QStringLiteral("trade || bank"), QStringLiteral("Ecole & labor"), QStringLiteral("market"), QStringLiteral("labor market")},
            {QStringLiteral("market"), QStringLiteral("trade || bank"), QStringLiteral("Ecole & labor")},
            {},
            {QStringLiteral("strasse"), QStringLiteral("市场 || рынок")},
        };
        awaitTask(store()->run([&steps](SQLite::Database &db) { qm::watch::rematch(db, qm::watch::Matcher(steps[0]), true); }));
        int step = 0;
        for (const QStringList &list : steps) {
            const qm::watch::Matcher matcher(list);
            qm::watch::setCurrentMatcher(std::make_shared<const qm::watch::Matcher>(list)); // as the program does
            const auto [expected, stored, lists] = awaitTask(store()->run([&matcher, step](SQLite::Database &db) {
                if (step == 3) {
                    insertPapers(db, 40, 5000, 22);
                    db.exec("DELETE FROM papers WHERE id IN (SELECT id FROM paper_watch LIMIT 3)");
                } else if (step == 4) {
                    // Ids of deleted papers, stored again by another tool with text that matches nothing.
                    db.exec("INSERT INTO papers(id, title, abstract, isRead) SELECT id, 'nothing', NULL, 0 FROM "
                            "paper_watch WHERE id NOT IN (SELECT id FROM papers)");
                }
                qm::watch::rematch(db, matcher);
                return std::make_tuple(expectedMatches(db, matcher), storedMatches(db),
                                       db.execAndGet("SELECT group_concat(entries, ';') FROM paper_watch_list").getString());
            }));
            QVERIFY2(stored == expected, qPrintable(QStringLiteral("step %1: %2").arg(step).arg(list.join(QStringLiteral(" ; ")))));
            QCOMPARE(QString::fromStdString(lists), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact)));
            ++step;
        }
    }

    // A pass spread over short steps is taken over by a newer list half-way; papers are
    // stored, changed and deleted between its steps; and a pass cut short (the program
    // quit) is finished from what the file holds. Each ends as the matcher's table.
    void aPassTakenOverHalfWayEndsRight()
    {
        awaitTask(store()->run([](SQLite::Database &db) { insertPapers(db, 9000, 1, 31); }));
        const QStringList first = {QStringLiteral("trade"), QStringLiteral("Ecole & labor")};
        const QStringList second = {QStringLiteral("trade"), QStringLiteral("bank"), QStringLiteral("market & banks")};
        const QStringList third = {QStringLiteral("Ecole & labor"), QStringLiteral("bank"), QStringLiteral("strasse")};
        const QStringList fourth = {QStringLiteral("bank"), QStringLiteral("aether")};
        const QStringList fifth = {QStringLiteral("bank"), QStringLiteral("strasse")};
        const auto use = [](const QStringList &list) {
            qm::watch::setCurrentMatcher(std::make_shared<const qm::watch::Matcher>(list));
        };
        // One range per step: no step finishes a pass of this store.
        const auto step = [] {
            return awaitTask(store()->run([](SQLite::Database &db) { return qm::watch::rematchStep(db, 0); }));
        };
        use(first);
        while (!step()) {
        }
        use(second);
        QVERIFY(!step());
        QVERIFY(qm::watch::passUnderWay());
        awaitTask(store()->run([](SQLite::Database &db) {
            insertPapers(db, 30, 20000, 32);
            db.exec("UPDATE papers SET title = 'bank', abstract = NULL WHERE rowid IN (50, 8000)");
            db.exec("DELETE FROM papers WHERE rowid IN (7, 8500)");
        }));
        QVERIFY(!step());
        use(third);
        QVERIFY(!step()); // finds the papers of its first alternative
        awaitTask(store()->run([](SQLite::Database &db) {
            // Papers found for it, which no longer hold it.
            db.exec("UPDATE papers SET title = 'nothing', abstract = NULL WHERE rowid IN (SELECT rowid FROM "
                    "paper_watch_text WHERE paper_watch_text MATCH '\"ecole\" AND \"labor\"' ORDER BY rowid DESC "
                    "LIMIT 5)");
        }));
        int steps = 0;
        while (!step()) {
            if (++steps != 8)
                continue;
            // Half-way through the ranges: a paper not reached yet is deleted and another
            // stored under its id, which no longer holds the words its hits were found for.
            awaitTask(store()->run([](SQLite::Database &db) {
                const std::string id = db.execAndGet("SELECT p.id FROM papers p JOIN paper_watch_text t ON "
                                                     "t.rowid = p.rowid WHERE paper_watch_text MATCH '\"strasse\"' "
                                                     "ORDER BY p.rowid DESC LIMIT 1")
                                           .getString();
                SQLite::Statement drop(db, "DELETE FROM papers WHERE id = ?");
                drop.bind(1, id);
                drop.exec();
                SQLite::Statement again(db, "INSERT INTO papers(id, title) VALUES (?, 'nothing')");
                again.bind(1, id);
                again.exec();
            }));
        }
        QVERIFY(steps > 8);
        const auto check = [](const QStringList &list) {
            return awaitTask(store()->run([&list](SQLite::Database &db) {
                const qm::watch::Matcher matcher(list);
                return std::make_tuple(expectedMatches(db, matcher), storedMatches(db),
                                       db.execAndGet("SELECT count(*) FROM paper_watch_list").getInt());
            }));
        };
        {
            const auto [expected, stored, lists] = check(third);
            QVERIFY(stored == expected);
            QCOMPARE(lists, 1);
        }
        // Cut short after a step; then a program that knows only the file is given
        // another list.
        use(fourth);
        QVERIFY(!step());
        use(fifth);
        awaitTask(store()->run([&fifth](SQLite::Database &db) { qm::watch::rematch(db, qm::watch::Matcher(fifth)); }));
        const auto [expected, stored, lists] = check(fifth);
        QVERIFY(stored == expected);
        QCOMPARE(lists, 1);
    }

    // Rows changed, deleted and added by plain SQL after the index was made are seen by
    // the next match.
    void changesByOtherToolsAreSeen()
    {
        awaitTask(store()->run([](SQLite::Database &db) { insertPapers(db, 500, 1, 7); }));
        const qm::watch::Matcher matcher({QStringLiteral("école"), QStringLiteral("market & banks")});
        awaitTask(store()->run([&matcher](SQLite::Database &db) { qm::watch::rematch(db, matcher, true); }));
        const auto [expected, stored] = awaitTask(store()->run([&matcher](SQLite::Database &db) {
            db.exec("UPDATE papers SET title = 'Une Ecole', abstract = NULL WHERE id = '3'");
            db.exec("UPDATE papers SET title = 'nothing', abstract = 'nothing' WHERE id IN "
                    "(SELECT id FROM paper_watch LIMIT 5)");
            db.exec("UPDATE papers SET isRead = 1 WHERE id = '4'");
            db.exec("DELETE FROM papers WHERE id IN ('10', '11', '12')");
            db.exec("UPDATE papers SET rowid = 100000 WHERE id = '20'");
            insertPapers(db, 50, 1000, 8);
            qm::watch::rematch(db, matcher, true);
            return std::make_pair(expectedMatches(db, matcher), storedMatches(db));
        }));
        QVERIFY(expected.count("3") == 1);
        QVERIFY(stored == expected);
        // The index holds one row per paper, and nothing is left pending.
        const auto [indexed, papers, pending] = awaitTask(store()->run([](SQLite::Database &db) {
            return std::make_tuple(db.execAndGet("SELECT count(*) FROM paper_watch_text").getInt64(),
                                   db.execAndGet("SELECT count(*) FROM papers").getInt64(),
                                   qm::watchindex::pendingCount(db));
        }));
        QCOMPARE(indexed, papers);
        QCOMPARE(pending, std::int64_t(0));
    }

    // A chunk takes no more pending papers than asked, and leaves the rest pending.
    void indexingTakesAChunkAtATime()
    {
        awaitTask(store()->run([](SQLite::Database &db) { insertPapers(db, 1200, 1, 9); }));
        const auto [first, left, second, rest] = awaitTask(store()->run([](SQLite::Database &db) {
            const int first = qm::watchindex::indexPending(db, 500);
            const std::int64_t left = qm::watchindex::pendingCount(db);
            const int second = qm::watchindex::indexPending(db, 5000);
            return std::make_tuple(first, left, second, qm::watchindex::pendingCount(db));
        }));
        QCOMPARE(first, 500);
        QCOMPARE(left, std::int64_t(700));
        QCOMPARE(second, 700);
        QCOMPARE(rest, std::int64_t(0));
    }

    // A list change over many pending papers folds them a chunk per job: a job posted
    // just after the change runs between chunks, while papers are still pending; the
    // change ends with every paper indexed and the matcher's count.
    void aListChangeLetsOtherJobsRunBetweenChunks()
    {
        qm::WatchWords *words = qm::WatchWords::instance();
        awaitTask(words->load());
        awaitTask(store()->run([](SQLite::Database &db) { insertPapers(db, 6000, 1, 11); }));
        auto change = words->setWords({QStringLiteral("trade")});
        auto between = store()->run([](SQLite::Database &db) { return qm::watchindex::pendingCount(db); });
        const std::int64_t pendingBetween = awaitTask(std::move(between));
        awaitTask(std::move(change));
        QVERIFY2(pendingBetween > 0 && pendingBetween < 6000, qPrintable(QString::number(pendingBetween)));
        const auto [pending, expected] = awaitTask(store()->run([](SQLite::Database &db) {
            return std::make_pair(qm::watchindex::pendingCount(db),
                                  expectedMatches(db, qm::watch::Matcher({QStringLiteral("trade")})));
        }));
        QCOMPARE(pending, std::int64_t(0));
        QCOMPARE(words->watchedCount(), int(expected.size()));
        QVERIFY(words->watchedCount() > 0);
    }
};

QTEST_GUILESS_MAIN(TestWatchIndex)
#include "test_watch_index.moc"
