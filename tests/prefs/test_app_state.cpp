// Reader preferences: defaults, the two save paths, colours as ARGB integers, the
// wrong-type stop, and persistence through the real JSON file store.
#include "prefs/app_state.h"
#include "await.h"
#include "fakes.h"
#include "prefs/json_preference_store.h"

#include <QSignalSpy>
#include <QtTest>

using qm::AppState;

// Each test builds its own qmtest::FakeServices before any AppState, so the state reads and writes
// the fake preference store that the test inspects. waitLoaded blocks on whenLoaded, so assertions
// run only after loading has finished or stopped.
class TestAppState : public QObject {
    Q_OBJECT

    static void waitLoaded(AppState &s) { qmtest::wait(s.whenLoaded()); }

private slots:
    void firstStartHasDefaultsAndWritesNothing()
    {
        qmtest::FakeServices services;
        AppState state(nullptr);
        // The spy is attached before the wait so it counts the one notification from loading;
        // attached afterwards it would count none.
        QSignalSpy changed(&state, &AppState::changed);
        waitLoaded(state);
        QCOMPARE(changed.count(), 1); // the load notifies once
        QCOMPARE(state.abstractFontSize(), 16.0);
        QCOMPARE(state.abstractSpacing(), 1.5);
        QCOMPARE(state.lowerBound(), 1);
        QCOMPARE(state.upperBound(), 33012);
        QCOMPARE(state.isBionic(), false);
        QCOMPARE(state.bigFont(), false);
        QCOMPARE(state.hideMeta(), false);
        QCOMPARE(state.isDatePriority(), true);
        // Colours come back as unsigned 32-bit ARGB values with alpha in the top byte, and both
        // defaults are fully opaque.
        QCOMPARE(state.textColorArgb(), 0xFF414141u);
        QCOMPARE(state.backgroundColorArgb(), 0xFFFFFFFFu);
        QCOMPARE(state.fontFamily(), QStringLiteral("Roboto"));
        QCOMPARE(services.preferences.writes, 0);
    }

    // The spy is created after loading, so only setter calls are counted. Setting bigFont to true
    // twice gives two signals, so setters notify even when the value does not change.
    void settersStoreTypedValuesAndNotifyEveryCall()
    {
        qmtest::FakeServices services;
        AppState state(nullptr);
        waitLoaded(state);
        QSignalSpy changed(&state, &AppState::changed);
        state.setBigFont(true);
        state.setBigFont(true);
        QCOMPARE(changed.count(), 2);
        state.setAbstractSpacing(1.7);
        state.setLowerBound(500);
        // Nothing ties the two bounds together: both the store and the getter return 3 even though
        // lowerBound is 500.
        state.setUpperBound(3); // below lowerBound: stored unchanged
        state.setFontFamily(QStringLiteral("Comic Neue"));
        state.setBackgroundColor(0xEDFAF7F7);
        const auto &v = services.preferences.values;
        // The fake store keeps QVariants, so checking the metaType shows each setter writes its
        // own type: Bool for a switch and Double for spacing.
        QCOMPARE(v.value("bigFont").metaType().id(), QMetaType::Bool);
        QCOMPARE(v.value("abstractSpacing").metaType().id(), QMetaType::Double);
        QCOMPARE(v.value("abstractSpacing").toDouble(), 1.7);
        QCOMPARE(v.value("lowerBound").toLongLong(), 500);
        QCOMPARE(v.value("upperBound").toLongLong(), 3);
        QCOMPARE(state.upperBound(), 3);
        QCOMPARE(v.value("fontFamily").toString(), QStringLiteral("Comic Neue"));
        // 0xEDFAF7F7 is above the signed 32-bit maximum, so matching it as a qint64 shows the
        // colour is stored as its unsigned value, not as a negative int.
        QCOMPARE(v.value("backgroundColor").toLongLong(), qint64(0xEDFAF7F7));
    }

