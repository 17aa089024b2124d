// The paper actions against a real database file and fake native services: which
// links are opened, what reaches the clipboard, the two store actions and their
// failures, the list model and the confirmation question.
#include "store/store_job.h"
#include "fakes.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_actions.h"
#include "screens/paper_actions/paper_list_model.h"
#include "qml_test_bridge.h"
#include "await.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <QCoroTask>

using qm::PaperActions;

// Every test gets a fresh FakeServices and database bridge from init. PaperActions, Notifier,
// CoreDataStack and Confirmation are singletons, so their state carries over between tests unless
// it is reset.
class TestPaperActions : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> services;
    std::unique_ptr<qmtest::QmlTestBridge> db;

    // The static counter gives ids from 1001 upward across the whole run, so ids never repeat
    // between tests. By default a paper is unread (isRead 0) with tier "T5".
    QString insertPaper(const QString &title, const QString &link = QStringLiteral("https://example.org/p"),
                        int isRead = 0, const QString &tier = QStringLiteral("T5"))
    {
        static int next = 1000;
        const QString id = QString::number(++next);
        db->insertPapers({QVariantMap{{"id", id}, {"title", title}, {"link", link}, {"isRead", isRead}, {"tier", tier}}});
        return id;
    }
    // Returns tier and isRead, or an empty map when the row is gone; the deletion checks rely on
    // the empty map.
    QVariantMap row(const QString &id)
    {
        const QVariantList rows = db->query("SELECT tier, isRead FROM papers WHERE id = ?", {id});
        return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
    }
    // Builds the paper map given to the sheet. Only id, title and link are set.
    static QVariantMap paper(const QString &id, const QString &title, const QString &link)
    {
        return {{"id", id}, {"title", title}, {"link", link}};
    }

