// The paper screens in a real window on a real database: markup is shown as typed
// and never loads anything, every reading font is drawn through the font provider's
// family name, an oversized field is cut on screen while the store keeps it whole,
// and the lists scrolled to their end hold the store's papers in the store's order.
#include "fakes.h"
#include "prefs/app_state.h"
#include "prefs/font_provider.h"
#include "prefs/reading_options.h"
#include "screens/paper_actions/paper_list_model.h"
#include "screens/timeline/timeline_view.h"
#include "store_support.h"
#include "test_http_server.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFont>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRandomGenerator>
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
    // each list, scrolled to its end, holds exactly the store's answer for it.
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
        QRandomGenerator random(12);
        const QStringList tiers = {QStringLiteral("T5"), QStringLiteral("AEA"), QStringLiteral("R3"), QStringLiteral("SS"),
                                   QStringLiteral("A3")};
        const QStringList journals = {QStringLiteral("AER Forthcoming"), QStringLiteral("QJE Advance"),
                                      QStringLiteral("JPE Just Accepted"), QStringLiteral("Econometrica Forthcoming")};
        QList<qmtest::Row> rows;
        for (int i = 0; i < 1000; ++i) {
            qmtest::Row row;
            row.id = QStringLiteral("p%1").arg(i);
            row.title = QStringLiteral("Paper %1").arg(i);
            row.tier = tiers.at(random.bounded(int(tiers.size())));
            row.isRead = random.bounded(10) < 6 ? 0 : 1;
            row.journal = journals.at(random.bounded(int(journals.size())));
            const int day = random.bounded(40);
            row.fdate = day == 0 ? QVariant() : QVariant(QStringLiteral("2024-03-%1T09:00:00.000").arg(day % 28 + 1, 2, 10, QLatin1Char('0')));
            row.date = QStringLiteral("%1 Mar 2024").arg(day % 28 + 1);
            rows.append(row);
        }
        qmtest::insertRows(rows);
        AppState::instance()->setIsDatePriority(byDate);

        QStringList expected;
        auto *store = CoreDataStack::instance();
        if (screen == QLatin1String("ListViewPage")) {
            expected = qmtest::ids(byDate ? qmtest::awaitTask(store->getPapersSortedByDate(QStringLiteral("All")))
                                          : qmtest::awaitTask(store->getPapersSortedByJournal(QStringLiteral("All"))));
        } else if (screen == QLatin1String("ReadBinView")) {
            expected = qmtest::ids(qmtest::awaitTask(store->getReadPapersByTier()));
        } else {
            QStringList keys;
            const auto groups = TimelineViewState::group(qmtest::awaitTask(store->getPapersByTier()), &keys);
            for (const QString &key : keys)
                expected += qmtest::ids(groups.value(key));
        }
        QVERIFY(expected.size() > 300);

        QQuickItem *page = open(screen);
        QVERIFY(page);
        auto *list = page->findChild<QQuickItem *>(
            screen == QLatin1String("TimelineView") ? QStringLiteral("dayList") : QStringLiteral("paperList"));
        QVERIFY(list);
        // Scroll to the end until nothing more comes in.
        int stable = 0;
        int last = -1;
        QElapsedTimer timer;
        timer.start();
        while (stable < 5 && timer.elapsed() < 60000) {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTest::qWait(50);
            const int count = list->property("count").toInt();
            stable = count == last && count > 0 ? stable + 1 : 0;
            last = count;
        }
        auto *model = qobject_cast<QAbstractItemModel *>(qvariant_cast<QObject *>(list->property("model")));
        QVERIFY(model);
        const int idRole = model->roleNames().key(screen == QLatin1String("TimelineView") ? "paperId" : "id");
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->data(model->index(row, 0), idRole).toString());
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown, expected);
        // The last entry is on screen.
        QQuickItem *lastItem = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, lastItem), Q_ARG(int, int(shown.size()) - 1));
        QVERIFY(lastItem);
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
