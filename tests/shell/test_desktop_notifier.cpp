// Desktop notifications over a private session bus that the test starts (its own
// dbus-daemon), with a stand-in notification service registered on it; and the home
// menu's refresh, which tells about new papers that match a watch word when the
// application is not the active one.
#include "await.h"
#include "fakes.h"
#include "refresh/refresh_run.h"
#include "screens/menu/menu_view.h"
#include "shell/desktop_notifier.h"
#include "shell/notifier.h"
#include "base/config.h"
#include "store/journal_selection.h"
#include "store/watch_words.h"
#include "test_http_server.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

namespace {

// What a notification server is asked.
struct Shown {
    QString app;
    // In the notification spec, 0 asks for a new notification rather than replacing an earlier
    // one.
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    // In the notification spec, -1 leaves the display time to the server.
    int timeout = 0;
};

} // namespace

// Exported with all slots, this object answers on the standard notification interface; the slot
// names and argument lists follow the spec's Notify and GetCapabilities, so calls from the
// notifier land here.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Every Notify call is appended in arrival order, so tests can count calls and read their
    // arguments.
    QList<Shown> shown;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        shown.append({app, replaces, icon, summary, body, actions, hints, timeout});
        // Ids count up from 101: the first call returns 101, the second 102.
        return uint(100 + shown.size());
    }
    // Advertises body text only, with no actions or other capabilities.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

class TestDesktopNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir m_busDir;
    // A private dbus-daemon child, so the tests never touch the user's session bus.
    QProcess m_daemon;
    QString m_address;
    // Qt hands back the existing connection when a name is reused, so this counter keeps every
    // named connection distinct.
    int m_connections = 0;

    // A new connection to the private bus (each test side gets its own).
    QDBusConnection busConnection(const QString &purpose)
    {
        // For example, busConnection("service") followed by busConnection("app") gives the names
        // "service1" and "app2".
        return QDBusConnection::connectToBus(m_address, purpose + QString::number(++m_connections));
    }

    // The stand-in service, registered on its own connection for the life of the guard.
    struct Service {
        QDBusConnection bus;
        FakeNotifications fake;
        explicit Service(QDBusConnection connection)
            : bus(std::move(connection))
        {
        }
        // The object is registered before the well-known name, so it is already in place when the
        // name becomes visible to callers.
        bool start()
        {
            return bus.registerObject(QLatin1String(qm::DesktopNotifier::kPath), &fake, QDBusConnection::ExportAllSlots)
                   && bus.registerService(QLatin1String(qm::DesktopNotifier::kService));
        }
        // Releasing the name lets the next test register its own service, and lets the no-service
        // test find the name unowned.
        ~Service()
        {
            bus.unregisterService(QLatin1String(qm::DesktopNotifier::kService));
            bus.unregisterObject(QLatin1String(qm::DesktopNotifier::kPath));
            QDBusConnection::disconnectFromBus(bus.name());
        }
    };

    // Makes the application the active one (a window of it has focus), or checks that
    // it is not: the offscreen platform starts inactive and, once active, stays so.
    // The tests that need it in the background therefore run before the one that
    // activates it.
    void setActive(QWindow &window, bool active)
    {
        if (active) {
            window.show();
            window.requestActivate();
            QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        } else {
            // The application cannot be made inactive from here, so the background case is only
            // checked, never forced.
            QCOMPARE_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        }
    }

    static QByteArray answerFor(const QString &journal)
    {
        QJsonArray papers;
        // Two of the four titles contain "labor market", one of them with a capital L, which is
        // what the watch-word test counts on.
        const QStringList titles = {"Labor market frictions", "Monetary policy rules", "Minimum wages and the labor market",
                                    "Trade and growth"};
        // Each title gets the journal appended, so papers from different feeds stay distinct.
        for (const QString &title : titles)
            papers.append(QJsonObject{{"journal", journal}, {"title", title + " (" + journal + ")"},
                                      {"author", "A. Author"}, {"date", "15 Mar 2024"}, {"abstract", "Text."},
                                      {"link", "https://example.org/p"}, {"tier", "T5"}});
        return QJsonDocument(QJsonObject{{"papers", papers}}).toJson(QJsonDocument::Compact);
    }

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed: no private session bus to test on");
        QVERIFY(m_busDir.isValid());
        // --nofork keeps the daemon as this child so it can be stopped later, and
        // --print-address=1 writes its address to standard output, where readLine picks it up.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:path=") + m_busDir.filePath(QStringLiteral("bus"))});
        QVERIFY2(m_daemon.waitForStarted(5000), qPrintable(m_daemon.errorString()));
        // The address may arrive after the process starts, so this polls in short reads for up to
        // five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || (m_daemon.waitForReadyRead(100) && m_daemon.canReadLine()),
                                 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY2(m_address.startsWith("unix:"), qPrintable(m_address));
        // The menu notifies through the session bus: this private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // The bus itself owns this name, so seeing it shows the daemon is live and answering.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
    }

    void cleanupTestCase()
    {
        // Terminate first and kill only if the daemon has not exited within three seconds.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(3000);
            }
        }
    }

    void textNamesTheCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // A count of one takes the singular noun and "matches"; every other count takes the
        // plural.
        QTest::newRow("one") << qint64(1) << "1 new paper matches your watch words";
        QTest::newRow("three") << qint64(3) << "3 new papers match your watch words";
        QTest::newRow("many") << qint64(214) << "214 new papers match your watch words";
    }
    void textNamesTheCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(qm::DesktopNotifier::watchedPapersText(count), text);
    }

    void notificationReachesTheService()
    {
        Service service(busConnection("service"));
        QVERIFY(service.start());
        qm::DesktopNotifier notifier(busConnection("app"));
        QSignalSpy notified(&notifier, &qm::DesktopNotifier::notified);
        QVERIFY(notifier.notify(QStringLiteral("Quillmere"), QStringLiteral("3 new papers match your watch words")));
        QVERIFY(notified.wait(5000));
        QCOMPARE(notified.first().first().toUInt(), 101u);
        QCOMPARE(service.fake.shown.size(), 1);
        const Shown &shown = service.fake.shown.first();
        QCOMPARE(shown.app, QStringLiteral("Quillmere"));
        QCOMPARE(shown.replaces, 0u);
        QCOMPARE(shown.summary, QStringLiteral("Quillmere"));
        QCOMPARE(shown.body, QStringLiteral("3 new papers match your watch words"));
        QVERIFY(shown.actions.isEmpty());
        QCOMPARE(shown.timeout, -1);
    }

    void noServiceShowsNothingAndNoError()
    {
        qm::DesktopNotifier notifier(busConnection("app"));
        QSignalSpy failed(&notifier, &qm::DesktopNotifier::notifyFailed);
        QSignalSpy notified(&notifier, &qm::DesktopNotifier::notified);
        // Any warning fails the test: the unknown-service error must come only through
        // notifyFailed, not the log.
        QTest::failOnWarning(QRegularExpression(".*"));
        // The call still returns true because it is sent; the failure arrives later from the bus.
        QVERIFY(notifier.notify(QStringLiteral("Quillmere"), QStringLiteral("1 new paper matches your watch words")));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
        QCOMPARE(notified.count(), 0);
    }

    void noBusSendsNothing()
    {
        // Nothing listens at this path, so the connection is never established.
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + m_busDir.filePath(QStringLiteral("no-such-bus")), QStringLiteral("nobus"));
        QVERIFY(!none.isConnected());
        qm::DesktopNotifier notifier(none);
        QSignalSpy failed(&notifier, &qm::DesktopNotifier::notifyFailed);
        QTest::failOnWarning(QRegularExpression(".*"));
        // With no connection, both calls refuse at once and report false.
        QCOMPARE(notifier.notify(QStringLiteral("Quillmere"), QStringLiteral("text")), false);
        QCOMPARE(notifier.announceWatchedPapers(4), false);
        // The short wait lets any queued failure signal arrive before it is counted.
        QTest::qWait(50);
        QCOMPARE(failed.count(), 0);
    }

    // The whole way: a refresh from the home menu against a local paper service while
    // the application is in the background; the watch words match two new papers of
    // each of the two feeds.
    void menuRefreshInTheBackgroundNotifies()
    {
        qmtest::FakeServices services;
        qm::config::setWaitScaleForTesting(0.02);
        qmtest::TestHttpServer paperService;
        paperService.onRequest([](const qmtest::Request &r) {
            const QByteArray target = r.target;
            // Skipping 8 characters, the length of "journal=", takes everything after it, so the
            // journal must be the last item in the request target.
            const QString journal = QUrl::fromPercentEncoding(target.mid(target.indexOf("journal=") + 8));
            return qmtest::Reply::json(answerFor(journal));
        });
        // Set before the menu runs its refresh, so the run reads the local service's address.
        qputenv("QUILLMERE_PAPER_SERVICE_URL", paperService.baseUrl().toUtf8());
        qm::JournalSelection selection;
        selection.setFollowed(QStringLiteral("AER Forthcoming"), true);
        selection.setFollowed(QStringLiteral("QJE Advance"), true);
        qmtest::wait(qm::Journals::setWhiteJournals(selection));
        qmtest::wait(qm::WatchWords::instance()->setWords({QStringLiteral("labor market")}));

        // The menu notifies through the session bus, which initTestCase pointed at the private
        // daemon.
        Service service(QDBusConnection::connectToBus(m_address, QStringLiteral("menu-service")));
        QVERIFY(service.start());
        QWindow window;
        window.resize(200, 100);
        // This test needs the application in the background, so it must run before the last test,
        // which activates it.
        setActive(window, false);

        qm::MenuViewState menu;
        QSignalSpy finished(&menu, &qm::MenuViewState::refreshFinished);
        QStringList progress;
        QObject::connect(&menu, &qm::MenuViewState::refreshProgressChanged, &menu, [&] {
            if (!menu.refreshProgressText().isEmpty())
                progress.append(menu.refreshProgressText());
        });
        // The unread count as the menu shows it, while the run is under way.
        QList<qint64> countsWhileFetching;
        QObject::connect(&menu, &qm::MenuViewState::unreadCountChanged, &menu, [&] {
            // Only counts emitted during the run are kept, to show papers are counted before it
            // ends.
            if (menu.isFetching())
                countsWhileFetching.append(menu.unreadCount());
        });
        menu.refresh();
        QVERIFY(finished.wait(20000));
        // Four papers from each of the two feeds give 8.
        QCOMPARE(finished.first().first().toString(), QStringLiteral("Done. 8 new papers"));
        // 4 is the first feed's four papers, counted while the second is still pending.
        QVERIFY2(countsWhileFetching.contains(4), qPrintable(QString::number(countsWhileFetching.size())));
        QTRY_COMPARE(menu.unreadCount(), 8);
        QCOMPARE(progress, (QStringList{"Refreshing 1 of 2 journals", "Refreshing 2 of 2 journals"}));
        QVERIFY(menu.refreshProgressText().isEmpty());
        // The notification travels over the bus asynchronously; its count of 4 is the two "labor
        // market" titles in each of the two feeds.
        QTRY_COMPARE(service.fake.shown.size(), 1);
        QCOMPARE(service.fake.shown.first().body, QStringLiteral("4 new papers match your watch words"));

        // A second run finds nothing new: no notification.
        services.preferences.values.remove(QStringLiteral("lastFetchDate"));
        // The second run gets the same eight papers, all stored already, so none is new.
        finished.clear();
        menu.refresh();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("Done. No new papers"));
        // Gives any late notification time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(service.fake.shown.size(), 1);

        // Clearing the words and the address keeps this test's setup out of later tests.
        qmtest::wait(qm::WatchWords::instance()->setWords({}));
        qunsetenv("QUILLMERE_PAPER_SERVICE_URL");
    }
    void announcesOnlyWhileAnotherApplicationIsActive()
    {
        Service service(busConnection("service"));
        QVERIFY(service.start());
        qm::DesktopNotifier notifier(busConnection("app"));
        QSignalSpy notified(&notifier, &qm::DesktopNotifier::notified);
        QWindow window;
        window.resize(200, 100);

        setActive(window, false);
        // A count of zero sends nothing.
        QCOMPARE(notifier.announceWatchedPapers(0), false); // nothing to tell
        QCOMPARE(notifier.announceWatchedPapers(3), true);
        QVERIFY(notified.wait(5000));
        QCOMPARE(service.fake.shown.size(), 1);
        QCOMPARE(service.fake.shown.first().body, QStringLiteral("3 new papers match your watch words"));
        // Activation sticks on the offscreen platform, which is why this test comes last.
        setActive(window, true);
        // While the application is active, nothing is sent and the call returns false.
        QCOMPARE(notifier.announceWatchedPapers(3), false); // the reader sees the menu
        QTest::qWait(100);
        QCOMPARE(service.fake.shown.size(), 1);
    }
};

QTEST_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