    // The global preferences pointer is swapped to a real JsonPreferenceStore on a file under the
    // fake directory. It is pointed back at the fake store at the end, before reopened is
    // destroyed.
    void redTextColourRoundTripsThroughTheFile()
    {
        qmtest::FakeServices services;
        const QString file = services.dir.filePath("config/preferences.json");
        {
            qm::JsonPreferenceStore store(file);
            qm::services().preferences = &store;
            AppState state(nullptr);
            waitLoaded(state);
            state.setTextColor(0xFFFF0000);
            // flush writes the pending values to the file, and the inner block then destroys the
            // store and the state before the file is read back.
            store.flush();
            // 0xFFFF0000 is 4294901760 in decimal. The store returns it as a positive 64-bit
            // integer, and the raw JSON must contain the same digits.
            QCOMPARE(store.getInt("textColor"), std::optional<qint64>(4294901760LL));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("4294901760"));
        qm::JsonPreferenceStore reopened(file);
        qm::services().preferences = &reopened;
        AppState again(nullptr);
        waitLoaded(again);
        QCOMPARE(again.textColor(), QColor(Qt::red));
        qm::services().preferences = &services.preferences;
    }

    // Keys are read in order. lowerBound holds a string, so loading logs a warning naming that key
    // and stops there. Font size 20 and spacing 2 were read before it and stay applied. upperBound
    // 40000 and hideMeta true are never read. changed is not emitted and isLoaded stays false, yet
    // whenLoaded still completes.
    void wrongTypedValueStopsTheLoadAtItsKey()
    {
        qmtest::FakeServices services;
        services.preferences.values.insert("abstractFontSize", 20.0);
        services.preferences.values.insert("abstractSpacing", 2.0);
        services.preferences.values.insert("lowerBound", QStringLiteral("five")); // wrong type
        services.preferences.values.insert("upperBound", QVariant::fromValue<qint64>(40000));
        services.preferences.values.insert("hideMeta", true);
        // The expected warning must be registered before the constructor runs, because loading
        // starts there. A missing or unexpected warning fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not load preferences:.*lowerBound.*"));
        AppState state(nullptr);
        QSignalSpy changed(&state, &AppState::changed);
        waitLoaded(state);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(state.abstractFontSize(), 20.0); // read before the bad key
        QCOMPARE(state.abstractSpacing(), 2.0);
        QCOMPARE(state.lowerBound(), 1);          // defaults from the bad key on
        QCOMPARE(state.upperBound(), 33012);
        QCOMPARE(state.hideMeta(), false);
        QVERIFY(!state.isLoaded());
    }

    // themes() lists exactly three names in this order. Loading defaults writes neither key into
    // the store.
    void themeAndAutoRefreshHaveDefaults()
    {
        qmtest::FakeServices services;
        AppState state(nullptr);
        waitLoaded(state);
        QCOMPARE(state.theme(), QStringLiteral("system"));
        QCOMPARE(state.autoRefresh(), false);
        QCOMPARE(AppState::themes(), (QStringList{"system", "light", "dark"}));
        QVERIFY(!services.preferences.values.contains("theme"));
        QVERIFY(!services.preferences.values.contains("autoRefresh"));
    }

    void themeIsStoredAndAnnounced()
    {
        qmtest::FakeServices services;
        AppState state(nullptr);
        waitLoaded(state);
        QSignalSpy themeChanged(&state, &AppState::themeChanged);
        QSignalSpy changed(&state, &AppState::changed);
        // Each accepted name updates the getter, is stored as a QString, and fires both
        // themeChanged and changed once, giving three of each.
        for (const QString &theme : {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("system")}) {
            state.setTheme(theme);
            QCOMPARE(state.theme(), theme);
            QCOMPARE(services.preferences.values.value("theme").metaType().id(), QMetaType::QString);
            QCOMPARE(services.preferences.values.value("theme").toString(), theme);
        }
        QCOMPARE(themeChanged.count(), 3);
        QCOMPARE(changed.count(), 3);
        // The property as QML sees it.
        QVERIFY(state.setProperty("theme", QStringLiteral("dark")));
        QCOMPARE(state.property("theme").toString(), QStringLiteral("dark"));
    }

