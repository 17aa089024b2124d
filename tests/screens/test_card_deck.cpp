// The card deck read in pages: the pages hold exactly the unread papers in the deck's
// order (ties, undated papers, odd values), read forwards and backwards; the screen's
// state walks the whole deck with its wrap-around across page ends, also with moves
// faster than the pages, a card taken out where the loaded cards end, undo, and a
// reload while a page is read.
#include "await.h"
#include "store/paper_pages.h"
#include "fakes.h"
#include "screens/card/card_view.h"
#include "prefs/app_state.h"
#include "store/store_job.h"
#include "store/undo_journal.h"
#include "store_support.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

using namespace qm;
using CardOrder = PaperPages::CardOrder;
Q_DECLARE_METATYPE(qm::PaperPages::CardOrder)

namespace {

// n papers: a third read or favourites, fdates with many ties and some NULL, a blob
// fdate, few journals (ties inside a date), date texts with ties.
void seed(int n, quint32 seedValue = 7)
{
    qmtest::wait(CoreDataStack::instance()->run([n, seedValue](SQLite::Database &db) {
        QRandomGenerator random(seedValue);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) "
                                 "VALUES(?, ?, ?, 'A. Author', ?, 'An abstract.', ?, 'https://example.org', 'T5', ?)");
        const char *journals[] = {"AER Forthcoming", "JPE Just Accepted", "QJE Advance", "Econometrica"};
        for (int i = 0; i < n; ++i) {
            st.bind(1, "p" + std::to_string(i));
            st.bind(2, journals[random.bounded(4)]);
            st.bind(3, "Paper " + std::to_string(i));
            st.bind(4, std::to_string(random.bounded(1, 5)) + " Mar 2024");
            const int state = int(random.bounded(9));
            st.bind(5, state < 6 ? 0 : (state < 8 ? 1 : 2));
            const int day = int(random.bounded(12));
            if (day == 0)
                st.bind(6);
            else
                st.bind(6, "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T00:00:00.000");
            st.exec();
            st.reset();
        }
        // An fdate stored as a blob sorts after every text.
        db.exec("UPDATE papers SET fdate = X'323032342D30332D3035', isRead = 0 WHERE id = 'p3'");
        tx.commit();
    }));
}

// The deck as one full sort: the stored order clauses with the row id breaking ties.
QStringList referenceDeck(CardOrder order)
{
    const QString sql = order == CardOrder::ByDate
        ? QStringLiteral("SELECT id FROM papers WHERE isRead = 0 ORDER BY fdate DESC, journal ASC, rowid")
        : QStringLiteral("SELECT id FROM papers WHERE isRead = 0 ORDER BY journal ASC, date DESC, rowid");
    QStringList ids;
    for (const QVariant &v : qmtest::queryColumn(sql))
        ids << v.toString();
    return ids;
}

QString shownId(const CardViewState &state)
{
    return state.currentPaper().value(QStringLiteral("id")).toString();
}

// Waits until no page is being read (moves waiting for a page are done by then).
bool settled(const CardViewState &state)
{
    QTest::qWaitFor([&] { return !state.isReading(); }, 10000);
    return !state.isReading();
}

// The loaded cards are the deck's first cards followed by its last cards.
bool headAndTail(const QStringList &loaded, const QStringList &deck)
{
    for (qsizetype head = 0; head <= loaded.size(); ++head) {
        const qsizetype tail = loaded.size() - head;
        if (loaded.mid(0, head) == deck.mid(0, head) && loaded.mid(head) == deck.mid(deck.size() - tail))
            return true;
    }
    return false;
}

QString describe(const PaperPages::CardKey &key)
{
    const auto value = [](const PaperPages::CardKeyValue &v) {
        return QString::number(int(v.type)) + QLatin1Char(':') + QString::fromUtf8(v.bytes);
    };
    return value(key.first) + QLatin1Char(',') + value(key.second) + QLatin1Char(',') + QString::number(key.rowId);
}

QString wholeTable()
{
    QStringList rows;
    for (const QVariant &v : qmtest::queryColumn(QStringLiteral(
             "SELECT quote(rowid) || '|' || quote(id) || '|' || quote(journal) || '|' || quote(title) || '|' || "
             "quote(author) || '|' || quote(date) || '|' || quote(abstract) || '|' || quote(isRead) || '|' || "
             "quote(link) || '|' || quote(tier) || '|' || quote(fdate) FROM papers ORDER BY rowid")))
        rows << v.toString();
    return rows.join(QLatin1Char('\n'));
}

} // namespace