private slots:
    void init()
    {
        // Services are created before the bridge, which takes a pointer to them; cleanup resets in
        // the reverse order.
        services = std::make_unique<qmtest::FakeServices>();
        db = std::make_unique<qmtest::QmlTestBridge>(services.get());
        db->clearPapers();
        // The singleton sheet may still be open from an earlier test, so it is closed before each
        // test.
        PaperActions::instance()->dismissSheet();
    }
    void cleanup()
    {
        db.reset();
        services.reset();
    }

    void openableLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened"); // empty: refused
        QTest::newRow("https") << "https://example.org/paper?id=1" << "https://example.org/paper?id=1";
        QTest::newRow("http") << "http://example.org/a" << "http://example.org/a";
        QTest::newRow("white space trimmed") << "  https://example.org/a\n" << "https://example.org/a";
        QTest::newRow("upper-case scheme") << "HTTPS://Example.org/a" << "https://example.org/a";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("data") << "data:text/html,<b>x</b>" << "";
        QTest::newRow("ftp") << "ftp://example.org/a" << "";
        QTest::newRow("mailto") << "mailto:someone@example.org" << "";
        QTest::newRow("no scheme") << "www.example.org/a" << "";
        QTest::newRow("scheme-relative") << "//example.org/a" << "";
        // Three slashes leave the host empty, which is refused.
        QTest::newRow("no host") << "https:///nohost" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("bad characters") << "https://exa mple.org/" << "";
    }
    void openableLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        PaperActions::instance()->openPaperLink(nullptr, link);
        if (opened.isEmpty()) {
            // Refused before the opener is even asked.
            QVERIFY(services->opener.asked.isEmpty());
            QVERIFY(services->opener.opened.isEmpty());
            // The refusal message quotes the link as it was passed, untrimmed.
            QCOMPARE(qm::Notifier::instance()->lastMessage(), QStringLiteral("Could not open ") + link);
        } else {
            QCOMPARE(services->opener.opened.size(), 1);
            QCOMPARE(services->opener.opened.first().toString(), opened);
        }
    }

    void declinedLinkIsReported()
    {
        // The opener refuses in canOpen, so the address is asked about once but never opened.
        services->opener.canOpenAnswer = false;
        QSignalSpy messages(qm::Notifier::instance(), &qm::Notifier::messageRequested);
        PaperActions::instance()->openPaperLink(nullptr, "https://example.org/x");
        QCOMPARE(services->opener.asked.size(), 1);
        QVERIFY(services->opener.opened.isEmpty());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Could not open https://example.org/x"));
    }

    // The system opener may take the address and still fail to open it.
    void failedOpenIsReported()
    {
        // The opener accepts the address but then reports failure; the open is recorded and the
        // same message still appears.
        services->opener.openAnswer = false;
        QSignalSpy messages(qm::Notifier::instance(), &qm::Notifier::messageRequested);
        PaperActions::instance()->openPaperLink(nullptr, "https://example.org/y");
        QCOMPARE(services->opener.opened.size(), 1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Could not open https://example.org/y"));
    }

    void copyActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("message");
        QTest::newRow("title") << "copyTitle" << "Growth and Trade" << "Copied Title";
        // The title and the link are joined by a single newline.
        QTest::newRow("title and link") << "copyTitleAndLink" << "Growth and Trade\nhttps://example.org/gt"
                                        << "Copied Title and Link";
    }
    void copyActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, clipboard);
        QFETCH(QString, message);
        auto *actions = PaperActions::instance();
        actions->showPaperActions(nullptr, QVariant(paper("1", "Growth and Trade", "https://example.org/gt")),
                                  {"copyTitle", "copyTitleAndLink", "addToFavorites"});
        // All three offered actions are listed, although only the copy action named by the row
        // runs.
        QVERIFY(actions->sheetOpen());
        QCOMPARE(actions->sheetActions().size(), 3);
        actions->runSheetAction(action);
        QCOMPARE(services->clipboard.content, clipboard);
        QCOMPARE(qm::Notifier::instance()->lastMessage(), message);
        // A copy action closes the sheet as soon as it runs.
        QVERIFY(!actions->sheetOpen());
    }

    void sheetKeepsTheScreensOrder()
    {
        auto *actions = PaperActions::instance();
        actions->showPaperActions(nullptr, QVariant(paper("1", "T", "https://e.org")),
                                  {"addToFavorites", "copyTitle", "deletePaper", "noSuchAction"});
        QStringList labels;
        for (const QVariant &row : actions->sheetActions())
            labels << row.toMap().value("label").toString();
        // Labels follow the order the screen gave, and the unknown "noSuchAction" is dropped,
        // leaving three.
        QCOMPARE(labels, (QStringList{"Add to Favorites", "Copy Title", "Delete Paper"}));
        actions->runSheetAction("copyTitleAndLink"); // not offered: nothing happens
        QVERIFY(actions->sheetOpen());
        QVERIFY(services->clipboard.content.isEmpty());
        actions->dismissSheet();
        QVERIFY(!actions->sheetOpen());
    }

    void addToFavorites()
    {
        const QString id = insertPaper("Growth and Trade");
        const QString other = insertPaper("Other");
        auto *actions = PaperActions::instance();
        QSignalSpy changes(qm::CoreDataStack::instance(), &qm::CoreDataStack::papersChanged);
        // A stack object stands for the screen that owns the sheet; it lives until the test ends.
        QObject screen;
        actions->showPaperActions(&screen, paper(id, "Growth and Trade", "https://e.org"), {"addToFavorites"});
        QSignalSpy closed(actions, &PaperActions::sheetChanged);
        actions->runSheetAction("addToFavorites");
        // The store action runs off the event loop, so the closing is awaited with QTRY.
        QTRY_VERIFY(!actions->sheetOpen());
        QVERIFY(!closed.isEmpty()); // the sheet was told to close
        // The change is announced once, with the paper's id, for the screens to follow.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<qm::PaperChange>().ids, QStringList{id});
        // A favourite gets tier "TF" and isRead 2, while the other paper keeps its "T5" and 0.
        QCOMPARE(row(id).value("tier").toString(), QStringLiteral("TF"));
        QCOMPARE(row(id).value("isRead").toInt(), 2);
        QCOMPARE(row(other).value("tier").toString(), QStringLiteral("T5"));
        QCOMPARE(row(other).value("isRead").toInt(), 0);
        QCOMPARE(qm::Notifier::instance()->lastMessage(), QStringLiteral("Added to Favorites"));

        // Again on a favourite: nothing changes and the message still shows.
        qm::Notifier::instance()->showMessage("-");
        actions->showPaperActions(&screen, paper(id, "Growth and Trade", "https://e.org"), {"addToFavorites"});
        actions->runSheetAction("addToFavorites");
        QTRY_COMPARE(qm::Notifier::instance()->lastMessage(), QStringLiteral("Added to Favorites"));
        QVERIFY(!actions->sheetOpen());
        QCOMPARE(row(id).value("tier").toString(), QStringLiteral("TF"));
        QCOMPARE(row(id).value("isRead").toInt(), 2);
    }

    void failedAddToFavoritesShowsNoSuccess()
    {
        const QString id = insertPaper("Vanishing");
        auto *actions = PaperActions::instance();
        QSignalSpy changes(qm::CoreDataStack::instance(), &qm::CoreDataStack::papersChanged);
        actions->showPaperActions(nullptr, paper(id, "Vanishing", "https://e.org"), {"addToFavorites"});
        db->exec("ALTER TABLE papers RENAME TO papers_away"); // every statement on papers now fails
        qm::Notifier::instance()->showMessage("-");
        QSignalSpy messages(qm::Notifier::instance(), &qm::Notifier::messageRequested);
        actions->runSheetAction("addToFavorites");
        // A failure gives no signal to wait for, so the test waits a fixed 300 ms, then restores
        // the table so that row can read it.
        QTest::qWait(300);
        db->exec("ALTER TABLE papers_away RENAME TO papers");
        // A failed store action shows no message at all, not even an error.
        QVERIFY(messages.isEmpty());
        QCOMPARE(changes.count(), 0); // nothing changed, nothing announced
        QVERIFY(actions->sheetOpen()); // the sheet stays open
        QCOMPARE(row(id).value("tier").toString(), QStringLiteral("T5"));
        QCOMPARE(row(id).value("isRead").toInt(), 0);
        actions->dismissSheet();
    }

    // A click outside while the store works closes the sheet for good, also when the
    // store action then fails: the next long press opens a sheet again.
    void dismissedWhileAFailingSaveRuns_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("add to favorites") << "addToFavorites";
        QTest::newRow("delete paper") << "deletePaper";
    }
    void dismissedWhileAFailingSaveRuns()
    {
        QFETCH(QString, action);
        // The paper is marked read (isRead 1), and with the table renamed both row actions fail
        // the same way.
        const QString id = insertPaper("Stuck", "https://e.org", 1);
        auto *actions = PaperActions::instance();
        QSignalSpy changes(qm::CoreDataStack::instance(), &qm::CoreDataStack::papersChanged);
        QObject screen;
        actions->showPaperActions(&screen, paper(id, "Stuck", "https://e.org"), {"addToFavorites", "deletePaper"});
        db->exec("ALTER TABLE papers RENAME TO papers_away"); // the save fails
        QSignalSpy messages(qm::Notifier::instance(), &qm::Notifier::messageRequested);
        actions->runSheetAction(action);
        actions->dismissSheet(); // the click outside, while the store works
        QVERIFY(!actions->sheetOpen());
        QTest::qWait(300);
        db->exec("ALTER TABLE papers_away RENAME TO papers");
        QVERIFY(!actions->sheetOpen());
        // After the failure the sheet stays closed and nothing is announced.
        QCOMPARE(changes.count(), 0);
        QVERIFY(messages.isEmpty());
        // The row still exists, so the failed delete removed nothing.
        QVERIFY(!row(id).isEmpty());
        // A new sheet opens, which shows that the earlier dismissal does not block later sheets.
        actions->showPaperActions(&screen, paper(id, "Stuck", "https://e.org"), {"copyTitle"});
        QVERIFY(actions->sheetOpen());
        actions->dismissSheet();
    }

    void deletePaper()
    {
        // Both papers are read (isRead 1). Only the one acted on must disappear.
        const QString id = insertPaper("Read one", "https://e.org", 1);
        const QString keep = insertPaper("Keep", "https://e.org", 1);
        auto *actions = PaperActions::instance();
        QSignalSpy changes(qm::CoreDataStack::instance(), &qm::CoreDataStack::papersChanged);
        QObject screen;
        actions->showPaperActions(&screen, paper(id, "Read one", "https://e.org"),
                                  {"copyTitle", "copyTitleAndLink", "addToFavorites", "deletePaper"});
        actions->runSheetAction("deletePaper");
        QTRY_VERIFY(!actions->sheetOpen());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<qm::PaperChange>().ids, QStringList{id});
        QVERIFY(row(id).isEmpty());
        QVERIFY(!row(keep).isEmpty());
        QCOMPARE(qm::Notifier::instance()->lastMessage(), QStringLiteral("Paper deleted"));
    }

    void screenClosedWhileTheStoreWorks()
    {
        const QString id = insertPaper("Closing");
        auto *actions = PaperActions::instance();
        QSignalSpy changes(qm::CoreDataStack::instance(), &qm::CoreDataStack::papersChanged);
        // The screen is on the heap so that it can be deleted while the action is still in
        // progress.
        auto *screen = new QObject;
        actions->showPaperActions(screen, paper(id, "Closing", "https://e.org"), {"addToFavorites"});
        // The database thread is held, so the store is still working when the
        // screen closes (an idle worker could otherwise answer before the delete).
        auto gate = std::make_shared<QSemaphore>();
        // The job blocks the database thread on the semaphore. The shared_ptr keeps the semaphore
        // alive inside the queued job.
        auto held = qm::CoreDataStack::instance()->run([gate](SQLite::Database &) { gate->acquire(); });
        actions->runSheetAction("addToFavorites");
        QVERIFY(actions->sheetOpen());
        delete screen; // the screen closes while the store works
        // Releasing the gate lets the blocked job finish and the queued favourite write run after
        // it.
        gate->release();
        qmtest::wait(std::move(held));
        // The sheet still closes although its screen was deleted.
        QTRY_VERIFY(!actions->sheetOpen());
        QCOMPARE(changes.count(), 1); // the change lands and is announced to the screens still open
        QCOMPARE(row(id).value("isRead").toInt(), 2);
    }

    void listModel()
    {
        qm::PaperListModel model;
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QList<qm::Paper> papers;
        for (int i = 0; i < 4; ++i) {
            qm::Paper p;
            p.id = QString::number(i);
            p.title = QStringLiteral("Title %1").arg(i);
            p.link = QStringLiteral("https://e.org/%1").arg(i);
            // Paper 2 gets no fdate, so its FdateRole reads as a null QVariant.
            p.fdate = i == 2 ? std::nullopt : std::optional<QString>("2024-03-15T00:00:00.000");
            papers << p;
        }
        // Appending paper 1 again puts id "1" at rows 1 and 4, which gives five rows.
        papers << papers.at(1); // the same paper twice
        model.setPapers(papers);
        QCOMPARE(model.count(), 5);
        const QHash<int, QByteArray> roles = model.roleNames();
        for (const char *name : {"id", "journal", "title", "author", "date", "abstract", "isRead", "link", "tier",
                                 "fdate", "paper"})
            QVERIFY2(roles.values().contains(name), name);
        QCOMPARE(model.data(model.index(2), qm::PaperListModel::TitleRole).toString(), QStringLiteral("Title 2"));
        QVERIFY(model.data(model.index(2), qm::PaperListModel::FdateRole).isNull());
        QCOMPARE(model.get(3).value("link").toString(), QStringLiteral("https://e.org/3"));
        // An index past the end returns an empty map instead of failing.
        QVERIFY(model.get(7).isEmpty());

        // Removing row 0 leaves the ids 1, 2, 3, 1.
        QVERIFY(model.removeAt(0));
        QCOMPARE(removed.size(), 1); // one row went, the others stayed
        QCOMPARE(model.count(), 4);
        QCOMPARE(model.get(0).value("id").toString(), QStringLiteral("1"));
        // With four rows (0 to 3), index 4 is out of range and nothing is removed.
        QVERIFY(!model.removeAt(4));
        // Every row with id "1" is removed, both copies, so the result is 2 and only ids 2 and 3
        // remain.
        QCOMPARE(model.removeById("1"), 2);
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.indexOfId("3"), 1);
        QCOMPARE(model.indexOfId("1"), -1);
    }

    void confirmation()
    {
        auto *confirm = qm::Confirmation::instance();
        // ask returns a task that resolves once the question is answered or replaced.
        auto first = confirm->ask("Confirm Deletion", "Delete All Papers?", "Delete");
        QVERIFY(confirm->isOpen());
        QCOMPARE(confirm->title(), QStringLiteral("Confirm Deletion"));
        QCOMPARE(confirm->confirmLabel(), QStringLiteral("Delete"));
        // A second question replaces the first, which counts as no.
        auto second = confirm->ask("Confirm Marking All as Read", "Sure?", "Confirm");
        // The replaced question resolves false, while the dialog stays open for the second one.
        QCOMPARE(QCoro::waitFor(std::move(first)), false);
        QVERIFY(confirm->isOpen());
        // The answer is posted for the next turn of the event loop, so waitFor's loop delivers it
        // while the second question is still pending.
        QTimer::singleShot(0, confirm, [confirm] { confirm->answer(true); });
        QCOMPARE(QCoro::waitFor(std::move(second)), true);
        QVERIFY(!confirm->isOpen());
        confirm->answer(true); // nothing is asked: ignored
        QVERIFY(!confirm->isOpen());
    }

    // Two questions asked and answered within one turn of the event loop: each
    // answer reaches its own question, once.
    void confirmationAnswersInOneTurn()
    {
        auto *confirm = qm::Confirmation::instance();
        auto first = confirm->ask("First", "One?", "Confirm");
        // Each answer is given right after its ask, before any event loop runs, so every task must
        // keep its own result.
        confirm->answer(true);
        auto second = confirm->ask("Second", "Two?", "Delete");
        confirm->answer(false);
        auto third = confirm->ask("Third", "Three?", "Confirm");
        confirm->answer(true);
        QCOMPARE(qmtest::wait(std::move(first)), true);
        QCOMPARE(qmtest::wait(std::move(second)), false);
        QCOMPARE(qmtest::wait(std::move(third)), true);
        QTest::qWait(20); // nothing late may arrive
        QVERIFY(!confirm->isOpen());
    }
};

// Unlike the other two files, this one uses QTEST_MAIN, which creates the fullest application
// object the test build links.
QTEST_MAIN(TestPaperActions)
#include "test_paper_actions.moc"