    void unknownThemeIsRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("capitalised") << QStringLiteral("Dark");
        QTest::newRow("other") << QStringLiteral("solarized");
    }
    // The state starts from light. A null string, a wrong-case name or an unlisted name logs the
    // refusal and leaves the getter, the stored value and themeChanged untouched, so the name
    // check is case-sensitive.
    void unknownThemeIsRefused()
    {
        QFETCH(QString, value);
        qmtest::FakeServices services;
        AppState state(nullptr);
        waitLoaded(state);
        state.setTheme(QStringLiteral("light"));
        QSignalSpy themeChanged(&state, &AppState::themeChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing the unknown theme"));
        state.setTheme(value);
        QCOMPARE(state.theme(), QStringLiteral("light"));
        QCOMPARE(services.preferences.values.value("theme").toString(), QStringLiteral("light"));
        QCOMPARE(themeChanged.count(), 0);
    }

    // In each row, an invalid QVariant leaves that key out of the store, and an empty warning
    // means no warning is expected.
    void storedThemeAndAutoRefreshAreLoaded_data()
    {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QVariant>("autoRefresh");
        QTest::addColumn<QString>("expectedTheme");
        QTest::addColumn<bool>("expectedAuto");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::newRow("dark, on") << QVariant("dark") << QVariant(true) << "dark" << true << "";
        QTest::newRow("light, off") << QVariant("light") << QVariant(false) << "light" << false << "";
        QTest::newRow("unknown theme") << QVariant("neon") << QVariant(true) << "system" << true << "unknown theme";
        // A number stored for theme, or a string stored for autoRefresh, is unreadable. The key
        // keeps its default and the warning names the key.
        QTest::newRow("theme not text") << QVariant(qint64(2)) << QVariant() << "system" << false << "unreadable preference theme";
        QTest::newRow("switch not boolean") << QVariant() << QVariant("yes") << "system" << false
                                            << "unreadable preference autoRefresh";
    }
    void storedThemeAndAutoRefreshAreLoaded()
    {
        QFETCH(QVariant, theme);
        QFETCH(QVariant, autoRefresh);
        QFETCH(QString, expectedTheme);
        QFETCH(bool, expectedAuto);
        QFETCH(QString, warning);
        qmtest::FakeServices services;
        services.preferences.values.insert("bigFont", true);
        if (theme.isValid())
            services.preferences.values.insert("theme", theme);
        if (autoRefresh.isValid())
            services.preferences.values.insert("autoRefresh", autoRefresh);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        AppState state(nullptr);
        QSignalSpy themeChanged(&state, &AppState::themeChanged);
        QSignalSpy autoChanged(&state, &AppState::autoRefreshChanged);
        waitLoaded(state);
        QCOMPARE(state.theme(), expectedTheme);
        QCOMPARE(state.autoRefresh(), expectedAuto);
        // In these rows, a loaded theme other than system gives one themeChanged, and only a
        // loaded true gives autoRefreshChanged. The neon row shows that a refused theme still lets
        // autoRefresh load.
        QCOMPARE(themeChanged.count(), expectedTheme == "system" ? 0 : 1);
        QCOMPARE(autoChanged.count(), expectedAuto ? 1 : 0);
        // A bad value of these keys never stops the reading preferences.
        QVERIFY(state.isLoaded());
        // bigFont is seeded true in every row. It reads back true, so a bad theme or switch value
        // did not stop the rest of the load, unlike the wrong-typed lowerBound.
        QCOMPARE(state.bigFont(), true);
    }

    void autoRefreshIsStoredAndAnnounced()
    {
        qmtest::FakeServices services;
        AppState state(nullptr);
        waitLoaded(state);
        QSignalSpy autoChanged(&state, &AppState::autoRefreshChanged);
        state.setAutoRefresh(true);
        QCOMPARE(state.autoRefresh(), true);
        QCOMPARE(services.preferences.values.value("autoRefresh").metaType().id(), QMetaType::Bool);
        QCOMPARE(services.preferences.values.value("autoRefresh").toBool(), true);
        state.setAutoRefresh(false);
        QCOMPARE(services.preferences.values.value("autoRefresh").toBool(), false);
        QCOMPARE(autoChanged.count(), 2);
    }

    void themeSurvivesARestartThroughTheFile()
    {
        qmtest::FakeServices services;
        const QString file = services.dir.filePath("config/preferences.json");
        {
            qm::JsonPreferenceStore store(file);
            qm::services().preferences = &store;
            AppState state(nullptr);
            waitLoaded(state);
            state.setTheme(QStringLiteral("dark"));
            state.setAutoRefresh(true);
            store.flush();
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray json = f.readAll();
        // Either spacing after the colon is accepted, so the check does not depend on how the JSON
        // writer formats its output. The raw file text is printed if it fails.
        QVERIFY2(json.contains(R"("theme": "dark")") || json.contains(R"("theme":"dark")"), json.constData());
        qm::JsonPreferenceStore reopened(file);
        qm::services().preferences = &reopened;
        AppState again(nullptr);
        waitLoaded(again);
        QCOMPARE(again.theme(), QStringLiteral("dark"));
        QCOMPARE(again.autoRefresh(), true);
        qm::services().preferences = &services.preferences;
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "test_app_state.moc"
