// The JSON file store: types survive a round trip, writes are atomic, and an
// unreadable file is kept aside rather than lost.
#include "await.h"
#include "prefs/json_preference_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestPreferenceStore : public QObject {
    Q_OBJECT
private slots:
    void typesSurviveARoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("sub/prefs.json");
        {
            qm::JsonPreferenceStore store(file);
            qmtest::wait(store.ready());
            qmtest::wait(store.setValue("d", 16.0));
            qmtest::wait(store.setValue("i", QVariant::fromValue<qint64>(4294967295LL)));
            qmtest::wait(store.setValue("b", false));
            qmtest::wait(store.setValue("s", QStringLiteral("Élasticité")));
            qmtest::wait(store.setValue("l", QStringList{"JPE Just Accepted", "JA&E in Press"}));
            qmtest::wait(store.setValue("ignored", QVariant::fromValue(QPoint(1, 2))));
        }
        qm::JsonPreferenceStore store(file);
        qmtest::wait(store.ready());
        QCOMPARE(store.getDouble("d"), std::optional<double>(16.0));
        QCOMPARE(store.getInt("i"), std::optional<qint64>(4294967295LL));
        QCOMPARE(store.getBool("b"), std::optional<bool>(false));
        QCOMPARE(store.getString("s"), std::optional<QString>(QStringLiteral("Élasticité")));
        QCOMPARE(store.getStringList("l")->size(), 2);
        QVERIFY(!store.value("ignored").isValid());
        QVERIFY(!store.getBool("absent").has_value());
        QVERIFY_THROWS_EXCEPTION(qm::PreferenceTypeError, store.getInt("d"));
        QVERIFY_THROWS_EXCEPTION(qm::PreferenceTypeError, store.getString("b"));
    }

    void readAfterWriteSeesTheNewValueBeforeItIsPersisted()
    {
        QTemporaryDir dir;
        qm::JsonPreferenceStore store(dir.filePath("prefs.json"));
        qmtest::wait(store.ready());
        auto pending = store.setValue("k", true); // not awaited
        QCOMPARE(store.getBool("k"), std::optional<bool>(true));
        qmtest::wait(std::move(pending));
    }

    void unreadableFileIsKeptAside()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"textColor\": 42, trunc");
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not valid JSON"));
        qm::JsonPreferenceStore store(file);
        qmtest::wait(store.ready());
        QVERIFY(!store.value("textColor").isValid());
        QFile aside(file + ".unreadable");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{\"textColor\": 42, trunc"));
    }

    void noTemporaryFilesAreLeftBehind()
    {
        QTemporaryDir dir;
        {
            qm::JsonPreferenceStore store(dir.filePath("prefs.json"));
            qmtest::wait(store.ready());
            std::vector<QCoro::Task<>> writes;
            for (int i = 0; i < 50; ++i)
                writes.push_back(store.setValue("n", QVariant::fromValue<qint64>(i)));
            for (auto &w : writes)
                qmtest::wait(std::move(w));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"prefs.json"});
        qm::JsonPreferenceStore store(dir.filePath("prefs.json"));
        qmtest::wait(store.ready());
        QCOMPARE(store.getInt("n"), std::optional<qint64>(49));
    }
};

QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "test_preference_store.moc"