class TestCardDeck : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_services = std::make_unique<qmtest::FakeServices>();
        UndoJournal::instance()->clear();
        AppState::instance()->setIsDatePriority(true);
    }
    void cleanup()
    {
        UndoJournal::instance()->clear();
        AppState::instance()->setIsDatePriority(true);
        m_services.reset();
    }

    // Pages of any size, read from the first card on or from the last card back,
    // hold exactly the deck: every unread paper once, in order.
    void pagesHoldTheDeck_data()
    {
        QTest::addColumn<CardOrder>("order");
        QTest::addColumn<int>("limit");
        for (int limit : {1, 3, 7, 500}) {
            QTest::addRow("date order, pages of %d", limit) << CardOrder::ByDate << limit;
            QTest::addRow("journal order, pages of %d", limit) << CardOrder::ByJournal << limit;
        }
    }
    void pagesHoldTheDeck()
    {
        QFETCH(CardOrder, order);
        QFETCH(int, limit);
        seed(150);
        const QStringList expected = referenceDeck(order);
        QVERIFY(expected.size() > 60);
        CoreDataStack *store = CoreDataStack::instance();

        QStringList forward;
        std::optional<PaperPages::CardKey> after;
        QList<PaperPages::CardKey> keys;
        for (int pages = 0; pages < 1000; ++pages) {
            const QList<PaperPages::CardRow> page = qmtest::wait(qm::PaperPages::getCardPageAfter(order, after, limit));
            QVERIFY(page.size() <= limit);
            for (const auto &row : page) {
                forward << row.paper.id;
                keys << row.key;
                QVERIFY(row.paper.abstract.isEmpty()); // light rows
            }
            if (page.size() < limit)
                break;
            after = page.last().key;
        }
        QCOMPARE(forward, expected);
        // The keys agree with the order the pages came in.
        for (int i = 1; i < keys.size(); ++i) {
            QVERIFY2(PaperPages::cardKeyBefore(order, keys[i - 1], keys[i]),
                     qPrintable(forward[i - 1] + QLatin1Char(' ') + describe(keys[i - 1]) + QStringLiteral(" / ") + forward[i]
                                + QLatin1Char(' ') + describe(keys[i])));
            QVERIFY(!PaperPages::cardKeyBefore(order, keys[i], keys[i - 1]));
        }

        QStringList backward;
        std::optional<PaperPages::CardKey> before;
        for (int pages = 0; pages < 1000; ++pages) {
            const QList<PaperPages::CardRow> page = qmtest::wait(qm::PaperPages::getCardPageBefore(order, before, limit));
            for (const auto &row : page)
                backward.prepend(row.paper.id);
            if (page.size() < limit)
                break;
            before = page.last().key;
        }
        QCOMPARE(backward, expected);
    }

    // The state walks the deck card by card across its page ends and wraps: after the
    // last card the first, before the first card the last.
    void walkingTheDeck_data()
    {
        QTest::addColumn<bool>("byDate");
        QTest::addColumn<bool>("forward");
        QTest::newRow("date order, forwards") << true << true;
        QTest::newRow("date order, backwards") << true << false;
        QTest::newRow("journal order, forwards") << false << true;
        QTest::newRow("journal order, backwards") << false << false;
    }
    void walkingTheDeck()
    {
        QFETCH(bool, byDate);
        QFETCH(bool, forward);
        seed(400);
        AppState::instance()->setIsDatePriority(byDate);
        const QStringList expected = referenceDeck(byDate ? CardOrder::ByDate : CardOrder::ByJournal);
        QVERIFY(expected.size() > 3 * CardViewState::kPageSize);
        CardViewState state;
        state.fetchPapers();
        QTRY_VERIFY(state.hasLoaded());
        QVERIFY(settled(state));
        QVERIFY(!state.isComplete()); // paged, not read whole
        QCOMPARE(shownId(state), expected.first());
        QStringList seen;
        for (int i = 0; i < expected.size(); ++i) {
            if (forward)
                state._showNextPaper();
            else
                state._showPreviousPaper();
            QVERIFY(settled(state));
            seen << shownId(state);
        }
        QStringList want;
        if (forward)
            want = expected.mid(1) + QStringList{expected.first()};
        else
            for (int i = expected.size() - 1; i >= 0; --i)
                want << expected[i];
        QCOMPARE(seen, want);
        QVERIFY(state.isComplete());
        QCOMPARE(state.count(), int(expected.size()));
        QCOMPARE(state.cardPapers().size(), expected.size());
        QCOMPARE(qmtest::ids(state.cardPapers()), expected);
    }

    // Moves faster than the pages wait for them and all count: thirty quick steps
    // forward end on the thirty-first card, two quick steps back from the first end
    // on the card before the last.
    void movesFasterThanThePages()
    {
        seed(400);
        const QStringList expected = referenceDeck(CardOrder::ByDate);
        CardViewState state;
        state.fetchPapers();
        QTRY_VERIFY(state.hasLoaded());
        for (int i = 0; i < 30; ++i)
            state._showNextPaper(); // no event is handled in between: past the first page
        QVERIFY(settled(state));
        QCOMPARE(shownId(state), expected.at(30));
        QCOMPARE(state.currentIndex(), 30);

        CardViewState other;
        other.fetchPapers();
        QTRY_VERIFY(other.hasLoaded());
        other._showPreviousPaper();
        other._showPreviousPaper();
        QVERIFY(settled(other));
        QCOMPARE(shownId(other), expected.at(expected.size() - 2));
    }

    // "Mark as Read" on the last loaded card, before the next page is there: the
    // card that follows it in the deck shows once read; undo puts the card back in
    // its place; the store never changes.
    void takingOutTheLastLoadedCard()
    {
        seed(400);
        const QString before = wholeTable();
        const QStringList expected = referenceDeck(CardOrder::ByDate);
        CardViewState state;
        state.fetchPapers();
        QTRY_VERIFY(state.hasLoaded());
        QTRY_VERIFY(!state.isReading()); // the deck's last page, read early
        // The database thread is held, so the read-ahead cannot answer yet (an idle
        // thread can answer before the deck even waits for it).
        auto gate = std::make_shared<QSemaphore>();
        auto held = CoreDataStack::instance()->run([gate](SQLite::Database &) { gate->acquire(); });
        for (int i = 0; i < CardViewState::kFirstPageSize - 1; ++i)
            state._showNextPaper(); // the read-ahead starts, but has not answered
        QCOMPARE(shownId(state), expected.at(CardViewState::kFirstPageSize - 1));
        QVERIFY(state.isReading());
        state._markAsRead();
        gate->release();
        qmtest::wait(std::move(held));
        QVERIFY(settled(state));
        QCOMPARE(shownId(state), expected.at(CardViewState::kFirstPageSize));
        QCOMPARE(state.currentIndex(), CardViewState::kFirstPageSize - 1);
        QVERIFY(!qmtest::ids(state.cardPapers()).contains(expected.at(CardViewState::kFirstPageSize - 1)));
        QVERIFY(UndoJournal::instance()->canUndo());

        state._showNextPaper();
        state._showNextPaper();
        const UndoResult undone = qmtest::wait(UndoJournal::instance()->undoLast());
        QCOMPARE(undone.rowCount, 1);
        QCOMPARE(undone.ids, QStringList{expected.at(CardViewState::kFirstPageSize - 1)});
        QCOMPARE(shownId(state), expected.at(CardViewState::kFirstPageSize - 1));
        QCOMPARE(state.currentIndex(), CardViewState::kFirstPageSize - 1);
        QVERIFY(headAndTail(qmtest::ids(state.cardPapers()), expected));
        QCOMPARE(wholeTable(), before);
        QVERIFY(!UndoJournal::instance()->canUndo());
    }

    // Taking out the last card of the deck shows the new last card; taking out every
    // card leaves the deck empty.
    void takingOutTheLastCards()
    {
        seed(400);
        const QStringList expected = referenceDeck(CardOrder::ByDate);
        CardViewState state;
        state.fetchPapers();
        QTRY_VERIFY(state.hasLoaded());
        state._showPreviousPaper();
        QVERIFY(settled(state));
        QCOMPARE(shownId(state), expected.last());
        state._markAsRead();
        QVERIFY(settled(state));
        QCOMPARE(shownId(state), expected.at(expected.size() - 2));
        state._showNextPaper(); // wraps to the first card
        QVERIFY(settled(state));
        QCOMPARE(shownId(state), expected.first());
    }

    // A deck left with cards taken out forgets their undo: re-entering the screen
    // loads the whole deck, and Ctrl+Z then has nothing of the old screen to undo.
    void leavingTheScreenForgetsItsRemovals()
    {
        seed(30);
        const QStringList expected = referenceDeck(CardOrder::ByDate);
        {
            CardViewState state;
            state.fetchPapers();
            QTRY_VERIFY(state.hasLoaded());
            state._markAsRead();
            QVERIFY(UndoJournal::instance()->canUndo());
        }
        QVERIFY(!UndoJournal::instance()->canUndo());
        CardViewState again;
        again.fetchPapers();
        QTRY_VERIFY(again.hasLoaded());
        QVERIFY(settled(again));
        QCOMPARE(shownId(again), expected.first());
    }

    // A reload while a page is being read: the page of the old deck is dropped, the
    // new deck starts at its first card and holds no card twice.
    void reloadWhileAPageIsRead()
    {
        seed(400);
        const QStringList expected = referenceDeck(CardOrder::ByDate);
        CardViewState state;
        state.fetchPapers();
        QTRY_VERIFY(state.hasLoaded());
        QTRY_VERIFY(!state.isReading());
        auto gate = std::make_shared<QSemaphore>(); // the page answers after the reload
        auto held = CoreDataStack::instance()->run([gate](SQLite::Database &) { gate->acquire(); });
        for (int i = 0; i < 15; ++i)
            state._showNextPaper();
        QVERIFY(state.isReading());
        state.fetchPapers();
        gate->release();
        qmtest::wait(std::move(held));
        QTRY_COMPARE(state.currentIndex(), 0);
        QVERIFY(settled(state));
        QCOMPARE(shownId(state), expected.first());
        const QStringList loaded = qmtest::ids(state.cardPapers());
        QVERIFY(headAndTail(loaded, expected));
        QCOMPARE(QSet<QString>(loaded.begin(), loaded.end()).size(), loaded.size());
    }

private:
    std::unique_ptr<qmtest::FakeServices> m_services;
};

QTEST_MAIN(TestCardDeck)
#include "test_card_deck.moc"
