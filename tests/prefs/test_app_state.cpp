// Reader preferences: defaults, the two save paths, colours as ARGB integers, the
// wrong-type stop, and persistence through the real JSON file store.
#include "prefs/app_state.h"
#include "await.h"
#include "fakes.h"
#include "prefs/json_preference_store.h"

#include <QSignalSpy>
#include <QtTest>

using qm::AppState;

class TestAppState : public QObject {
    Q_OBJECT

    static void waitLoaded(AppState &s) { qmtest::wait(s.whenLoaded()); }

private slots:
    void firstStartHasDefaultsAndWritesNothing()
    {
        qmtest::FakeServices services;
        AppState state(nullptr);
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
        QCOMPARE(state.textColorArgb(), 0xFF414141u);
        QCOMPARE(state.backgroundColorArgb(), 0xFFFFFFFFu);
        QCOMPARE(state.fontFamily(), QStringLiteral("Roboto"));
        QCOMPARE(services.preferences.writes, 0);
    }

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
        state.setUpperBound(3); // below lowerBound: stored unchanged
        state.setFontFamily(QStringLiteral("Comic Neue"));
        state.setBackgroundColor(0xEDFAF7F7);
        const auto &v = services.preferences.values;
        QCOMPARE(v.value("bigFont").metaType().id(), QMetaType::Bool);
        QCOMPARE(v.value("abstractSpacing").metaType().id(), QMetaType::Double);
        QCOMPARE(v.value("abstractSpacing").toDouble(), 1.7);
        QCOMPARE(v.value("lowerBound").toLongLong(), 500);
        QCOMPARE(v.value("upperBound").toLongLong(), 3);
        QCOMPARE(state.upperBound(), 3);
        QCOMPARE(v.value("fontFamily").toString(), QStringLiteral("Comic Neue"));
        QCOMPARE(v.value("backgroundColor").toLongLong(), qint64(0xEDFAF7F7));
    }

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
            store.flush();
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

    void wrongTypedValueStopsTheLoadAtItsKey()
    {
        qmtest::FakeServices services;
        services.preferences.values.insert("abstractFontSize", 20.0);
        services.preferences.values.insert("abstractSpacing", 2.0);
        services.preferences.values.insert("lowerBound", QStringLiteral("five")); // wrong type
        services.preferences.values.insert("upperBound", QVariant::fromValue<qint64>(40000));
        services.preferences.values.insert("hideMeta", true);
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
};

QTEST_GUILESS_MAIN(TestAppState)
#include "test_app_state.moc"
