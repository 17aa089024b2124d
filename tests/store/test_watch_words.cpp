// Watch words: whole-word, accent- and case-insensitive matching with the search
// language's "&" and "||"; matches kept in a plain side table, made when papers are
// stored and anew when the list changes; the list kept in the preferences.
#include "store/store_job.h"
#include "store/paper_intake.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"
#include "fakes.h"
#include "store_support.h"

#include <QSignalSpy>
#include <QtTest>

#include <SQLiteCpp/Database.h>

using qmtest::awaitTask;
using qmtest::Row;

namespace {
qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

QStringList watchedIds()
{
    QStringList ids;
    for (const QVariant &v : qmtest::queryColumn("SELECT id FROM paper_watch ORDER BY id"))
        ids << v.toString();
    return ids;
}

qm::PaperInput input(QString title, QString abstract)
{
    qm::PaperInput p;
    p.journal = QStringLiteral("JPE Just Accepted");
    p.title = std::move(title);
    p.abstract = std::move(abstract);
    p.author = QStringLiteral("A. Author");
    p.date = QStringLiteral("15 Mar 2024");
    p.link = QStringLiteral("https://example.org/p");
    p.tier = QStringLiteral("T5");
    return p;
}
} // namespace

class TestWatchWords : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup()
    {
        qm::watch::setCurrentMatcher(nullptr);
        m_services.reset();
    }

    // First of all: the list of the preferences is loaded once per run.
    void theFirstCountIsForTheStoredList()
    {
        // The table was made by an earlier run for another list; the stored list is
        // "banks". A count asked for before the list is loaded waits for it.
        qmtest::insertRows({Row{"1", "JPE Just Accepted", "Trade wars"}, Row{"2", "JPE Just Accepted", "Banks"},
                            Row{"3", "JPE Just Accepted", "Banks and trade"}, Row{"4", "JPE Just Accepted", "Old banks", "15 Mar 2024", 1}});
        awaitTask(store()->run([](SQLite::Database &db) { qm::watch::rematch(db, qm::watch::Matcher({"trade"}), true); }));
        m_services->preferences.values.insert("watchWords", QStringList{"banks"});
        auto *words = qm::WatchWords::instance();
        QCOMPARE(words->watchedCount(), -1); // not known yet: the menu shows no number
        QSignalSpy counted(words, &qm::WatchWords::watchedCountChanged);
        QCOMPARE(awaitTask(words->reloadCount()), 2);
        QCOMPARE(words->words(), QStringList{"banks"});
        QCOMPARE(words->watchedCount(), 2);
        QCOMPARE(watchedIds(), (QStringList{"2", "3", "4"}));
        // One change of the count, to the right number: the other list's count never showed.
        QCOMPARE(counted.count(), 1);
    }

    void matching_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("abstract");
        QTest::addColumn<QStringList>("matched");
        QTest::newRow("case") << QStringList{"Minimum Wage"} << "the minimum wage in 2024" << "" << QStringList{"minimum wage"};
        QTest::newRow("accents both ways") << QStringList{"Ecole"} << "Évaluation à l'École" << "" << QStringList{"ecole"};
        QTest::newRow("accented entry") << QStringList{"évaluation"} << "EVALUATION of schools" << "" << QStringList{"evaluation"};
        QTest::newRow("sharp s and slashed o") << QStringList{"Strasse & Ørsted"} << "STRASSE" << "ørsted" << QStringList{"strasse", "orsted"};
        QTest::newRow("whole words only") << QStringList{"tax"} << "Taxation and syntax" << "" << QStringList{};
        QTest::newRow("phrase across punctuation") << QStringList{"labor market"} << "Labor-Market outcomes" << "" << QStringList{"labor market"};
        QTest::newRow("phrase words apart") << QStringList{"labor market"} << "labor in the market" << "" << QStringList{};
        QTest::newRow("and needs both, in either field") << QStringList{"trade & China"} << "Trade shocks" << "Imports from China." << QStringList{"trade", "china"};
        QTest::newRow("and with one missing") << QStringList{"trade & China"} << "Trade shocks" << "Imports from India." << QStringList{};
        QTest::newRow("or") << QStringList{"auction || matching"} << "Matching markets" << "" << QStringList{"matching"};
        QTest::newRow("several entries") << QStringList{"banks", "crypto || bitcoin"} << "Bitcoin prices" << "" << QStringList{"bitcoin"};
        QTest::newRow("empty entry matches nothing") << QStringList{"", " || ", "&"} << "Anything" << "at all" << QStringList{};
        QTest::newRow("digits") << QStringList{"COVID 19"} << "Covid-19 and schools" << "" << QStringList{"covid 19"};
        QTest::newRow("non-latin") << QStringList{"ΑΓΟΡΑ"} << "Η αγορά" << "" << QStringList{"αγορα"};
    }
    void matching()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, title);
        QFETCH(QString, abstract);
        QFETCH(QStringList, matched);
        const qm::watch::Matcher matcher(entries);
        const std::string t = qm::watch::fold(title);
        const std::string a = qm::watch::fold(abstract);
        QStringList got;
        for (std::string_view term : matcher.match(t, a))
            got << QString::fromUtf8(term.data(), qsizetype(term.size()));
        QCOMPARE(got, matched);
    }

    // Stored text is folded from its raw bytes; shown text is marked from the decoded
    // string. Both decode alike, so bytes that are not UTF-8 cannot make a word the
    // index finds but the screen does not mark, or the reverse.
    void rawBytesFoldAsTheirDecodedText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("overlong letter") << QByteArray("tr\xc1\xa1" "de and \xc1\x81" "bc");
        QTest::newRow("overlong full stop") << QByteArray("a\xc0\xae" "b");
        QTest::newRow("lone continuation") << QByteArray("ma\x80rket");
        QTest::newRow("cut sequence") << QByteArray("caf\xc3 trade \xe2\x82");
        QTest::newRow("encoded surrogate") << QByteArray("x\xed\xa0\x80y");
        QTest::newRow("past the last code point") << QByteArray("a\xf4\x90\x80\x80" "b");
        QTest::newRow("valid, four bytes") << QByteArray("\xf0\x9d\x90\x80 \xf0\x9f\x98\x80 b\xc3\xa4nk");
    }
    void rawBytesFoldAsTheirDecodedText()
    {
        QFETCH(QByteArray, bytes);
        std::string raw;
        qm::watch::fold(std::string_view(bytes.constData(), size_t(bytes.size())), raw);
        QCOMPARE(QString::fromStdString(raw), QString::fromStdString(qm::watch::fold(QString::fromUtf8(bytes))));
    }

    void markedTextBoldsTheWordsAndEscapesTheRest()
    {
        const QStringList terms = {"ecole", "labor market"};
        QCOMPARE(qm::watch::markedText("<img src=x> À l'École & the Labor-Market", terms),
                 QString("&lt;img src=x&gt; À l'<b><u>École</u></b> &amp; the <b><u>Labor-Market</u></b>"));
        // Characters outside the basic plane keep their place.
        QCOMPARE(qm::watch::markedText("😀 ecole 😀", terms), QString("😀 <b><u>ecole</u></b> 😀"));
        QCOMPARE(qm::watch::markedText("no match", terms), QString("no match"));
    }

    void storedPapersAreMatchedAndAListChangeMatchesAnew()
    {
        auto *words = qm::WatchWords::instance();
        awaitTask(words->setWords({"minimum wage", "École || tariffs"}));
        QCOMPARE(m_services->preferences.values.value("watchWords").toStringList(),
                 (QStringList{"minimum wage", "École || tariffs"}));
        const QList<bool> stored = awaitTask(qm::PaperIntake::insertPapers({
            input("The Minimum-Wage debate", "An abstract."),
            input("Schools", "Evidence from the ECOLE normale."),
            input("Nothing to see", "Wages and minima."),
        }));
        QCOMPARE(stored, (QList<bool>{true, true, true}));
        const QVariantList ids = qmtest::queryColumn("SELECT id FROM papers ORDER BY rowid");
        QCOMPARE(watchedIds(), (QStringList{ids[0].toString(), ids[1].toString()}));
        QCOMPARE(qmtest::queryColumn("SELECT terms FROM paper_watch ORDER BY id"),
                 (QVariantList{"minimum wage", "ecole"}));
        QCOMPARE(awaitTask(words->reloadCount()), 2);

        // Read papers stay matched but are not counted.
        qmtest::execSql("UPDATE papers SET isRead = 1 WHERE id = ?", {ids[0]});
        QCOMPARE(awaitTask(words->reloadCount()), 1);

        // A new list: the table is made anew for every paper, read ones included.
        QSignalSpy changed(words, &qm::WatchWords::matchesChanged);
        awaitTask(words->setWords({"wages & minima"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(watchedIds(), QStringList{ids[2].toString()});
        QCOMPARE(words->watchedCount(), 1);
        QCOMPARE(qmtest::queryColumn("SELECT entries FROM paper_watch_list"), QVariantList{"[\"wages & minima\"]"});

        // The tables are plain: another connection without any function of ours
        // reads and writes them.
        const QString path = store()->databasePath();
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        QCOMPARE(other.execAndGet("SELECT COUNT(*) FROM paper_watch").getInt(), 1);
        other.exec("DELETE FROM paper_watch_list");
    }

    void aPaperPutBackAfterTheListChangedIsMatched()
    {
        // Deleted, then the matches are made anew without it, then the delete is
        // undone: the paper is matched with the list of now.
        qmtest::insertRows({Row{"1", "JPE Just Accepted", "Trade wars"}, Row{"2", "JPE Just Accepted", "Banks"}});
        auto *words = qm::WatchWords::instance();
        auto *journal = qm::UndoJournal::instance();
        journal->clear();
        awaitTask(words->setWords({"banks"}));
        QCOMPARE(watchedIds(), QStringList{"2"});
        awaitTask(journal->deletePaperById("1"));
        awaitTask(words->setWords({"trade || banks"}));
        QCOMPARE(watchedIds(), QStringList{"2"});
        QCOMPARE(awaitTask(journal->undoLast()).rowCount, 1);
        QCOMPARE(watchedIds(), (QStringList{"1", "2"}));
        QCOMPARE(qmtest::queryColumn("SELECT terms FROM paper_watch ORDER BY id"), (QVariantList{"trade", "banks"}));
        QCOMPARE(awaitTask(words->reloadCount()), 2);

        // Without a new list in between, the matches kept for the deleted row serve.
        awaitTask(journal->deletePaperById("2"));
        QCOMPARE(awaitTask(journal->undoLast()).rowCount, 1);
        QCOMPARE(watchedIds(), (QStringList{"1", "2"}));
    }

    void aListChangedElsewhereIsMatchedAtLoad()
    {
        // The table was made for another list (or by an older run): loading matches anew.
        qmtest::insertRows({Row{"1", "JPE Just Accepted", "Trade wars"}, Row{"2", "JPE Just Accepted", "Banks"}});
        awaitTask(store()->run([](SQLite::Database &db) { qm::watch::rematch(db, qm::watch::Matcher({"banks"}), true); }));
        QCOMPARE(watchedIds(), QStringList{"2"});
        const qm::watch::Matcher trade({"trade"});
        QCOMPARE(awaitTask(store()->run([&](SQLite::Database &db) { return qm::watch::rematch(db, trade); })), 1);
        QCOMPARE(watchedIds(), QStringList{"1"});
        // Same list again: nothing to do.
        QCOMPARE(awaitTask(store()->run([&](SQLite::Database &db) { return qm::watch::rematch(db, trade); })), -1);
    }
};

QTEST_GUILESS_MAIN(TestWatchWords)
#include "test_watch_words.moc"
