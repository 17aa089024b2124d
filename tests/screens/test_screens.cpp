// The paper screens' state classes without their QML: orderings in time that the
// screens cannot force, grouping and date rules, and failure paths.
#include "await.h"
#include "screens/card/card_view.h"
#include "store/store_job.h"
#include "fakes.h"
#include "screens/read_bin/read_bin_view.h"
#include "screens/search/search_view.h"
#include "screens/timeline/timeline_view.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace qm;

namespace {
// Adds one paper row through the shared store and waits for the job, so the row is in place before
// the test goes on. Author, date, link and tier are fixed, and fdate is always NULL. A null
// QVariant abstract is stored as SQL NULL, and the read-bin test uses this to make a page fail to
// load.
void insert(const QString &id, const QString &journal, const QString &title, int isRead,
            const QVariant &abstract = QStringLiteral("An abstract."))
{
    qmtest::wait(CoreDataStack::instance()->run([=](SQLite::Database &db) {
        SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) "
                                 "VALUES(?, ?, ?, 'A. Author', '15 Mar 2024', ?, ?, 'https://example.org', 'T5', NULL)");
        st.bind(1, id.toStdString());
        st.bind(2, journal.toStdString());
        st.bind(3, title.toStdString());
        // SQLiteCpp's bind with only an index binds NULL. Binding the string of a null QVariant
        // would store an empty text instead of NULL.
        if (abstract.isNull())
            st.bind(4);
        else
            st.bind(4, abstract.toString().toStdString());
        // The value is bound as given. 1 marks a paper read, and searchRowsInJournalOrder also
        // uses 2, which the unread switch keeps.
        st.bind(5, isRead);
        st.exec();
    }));
}
} // namespace

class TestScreens : public QObject {
    Q_OBJECT
private slots:
    // Each test function gets its own FakeServices, made before it runs and dropped by cleanup
    // after it. This way no test sees what an earlier one left in them.
    void init()
    {
        m_services = std::make_unique<qmtest::FakeServices>();
    }
    void cleanup()
    {
        m_services.reset();
    }

    // A read-bin page that fails to load leaves the screen loading: no further page is
    // asked for while it is open, also once the store answers again.
    void readBinPageThatFailsKeepsLoading()
    {
        insert(QStringLiteral("1"), QStringLiteral("JPE Just Accepted"), QStringLiteral("Read"), 1);
        // The NULL abstract in this second read row is what makes the page fail to load.
        insert(QStringLiteral("2"), QStringLiteral("JPE Just Accepted"), QStringLiteral("Broken"), 1, QVariant());
        ReadBinViewState state;
        state.fetchReadPapers();
        QVERIFY(state.isLoading());
        // The wait gives the store job time to answer. The checks that follow then see the state
        // after the failure, not before it.
        QTest::qWait(300);
        QVERIFY(state.isLoading());
        QVERIFY(!state.hasLoaded());
        QCOMPARE(state.readPapers()->count(), 0);
        // A scroll to the top while the failed load is still marked as running must ask for
        // nothing and leave the page counter at 0.
        QVERIFY(!state.onScrolled(0, 0));
        QCOMPARE(state.currentPage(), 0);
    }

