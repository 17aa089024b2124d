// The chrome's theme: the desktop's colour preference read from the appearance portal
// on a private session bus that the test starts (a stand-in portal on it), its
// changes followed, no portal and no bus taken quietly; and the theme setting with
// its fallback to "system".
#include "shell/color_scheme.h"
#include "shell/quillmere_app.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace qm;

namespace {

// Interface name used only when building SettingChanged signals in announce; the portal classes
// declare the same name through Q_CLASSINFO, so method calls and signals share one interface.
constexpr const char *kIface = "org.freedesktop.portal.Settings";

// Wraps a value as a D-Bus variant. Wrapping twice gives a variant holding a variant, which is how
// OldPortal::Read and the nested schemeFromAnswer rows are built.
QDBusVariant wrapped(const QVariant &value)
{
    return QDBusVariant(value);
}

// A portal that knows ReadOne and Read, answering one colour scheme.
class ModernPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The number this portal reports for the colour scheme. In portalAnswersTheScheme, 1 reads as
    // dark, and 0 and 2 read as not dark.
    uint scheme = 0;
    // Counts ReadOne calls, so a test can check that one ColorScheme asks exactly once.
    int asked = 0;
public slots:
    // Becomes a callable D-Bus method because servePortal registers the object with
    // ExportAllSlots.
    QDBusVariant ReadOne(const QString &ns, const QString &key)
    {
        ++asked;
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return wrapped(QVariant::fromValue(scheme));
        // Any other namespace or key gets an empty string in a variant, which schemeFromAnswer
        // treats as no number (the "text" row gives -1).
        return wrapped(QVariant::fromValue(QString()));
    }
};

// An older portal: only Read, whose answer is a variant holding a variant.
class OldPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
public slots:
    QDBusVariant Read(const QString &, const QString &)
    {
        // Two layers of variant around the number; olderPortalIsReadWithRead expects the client to
        // unwrap both.
        return wrapped(QVariant::fromValue(wrapped(QVariant::fromValue(scheme))));
    }
};

// Preferences with the theme setting.
class ThemePrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString theme READ theme NOTIFY changed)
public:
    // Starts at "system", the same value the app falls back to when the setting is missing or
    // unknown.
    QString value = QStringLiteral("system");
    QString theme() const { return value; }
    // Emits changed on every call, even when the value is unchanged; themeChangesAreAnnounced
    // depends on this signal reaching QuillmereApp synchronously.
    void set(const QString &v)
    {
        value = v;
        emit changed();
    }
signals:
    void changed();
};

// Preferences of a build without the setting.
class PlainPrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool bigFont READ bigFont CONSTANT)
public:
    // The only property here is bigFont, with no theme property, so QuillmereApp must fall back to
    // "system".
    bool bigFont() const { return false; }
};

} // namespace

class TestColorScheme : public QObject {
    Q_OBJECT

private:
    // The private dbus-daemon, started once in initTestCase and shared by every test until
    // cleanupTestCase stops it.
    QProcess m_daemon;
    // Bus address read from the daemon's first line of output, used by every connectToBus call.
    QString m_address;
    int m_connections = 0;

    // connectToBus returns the existing connection when the name is already in use. The counter
    // makes every name fresh (e.g. "portal1", "client2"), so the portal and the client are
    // separate peers on the bus.
    QDBusConnection connect(const QString &role)
    {
        const QString name = role + QString::number(++m_connections);
        return QDBusConnection::connectToBus(m_address, name);
    }
    // A bus connection that owns the portal's name and serves `portal` on its path.
    QDBusConnection servePortal(QObject *portal)
    {
        // A failed connection is returned unregistered, so the caller's isConnected check reports
        // it.
        QDBusConnection bus = connect(QStringLiteral("portal"));
        if (!bus.isConnected())
            return bus;
        bus.registerObject(QString::fromLatin1(ColorScheme::kPath), portal, QDBusConnection::ExportAllSlots);
        // Claiming the well-known name is what lets the client, which addresses kService, reach
        // this connection's object.
        bus.registerService(QString::fromLatin1(ColorScheme::kService));
        return bus;
    }
    // Releases the name and the path before closing, so the next test's portal can claim the same
    // name. Because each connection name is unique, disconnectFromBus closes only this one.
    static void stopServing(QDBusConnection &bus)
    {
        bus.unregisterService(QString::fromLatin1(ColorScheme::kService));
        bus.unregisterObject(QString::fromLatin1(ColorScheme::kPath));
        QDBusConnection::disconnectFromBus(bus.name());
    }
    // Emits SettingChanged from the portal path with namespace, key and the value wrapped once in
    // a variant, the shape the client is expected to filter and unwrap.
    static void announce(QDBusConnection &bus, const QString &ns, const QString &key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ColorScheme::kPath),
                                                         QString::fromLatin1(kIface), QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(wrapped(QVariant::fromValue(value)));
        QVERIFY(bus.send(signal));
    }

