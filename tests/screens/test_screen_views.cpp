// The paper screens in a real window on a real database: markup is shown as typed
// and never loads anything, every reading font is drawn through the font provider's
// family name, an oversized field is cut on screen while the store keeps it whole,
// and the lists scrolled to their end hold the store's papers in the store's order.
#include "fakes.h"
#include "prefs/app_state.h"
#include "prefs/font_provider.h"
#include "prefs/reading_options.h"
#include "screens/paper_actions/paper_list_model.h"
#include "screens/tier_list/list_view_page.h"
#include "screens/timeline/timeline_view.h"
#include "screens/paper_actions/paper_actions.h"
#include "store/core_data_stack.h"
#include "store/paper_change.h"
#include "store/undo_journal.h"
#include "store_support.h"
#include "test_http_server.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QFont>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace qm;

namespace {

// Every item below `root` (including it) that has a text property.
void collectTexts(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item)
        return;
    if (item->metaObject()->indexOfProperty("textFormat") >= 0)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

QList<QQuickItem *> textsContaining(QQuickItem *root, const QString &needle)
{
    QList<QQuickItem *> all;
    collectTexts(root, all);
    QList<QQuickItem *> hits;
    for (QQuickItem *t : all)
        if (t->isVisible() && t->property("text").toString().contains(needle))
            hits.append(t);
    return hits;
}

} // namespace

class TestScreenViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        loadFonts();
    }
    void init()
    {
        m_services = std::make_unique<qmtest::FakeServices>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppState::instance()->setHideMeta(false);
    }
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_services.reset();
    }

    // A title, author, journal and link that hold markup: no screen and not the
    // transient message interprets them (no request reaches the address in the
    // image tag, the text is drawn as typed).
    void markupIsShownAsText_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("readOnly"); // the screen lists read papers
        QTest::newRow("tier list") << "ListViewPage" << false;
        QTest::newRow("card deck") << "CardView" << false;
        QTest::newRow("timeline") << "TimelineView" << false;
        QTest::newRow("read bin") << "ReadBinView" << true;
        QTest::newRow("favourites") << "FavoriteView" << true;
    }
    void markupIsShownAsText()
    {
        QFETCH(QString, screen);
        QFETCH(bool, readOnly);
        qmtest::TestHttpServer server;
        const QString hostile = QStringLiteral("<img src=%1/x> &amp; <b>x</b>").arg(server.baseUrl());
        qmtest::Row row;
        row.id = QStringLiteral("1");
        row.title = QStringLiteral("T ") + hostile;
        row.author = QStringLiteral("A ") + hostile;
        row.journal = QStringLiteral("J ") + hostile;
        row.link = server.baseUrl() + QStringLiteral("/link<img src=%1/y>").arg(server.baseUrl());
        row.fdate = QStringLiteral("2024-03-05T09:00:00.000");
        row.isRead = readOnly ? (screen == QLatin1String("FavoriteView") ? 2 : 1) : 0;
        row.tier = screen == QLatin1String("FavoriteView") ? QStringLiteral("TF") : QStringLiteral("T5");
        qmtest::insertRows({row});

        QQuickItem *page = open(screen);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!textsContaining(page, QStringLiteral("T ") + hostile).isEmpty(), 10000);
        // The transient message too (it shows titles, e.g. after a copy).
        QQuickItem *holder = create(QStringLiteral("Item { property alias bar: bar; Snackbar { id: bar } }"));
        QVERIFY(holder);
        QObject *snackbar = qvariant_cast<QObject *>(holder->property("bar"));
        QVERIFY(snackbar);
        QMetaObject::invokeMethod(snackbar, "show", Q_ARG(QVariant, QVariant(QStringLiteral("M ") + hostile)),
                                  Q_ARG(QVariant, QVariant(5000)), Q_ARG(QVariant, QVariant(QString())));
        QTRY_VERIFY(snackbar->property("opened").toBool());
        auto *content = snackbar->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        auto *label = content->findChild<QQuickItem *>(QStringLiteral("snackbarText"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), QStringLiteral("M ") + hostile);
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        QTest::qWait(300); // time for any image load to start
        QVERIFY(m_window->isExposed());
        QVERIFY2(server.requests().isEmpty(), "a paper text made the screen fetch an address");
        for (QQuickItem *text : textsContaining(m_window->contentItem(), hostile))
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    }

    // Every offered reading font is drawn in the face the provider names for it, on
    // every screen that applies the preference to its entries.
    void entriesUseTheProvidersFamily_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("isRead");
        QTest::addColumn<QString>("tier");
        QTest::newRow("tier list") << "ListViewPage" << 0 << "T5";
        QTest::newRow("timeline") << "TimelineView" << 0 << "T5";
        QTest::newRow("read bin") << "ReadBinView" << 1 << "T5";
        QTest::newRow("favourites") << "FavoriteView" << 2 << "TF";
        QTest::newRow("search") << "SearchView" << 0 << "T5";
    }
    void entriesUseTheProvidersFamily()
    {
        QFETCH(QString, screen);
        QFETCH(int, isRead);
        QFETCH(QString, tier);
        qmtest::Row row;
        row.id = QStringLiteral("1");
        row.title = QStringLiteral("Fontwise");
        row.isRead = isRead;
        row.tier = tier;
        row.fdate = QStringLiteral("2024-03-05T09:00:00.000");
        qmtest::insertRows({row});
        QQuickItem *page = open(screen);
        QVERIFY(page);
        if (screen == QLatin1String("SearchView")) {
            QObject *field = page->findChild<QObject *>(QStringLiteral("searchField"));
            QVERIFY(field);
            field->setProperty("text", QStringLiteral("Fontwise"));
            QObject *button = page->findChild<QObject *>(QStringLiteral("searchButton"));
            QVERIFY(button);
            QTRY_VERIFY_WITH_TIMEOUT(
                (QMetaObject::invokeMethod(button, "clicked"), !textsContaining(page, QStringLiteral("Fontwise")).isEmpty()
                     && textsContaining(page, QStringLiteral("Fontwise")).first() != field),
                10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!textsContaining(page, QStringLiteral("Fontwise")).isEmpty(), 10000);
        const QStringList families = FontProvider::instance()->offeredFamilies();
        QCOMPARE(families.size(), 27);
        for (const QString &name : families) {
            AppState::instance()->setFontFamily(name);
            const QString expected = FontProvider::instance()->family(name);
            const QList<QQuickItem *> texts = textsContaining(page, QStringLiteral("Fontwise"));
            QVERIFY(!texts.isEmpty());
            for (QQuickItem *text : texts) {
                if (text->objectName() == QLatin1String("searchField"))
                    continue;
                QCOMPARE(text->property("font").value<QFont>().family(), expected);
            }
        }
    }

    // A field of a megabyte is cut on screen; the copy action and the store keep it
    // whole.
    void oversizedFieldsAreCutOnScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("tier list") << "ListViewPage";
        QTest::newRow("card deck") << "CardView";
        QTest::newRow("timeline") << "TimelineView";
    }
    void oversizedFieldsAreCutOnScreen()
    {
        QFETCH(QString, screen);
        const QString huge = QStringLiteral("Huge ") + QString(1 << 20, QLatin1Char('w'));
        qmtest::Row row;
        row.id = QStringLiteral("1");
        row.title = huge;
        row.author = huge;
        row.journal = QStringLiteral("J");
        row.fdate = QStringLiteral("2024-03-05T09:00:00.000");
        qmtest::insertRows({row});
        QQuickItem *page = open(screen);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!textsContaining(page, QStringLiteral("Huge ")).isEmpty(), 10000);
        for (QQuickItem *text : textsContaining(page, QStringLiteral("Huge "))) {
            const QString shown = text->property("text").toString();
            QVERIFY2(shown.size() <= PaperText::kShownLimit + 1, qPrintable(QString::number(shown.size())));
            QVERIFY(shown.endsWith(QChar(0x2026)));
        }
        QCOMPARE(qmtest::queryColumn(QStringLiteral("SELECT length(title) FROM papers")).value(0).toLongLong(),
                 qint64(huge.size()));
    }

    void shownTextCuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString limit(PaperText::kShownLimit, QLatin1Char('a'));
        QTest::newRow("short") << "Title" << "Title";
        QTest::newRow("at the limit") << limit << limit;
        QTest::newRow("one over") << limit + QStringLiteral("b") << limit + QChar(0x2026);
        // A character outside the basic plane across the cut is not split in two.
        const QString pair = QString(PaperText::kShownLimit - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600xyz");
        QTest::newRow("surrogate pair") << pair << QString(PaperText::kShownLimit - 1, QLatin1Char('a')) + QChar(0x2026);
    }
    void shownTextCuts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(PaperText::shown(text), shown);
    }

    // 1,000 papers of mixed tiers, read states, dates (ties and none) and journals:
    // each list, scrolled to its end page after page, holds exactly the papers of the
    // store's list in its order (ties in the order stored); the timeline heads each
    // day once, also where a day runs over a page's end.
    void listsScrolledToTheEndMatchTheStore_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("byDate");
        QTest::newRow("tier list by date") << "ListViewPage" << true;
        QTest::newRow("tier list by journal") << "ListViewPage" << false;
        QTest::newRow("timeline") << "TimelineView" << true;
        QTest::newRow("read bin") << "ReadBinView" << true;
    }
    void listsScrolledToTheEndMatchTheStore()
    {
        QFETCH(QString, screen);
        QFETCH(bool, byDate);
        const QList<qmtest::Row> rows = mixedRows(1000);
        qmtest::insertRows(rows);
        AppState::instance()->setIsDatePriority(byDate);

        QStringList expected;
        auto *store = CoreDataStack::instance();
        if (screen == QLatin1String("ReadBinView"))
            expected = qmtest::ids(qmtest::awaitTask(store->getReadPapersByTier()));
        else
            expected = unreadOrder(rows, byDate);
        QVERIFY(expected.size() > 300);
        if (screen != QLatin1String("ReadBinView")) {
            // The order worked out here is the store's whole list, but for ties.
            const QList<Paper> whole = qmtest::awaitTask(byDate ? store->getPapersSortedByDate(QStringLiteral("All"))
                                                                : store->getPapersSortedByJournal(QStringLiteral("All")));
            const QStringList wholeIds = qmtest::ids(whole);
            QCOMPARE(wholeIds.size(), expected.size());
            QCOMPARE(QSet<QString>(expected.begin(), expected.end()), QSet<QString>(wholeIds.begin(), wholeIds.end()));
        }

        QQuickItem *page = open(screen);
        QVERIFY(page);
        auto *list = page->findChild<QQuickItem *>(
            screen == QLatin1String("TimelineView") ? QStringLiteral("dayList") : QStringLiteral("paperList"));
        QVERIFY(list);
        auto *model = qobject_cast<QAbstractItemModel *>(qvariant_cast<QObject *>(list->property("model")));
        QVERIFY(model);
        // The first screenful comes first: the rest only as the list is scrolled.
        QTRY_VERIFY(model->rowCount() > 0);
        QTest::qWait(100);
        const int first = model->rowCount();
        QVERIFY2(first < 100, qPrintable(QString::number(first)));
        // Scroll to the end until nothing more comes in (so the rest came in pages).
        scrollToTheEnd(list);
        const int idRole = model->roleNames().key(screen == QLatin1String("TimelineView") ? "paperId" : "id");
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->data(model->index(row, 0), idRole).toString());
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown, expected);
        if (screen == QLatin1String("TimelineView")) {
            const int dayRole = model->roleNames().key("dayKey");
            const int firstRole = model->roleNames().key("firstOfDay");
            QStringList days;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QString day = model->data(model->index(row, 0), dayRole).toString();
                const bool heads = row == 0 || day != days.last();
                QCOMPARE(model->data(model->index(row, 0), firstRole).toBool(), heads);
                if (heads) {
                    QVERIFY2(!days.contains(day), qPrintable(day)); // each day once
                    days << day;
                }
            }
            QCOMPARE(days.last(), QString()); // the undated papers last
        }
        // The last entry is on screen.
        QQuickItem *lastItem = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, lastItem), Q_ARG(int, int(shown.size()) - 1));
        QVERIFY(lastItem);
    }

    // A partly loaded list: a swipe far down, its undo, "Mark all as read" and a
    // reload keep the loaded rows and the place in the list; the paper an undo brings
    // back is in its place; the pages after still follow on without a gap.
    void partlyLoadedListsKeepTheirRowsAndPlace_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("tier list") << "ListViewPage";
        QTest::newRow("timeline") << "TimelineView";
    }
    void partlyLoadedListsKeepTheirRowsAndPlace()
    {
        QFETCH(QString, screen);
        const bool timeline = screen == QLatin1String("TimelineView");
        // Many days, so that the timeline's ten more days do not bring the whole list.
        const QList<qmtest::Row> rows = mixedRows(2000, 500);
        qmtest::insertRows(rows);
        AppState::instance()->setIsDatePriority(true);
        const QStringList expected = unreadOrder(rows, true);
        QQuickItem *page = open(screen);
        QVERIFY(page);
        auto *list = page->findChild<QQuickItem *>(timeline ? QStringLiteral("dayList") : QStringLiteral("paperList"));
        auto *model = qobject_cast<QAbstractItemModel *>(qvariant_cast<QObject *>(list->property("model")));
        const int idRole = model->roleNames().key(timeline ? "paperId" : "id");
        auto idAt = [&](int row) { return model->data(model->index(row, 0), idRole).toString(); };
        auto shownIds = [&] {
            QStringList ids;
            for (int row = 0; row < model->rowCount(); ++row)
                ids << idAt(row);
            return ids;
        };
        QTRY_VERIFY(model->rowCount() > 0);
        // A few pages down (on the timeline also ten more days at a time), not to the end.
        for (int i = 0; i < 40 && model->rowCount() <= 300; ++i) {
            const int before = model->rowCount();
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTRY_VERIFY(model->rowCount() > before);
        }
        // Far down: row 220 at the top of the view, and the pages on their way in.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 220), Q_ARG(int, 1 /* Beginning */)));
        for (int settled = -1; settled != model->rowCount();) {
            settled = model->rowCount();
            QTest::qWait(500);
        }
        const int loaded = model->rowCount();
        QVERIFY(loaded > 250 && loaded < expected.size());
        QCOMPARE(shownIds(), expected.mid(0, loaded));
        const double y = list->property("contentY").toDouble();
        auto topRow = [&] {
            QMetaObject::invokeMethod(list, "forceLayout"); // changes waiting for the next frame
            int row = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 10),
                                      Q_ARG(qreal, list->property("contentY").toDouble() + 1));
            return row;
        };
        auto topId = [&] { return idAt(topRow()); };
        const int row = topRow();
        QVERIFY2(row > 200 && row < loaded - 10, qPrintable(QString::number(row)));
        const QString top = topId();

        // Swipe a paper above the view away, then undo it.
        const QString swiped = expected.at(row - 20);
        QObject *state = pageState(page, timeline);
        QMetaObject::invokeMethod(state, timeline ? "markPaperRead" : "markPaperAsRead", Q_ARG(QString, swiped));
        QTRY_COMPARE(model->rowCount(), loaded - 1);
        QCOMPARE(qmtest::queryColumn("SELECT isRead FROM papers WHERE id = ?", {swiped}), QVariantList{qint64(1)});
        QVERIFY(!shownIds().contains(swiped));
        QCOMPARE(topId(), top); // the view kept its paper at the top
        // (The reload reads as many rows as are loaded: the last may wait for the next page.)
        UndoJournal::instance()->undo();
        QTRY_COMPARE(idAt(row - 20), swiped);
        QVERIFY(model->rowCount() >= loaded - 1);
        QCOMPARE(shownIds(), expected.mid(0, model->rowCount()));
        QCOMPARE(topId(), top);

        // A reload (as after "Add to Favorites") while scrolled far down.
        const int before = model->rowCount();
        QMetaObject::invokeMethod(state, "fetchPapers");
        QTest::qWait(300);
        QCOMPARE(model->rowCount(), before);
        QCOMPARE(list->property("contentY").toDouble(), y);
        QCOMPARE(topId(), top);

        // The rest follows on from where the loaded rows end.
        scrollToTheEnd(list);
        QCOMPARE(shownIds(), expected);

        if (!timeline) {
            // "Mark all as read" on the whole list, confirmed: nothing is left.
            QMetaObject::invokeMethod(state, "setAllCurrentPapersAsRead");
            QTRY_VERIFY(Confirmation::instance()->isOpen());
            Confirmation::instance()->answer(true);
            QTRY_COMPARE(model->rowCount(), 0);
            QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers WHERE isRead = 0"), QVariantList{qint64(0)});
        }
    }

    // Papers changed elsewhere while the list is being read again (two readings asked
    // for at once, the first on its way): the list ends with the store's rows, edited
    // in place; an undo brings the paper back in its place, with no reload asked for.
    void changesDuringAReadingEndWithTheStoresRows_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("tier list") << "ListViewPage";
        QTest::newRow("timeline") << "TimelineView";
    }
    void changesDuringAReadingEndWithTheStoresRows()
    {
        QFETCH(QString, screen);
        const bool timeline = screen == QLatin1String("TimelineView");
        // Few enough for one screenful on both screens (at most 40 unread, five days).
        const QList<qmtest::Row> rows = mixedRows(40, 5);
        qmtest::insertRows(rows);
        AppState::instance()->setIsDatePriority(true);
        const QStringList all = unreadOrder(rows, true);
        QVERIFY(all.size() > 12);
        QQuickItem *page = open(screen);
        QVERIFY(page);
        auto *list = page->findChild<QQuickItem *>(timeline ? QStringLiteral("dayList") : QStringLiteral("paperList"));
        QVERIFY(list);
        auto *model = qobject_cast<QAbstractItemModel *>(qvariant_cast<QObject *>(list->property("model")));
        QVERIFY(model);
        const int idRole = model->roleNames().key(timeline ? "paperId" : "id");
        auto shownIds = [&] {
            QStringList ids;
            for (int row = 0; row < model->rowCount(); ++row)
                ids << model->data(model->index(row, 0), idRole).toString();
            return ids;
        };
        QTRY_COMPARE(shownIds(), all);
        QObject *state = pageState(page, timeline);
        QVERIFY(state);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        const QPersistentModelIndex first(model->index(0, 0));

        QMetaObject::invokeMethod(state, "fetchPapers");
        QMetaObject::invokeMethod(state, "fetchPapers");
        QCoreApplication::processEvents(); // the reading is on its way
        const QString read = all.at(2);
        const QString favourite = all.at(7);
        auto marking = UndoJournal::instance()->markPaperAsRead(read);
        auto favouring = UndoJournal::instance()->addPaperToFavorites(favourite);
        QVERIFY(qmtest::awaitTask(std::move(marking)));
        qmtest::awaitTask(std::move(favouring));
        QStringList expected = all;
        expected.removeOne(read);
        expected.removeOne(favourite);
        QTRY_COMPARE(shownIds(), expected);
        QTest::qWait(200); // no reading left to change them again
        QCOMPARE(shownIds(), expected);
        QCOMPARE(resets.count(), 0);
        QVERIFY(first.isValid());
        QCOMPARE(model->data(first, idRole).toString(), all.first());

        // The favourite was the last change: the undo puts it back in its place.
        UndoJournal::instance()->undo();
        expected = all;
        expected.removeOne(read);
        QTRY_COMPARE(shownIds(), expected);
        QCOMPARE(resets.count(), 0);
        if (!timeline) {
            // The counts follow too.
            QTRY_COMPARE(state->property("paperCounts").toMap().value(QStringLiteral("All")).toLongLong(),
                         qint64(expected.size()));
        }
    }

    // A screen that has not asked for its list reads nothing on a change; once it has,
    // it follows every change.
    void onlyAStartedScreenFollowsChanges()
    {
        qmtest::Row row;
        row.id = QStringLiteral("1");
        row.title = QStringLiteral("Followed");
        row.fdate = QStringLiteral("2024-03-05T09:00:00.000");
        qmtest::insertRows({row});
        ListViewPageState tierList;
        TimelineViewState timeline;
        CoreDataStack::instance()->announce(PaperChange::ofMany());
        QTest::qWait(200);
        QVERIFY(!tierList.hasLoaded());
        QCOMPARE(tierList.papers()->count(), 0);
        QVERIFY(timeline.isLoading());
        QCOMPARE(timeline.entries()->rowCount(), 0);

        tierList.start();
        timeline.fetchPapers();
        QTRY_COMPARE(tierList.papers()->count(), 1);
        QTRY_COMPARE(timeline.entries()->rowCount(), 1);
        QVERIFY(qmtest::awaitTask(UndoJournal::instance()->markPaperAsRead(QStringLiteral("1"))));
        QTRY_COMPARE(tierList.papers()->count(), 0);
        QTRY_COMPARE(timeline.entries()->rowCount(), 0);
    }