    // Loaded rows are kept in journal order by character code, each with its own
    // searched fields, and the switch keeps favourites but drops read papers.
    void searchRowsInJournalOrder()
    {
        insert(QStringLiteral("1"), QStringLiteral("JoE in Press"), QStringLiteral("Growth one"), 0);
        insert(QStringLiteral("2"), QStringLiteral("AER Forthcoming"), QStringLiteral("Trade"), 1);
        insert(QStringLiteral("3"), QStringLiteral("JUE in Press"), QStringLiteral("Growth two"), 2);
        insert(QStringLiteral("4"), QStringLiteral("AER Forthcoming"), QStringLiteral("Growth three"), 1);
        // loadSearchRows runs on the store's connection. Its result comes back through wait, so
        // data holds both the rows and their index.
        const SearchData data = qmtest::wait(CoreDataStack::instance()->run(
            [](SQLite::Database &db) { return loadSearchRows(db); }));
        QStringList journals;
        for (const SearchRow &row : data.rows)
            journals << row.journal;
        // The order is by character code, so "JUE" sorts before "JoE" because 'U' (0x55) is below
        // 'o' (0x6F). A case-insensitive order would swap them.
        QCOMPARE(journals, (QStringList{"AER Forthcoming", "AER Forthcoming", "JUE in Press", "JoE in Press"}));
        QCOMPARE(data.index.size(), 4);
        // Row i of the index holds the lower-cased title of rows[i], so a hit in the index points
        // at the right row.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QString::fromUtf8(data.index.title(i)), data.rows[size_t(i)].title.toLower());
        // "growth" occurs in the titles of ids 1, 3 and 4. "Trade" (id 2) is left out.
        QCOMPARE(searchRows(data, SearchQuery(QStringLiteral("growth")), false).size(), size_t(3));
        // With the switch on, id 4 (isRead 1) is dropped. The two left come in row order: JUE's id
        // 3, then JoE's id 1.
        const std::vector<int> unread = searchRows(data, SearchQuery(QStringLiteral("growth")), true);
        QStringList ids;
        for (int i : unread)
            ids << data.rows[size_t(i)].id;
        QCOMPARE(ids, (QStringList{"3", "1"}));
    }

    void dayKeys_data()
    {
        QTest::addColumn<QString>("fdate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("header");
        // The key is the calendar day of fdate and the header is its month and day. Morning and
        // evening of the same day give one key, so both fall under one header.
        QTest::newRow("morning") << "2024-03-05T09:00:00.000" << "2024-03-05" << "03-05";
        QTest::newRow("evening") << "2024-03-05T18:30:00.000" << "2024-03-05" << "03-05";
        QTest::newRow("new year") << "2025-01-01T00:00:00.000" << "2025-01-01" << "01-01";
        // Text that is not in fdate's format, and a missing fdate, both give an empty key, and an
        // empty key is headed "Undated".
        QTest::newRow("unparsable") << "15 Mar 2024" << "" << "Undated";
        QTest::newRow("absent") << QString() << "" << "Undated";
    }
    void dayKeys()
    {
        QFETCH(QString, fdate);
        QFETCH(QString, key);
        QFETCH(QString, header);
        // A null QString in the data row stands for a missing fdate and becomes nullopt. Any other
        // string, even an unparsable one, is passed in as present.
        const std::optional<QString> f = fdate.isNull() ? std::nullopt : std::optional<QString>(fdate);
        QCOMPARE(TimelineViewState::dayKey(f), key);
        QCOMPARE(TimelineViewState::dayHeader(key), header);
    }

    void cardDateLine_data()
    {
        QTest::addColumn<QString>("fdate");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // A parsed fdate is shown as MM-DD and the stored date text is ignored. 23:59:59.999 on
        // 12-31 still shows 12-31.
        QTest::newRow("parsed") << "2024-03-05T00:00:00.000" << "05 Mar 2024" << "03-05";
        QTest::newRow("late evening") << "2024-12-31T23:59:59.999" << "31 Dec 2024" << "12-31";
        // Without a usable fdate, the stored date text is shown unchanged.
        QTest::newRow("no parsed date") << QString() << "March 2024" << "March 2024";
        QTest::newRow("unparsable") << "garbage" << "2024" << "2024";
    }
    void cardDateLine()
    {
        QFETCH(QString, fdate);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const std::optional<QString> f = fdate.isNull() ? std::nullopt : std::optional<QString>(fdate);
        QCOMPARE(CardViewState::_formattedDate(f, stored), shown);
    }

    // Moving through an empty deck (after the last card was taken out) changes nothing.
    void emptyDeckDoesNotMove()
    {
        // A new state holds no papers. Every move, drag and mark below must leave the index at 0
        // and the drag at 0.
        CardViewState state;
        state._showNextPaper();
        state._showPreviousPaper();
        state.addDrag(-150);
        state.endDrag();
        state._markAsRead();
        QCOMPARE(state.count(), 0);
        QCOMPARE(state.currentIndex(), 0);
        QCOMPARE(state.dragDistance(), 0.0);
        QVERIFY(state.currentPaper().isEmpty());
    }

private:
    std::unique_ptr<qmtest::FakeServices> m_services;
};

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