private slots:
    void initTestCase()
    {
        // findExecutable searches PATH. Without the daemon the whole test case is skipped rather
        // than failed.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // A private bus on a socket of its own: nothing of the machine's session.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        // With --nofork the process stays in the foreground, so waitForStarted and terminate act
        // on the daemon itself.
        QVERIFY(m_daemon.waitForStarted(5000));
        // --print-address=1 writes the address to standard output. The test waits for a complete
        // line before reading it.
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // An empty or garbled first line fails here, not later inside connect.
        QVERIFY(m_address.startsWith(QLatin1String("unix:")));
    }
    void cleanupTestCase()
    {
        // A skipped initTestCase never starts the process, so it is only stopped when it is
        // actually running.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    // Maps each portal number to the expected result: only 1 means dark.
    void portalAnswersTheScheme_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no preference") << 0u << false;
        QTest::newRow("dark") << 1u << true;
        QTest::newRow("light") << 2u << false;
    }
    void portalAnswersTheScheme()
    {
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        ModernPortal portal;
        portal.scheme = scheme;
        QDBusConnection served = servePortal(&portal);
        QVERIFY(served.isConnected());
        ColorScheme colors(connect(QStringLiteral("client")));
        // The client asks asynchronously. QTRY_VERIFY runs the event loop until the reply has been
        // handled or the timeout passes.
        QTRY_VERIFY(colors.hasAnswered());
        QCOMPARE(portal.asked, 1);
        QCOMPARE(colors.prefersDark(), dark);
        stopServing(served);
    }

    // The portal's SettingChanged is followed; other settings are not this one.
    void followsTheDesktopsChanges()
    {
        ModernPortal portal;
        QDBusConnection served = servePortal(&portal);
        ColorScheme colors(connect(QStringLiteral("client")));
        QTRY_VERIFY(colors.hasAnswered());
        // portal.scheme was left at 0, so the starting answer is not dark.
        QVERIFY(!colors.prefersDark());
        // Created after the first answer, so only emissions caused by the announced signals are
        // counted.
        QSignalSpy changed(&colors, &ColorScheme::prefersDarkChanged);
        announce(served, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
        announce(served, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
        announce(served, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QTRY_VERIFY(colors.prefersDark());
        // Still 1 after three announcements: the other key and the other namespace caused no
        // emission.
        QCOMPARE(changed.count(), 1);
        // 2 means light, so dark turns off and a second emission follows.
        announce(served, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QTRY_VERIFY(!colors.prefersDark());
        QCOMPARE(changed.count(), 2);
        stopServing(served);
    }

    // A portal without ReadOne is asked with Read, whose answer is wrapped twice.
    void olderPortalIsReadWithRead()
    {
        OldPortal portal;
        portal.scheme = 1;
        QDBusConnection served = servePortal(&portal);
        // OldPortal exports no ReadOne, so that call fails and the client has to fall back to Read
        // to reach the doubly wrapped 1.
        ColorScheme colors(connect(QStringLiteral("client")));
        QTRY_VERIFY(colors.hasAnswered());
        QVERIFY(colors.prefersDark());
        stopServing(served);
    }

    // No portal on the bus, or no bus at all: no preference, quietly.
    void noPortalNoBus()
    {
        {
            // Earlier tests stopped serving, so nobody owns the portal name. The call gets an
            // error reply, and the client still ends up answered.
            ColorScheme colors(connect(QStringLiteral("client")));
            QTRY_VERIFY(colors.hasAnswered());
            QVERIFY(!colors.prefersDark());
        }
        {
            // A connection looked up by a name that was never opened is not connected.
            const QDBusConnection none(QStringLiteral("not-a-connection"));
            QVERIFY(!none.isConnected());
            ColorScheme colors(none);
            // Checked without QTRY: with no connection the client counts as answered at once.
            QVERIFY(colors.hasAnswered());
            QVERIFY(!colors.prefersDark());
        }
    }

    // schemeFromAnswer unwraps any depth of variant down to a number. Text or an empty QVariant
    // yields -1.
    void schemeFromAnswer_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("scheme");
        QTest::newRow("number") << QVariant::fromValue(1u) << 1;
        QTest::newRow("in a variant") << QVariant::fromValue(wrapped(QVariant::fromValue(2u))) << 2;
        QTest::newRow("in two variants") << QVariant::fromValue(wrapped(QVariant::fromValue(wrapped(QVariant::fromValue(1u))))) << 1;
        QTest::newRow("text") << QVariant::fromValue(QStringLiteral("dark")) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
    }
    void schemeFromAnswer()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, scheme);
        QCOMPARE(ColorScheme::schemeFromAnswer(answer), scheme);
    }

    // The theme setting decides; "system" (also a missing or unknown setting) follows
    // the desktop.
    void themeSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system, desktop light") << "system" << false << "system" << false;
        QTest::newRow("system, desktop dark") << "system" << true << "system" << true;
        QTest::newRow("light, desktop dark") << "light" << true << "light" << false;
        QTest::newRow("dark, desktop light") << "dark" << false << "dark" << true;
        // "sepia" is reported as "system" and then follows the dark desktop, so the result is
        // dark.
        QTest::newRow("unknown value") << "sepia" << true << "system" << true;
    }
    void themeSetting()
    {
        QFETCH(QString, setting);
        QFETCH(bool, desktopDark);
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        ModernPortal portal;
        // An undesired dark maps to 0 (no preference), which counts as not dark, as in the "no
        // preference" row.
        portal.scheme = desktopDark ? 1 : 0;
        QDBusConnection served = servePortal(&portal);
        ColorScheme colors(connect(QStringLiteral("client")));
        QTRY_VERIFY(colors.hasAnswered());
        ThemePrefs prefs;
        prefs.value = setting;
        // The app reads the theme property from prefs and the desktop preference from colors.
        QuillmereApp app(&prefs, &colors);
        QCOMPARE(app.theme(), theme);
        QCOMPARE(app.desktopPrefersDark(), desktopDark);
        QCOMPARE(app.darkTheme(), dark);
        stopServing(served);
    }

    // A change of the setting or of the desktop reaches the window at once.
    void themeChangesAreAnnounced()
    {
        ModernPortal portal;
        QDBusConnection served = servePortal(&portal);
        ColorScheme colors(connect(QStringLiteral("client")));
        QTRY_VERIFY(colors.hasAnswered());
        ThemePrefs prefs;
        QuillmereApp app(&prefs, &colors);
        QSignalSpy changed(&app, &QuillmereApp::themeChanged);
        QVERIFY(!app.darkTheme());
        prefs.set(QStringLiteral("dark"));
        // Counted without QTRY: a settings change reaches themeChanged synchronously.
        QCOMPARE(changed.count(), 1);
        QVERIFY(app.darkTheme());
        // Back on "system", the result follows the desktop, still 0, so not dark. This is the
        // second emission.
        prefs.set(QStringLiteral("system"));
        QVERIFY(!app.darkTheme());
        // The desktop change arrives over the bus, so it needs QTRY. It is the third emission.
        announce(served, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QTRY_VERIFY(app.darkTheme());
        QCOMPARE(changed.count(), 3);
        stopServing(served);
    }

    // Preferences without the setting read as "system".
    void missingSettingReadsAsSystem()
    {
        PlainPrefs prefs;
        // No ColorScheme is given, and darkTheme still answers false.
        QuillmereApp app(&prefs, nullptr);
        QCOMPARE(app.theme(), QStringLiteral("system"));
        QVERIFY(!app.darkTheme());
        // With neither preferences nor a colour scheme, the theme still reads "system".
        QuillmereApp none(nullptr, nullptr);
        QCOMPARE(none.theme(), QStringLiteral("system"));
    }
};

// QTEST_GUILESS_MAIN runs on a QCoreApplication; nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestColorScheme)
#include "test_color_scheme.moc"