private:
    // Papers of mixed tiers, read states (60 % unread), journals and dates over `days`
    // days: ties on date and journal, one in `days` without a parsed date.
    static QList<qmtest::Row> mixedRows(int count, int days = 40)
    {
        QRandomGenerator random(12);
        const QStringList tiers = {QStringLiteral("T5"), QStringLiteral("AEA"), QStringLiteral("R3"), QStringLiteral("SS"),
                                   QStringLiteral("A3")};
        const QStringList journals = {QStringLiteral("AER Forthcoming"), QStringLiteral("QJE Advance"),
                                      QStringLiteral("JPE Just Accepted"), QStringLiteral("Econometrica Forthcoming")};
        QList<qmtest::Row> rows;
        for (int i = 0; i < count; ++i) {
            qmtest::Row row;
            row.id = QStringLiteral("p%1").arg(i);
            row.title = QStringLiteral("Paper %1").arg(i);
            row.tier = tiers.at(random.bounded(int(tiers.size())));
            row.isRead = random.bounded(10) < 6 ? 0 : 1;
            row.journal = journals.at(random.bounded(int(journals.size())));
            const int day = random.bounded(days);
            const QDate date = days <= 40 ? QDate(2024, 3, day % 28 + 1) : QDate(2023, 1, 1).addDays(day);
            row.fdate = day == 0 ? QVariant() : QVariant(date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T09:00:00.000"));
            row.date = QLocale::c().toString(date, QStringLiteral("d MMM yyyy"));
            rows.append(row);
        }
        return rows;
    }
    // The unread papers in the list's order, worked out here: by date (newest first,
    // none last, then journal) or by journal (then date text, descending); ties in
    // the order stored.
    static QStringList unreadOrder(const QList<qmtest::Row> &rows, bool byDate)
    {
        QList<qmtest::Row> unread;
        for (const qmtest::Row &r : rows)
            if (r.isRead == 0)
                unread << r;
        std::stable_sort(unread.begin(), unread.end(), [byDate](const qmtest::Row &a, const qmtest::Row &b) {
            if (byDate) {
                if (a.fdate.isNull() != b.fdate.isNull())
                    return b.fdate.isNull();
                if (a.fdate != b.fdate)
                    return a.fdate.toString() > b.fdate.toString();
                return a.journal < b.journal;
            }
            if (a.journal != b.journal)
                return a.journal < b.journal;
            return a.date > b.date;
        });
        QStringList ids;
        for (const qmtest::Row &r : unread)
            ids << r.id;
        return ids;
    }
    // Scrolls to the end of the list until no more rows come in (for a second: a
    // busy machine may take a while to answer a page).
    static void scrollToTheEnd(QQuickItem *list)
    {
        int stable = 0;
        int last = -1;
        QElapsedTimer timer;
        timer.start();
        while (stable < 20 && timer.elapsed() < 60000) {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTest::qWait(50);
            const int count = list->property("count").toInt();
            stable = count == last && count > 0 ? stable + 1 : 0;
            last = count;
        }
    }
    static QObject *pageState(QQuickItem *page, bool timeline)
    {
        return qvariant_cast<QObject *>(page->property(timeline ? "viewState" : "pageState"));
    }

private:
    QObject *createObject(const QString &body)
    {
        if (!m_window) {
            m_window = std::make_unique<QQuickWindow>();
            m_window->resize(600, 900);
            m_window->show();
            if (!QTest::qWaitForWindowExposed(m_window.get()))
                return nullptr;
        }
        QQmlComponent component(m_engine.get());
        component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n") + body.toUtf8(),
                          QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        QObject *object = component.create();
        if (!object) {
            qWarning() << component.errors();
            return nullptr;
        }
        object->setParent(m_window.get());
        return object;
    }
    QQuickItem *create(const QString &body)
    {
        auto *item = qobject_cast<QQuickItem *>(createObject(body));
        if (item) {
            item->setParentItem(m_window->contentItem());
            item->setSize(QSizeF(600, 900));
        }
        return item;
    }
    QQuickItem *open(const QString &screen) { return create(screen + QStringLiteral(" {}")); }

    std::unique_ptr<qmtest::FakeServices> m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

QTEST_MAIN(TestScreenViews)
#include "test_screen_views.moc"
