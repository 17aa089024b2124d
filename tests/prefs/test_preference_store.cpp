// The JSON file store: types survive a round trip, writes are atomic, and an
// unreadable file is kept aside rather than lost.
#include "await.h"
#include "prefs/json_preference_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

// Each slot uses a fresh temporary directory, waits on ready() before its first read or write, and
// then opens the file with a second store to see what really reached the disk.
class TestPreferenceStore : public QObject {
    Q_OBJECT
private slots:
    void typesSurviveARoundTrip()
    {
        QTemporaryDir dir;
        // The sub directory does not exist in the new temporary directory, so this round trip also
        // needs the store to create it when it writes.
        const QString file = dir.filePath("sub/prefs.json");
        {
            qm::JsonPreferenceStore store(file);
            qmtest::wait(store.ready());
            qmtest::wait(store.setValue("d", 16.0));
            // 4294967295 is one more than the largest 32-bit signed value allows, so this checks
            // that integers are kept at 64 bits.
            qmtest::wait(store.setValue("i", QVariant::fromValue<qint64>(4294967295LL)));
            qmtest::wait(store.setValue("b", false));
            qmtest::wait(store.setValue("s", QStringLiteral("Élasticité")));
            qmtest::wait(store.setValue("l", QStringList{"JPE Just Accepted", "JA&E in Press"}));
            qmtest::wait(store.setValue("ignored", QVariant::fromValue(QPoint(1, 2))));
        }
        // The first store is gone once its scope closes, so every value below comes from the file,
        // not from memory.
        qm::JsonPreferenceStore store(file);
        qmtest::wait(store.ready());
        QCOMPARE(store.getDouble("d"), std::optional<double>(16.0));
        QCOMPARE(store.getInt("i"), std::optional<qint64>(4294967295LL));
        QCOMPARE(store.getBool("b"), std::optional<bool>(false));
        QCOMPARE(store.getString("s"), std::optional<QString>(QStringLiteral("Élasticité")));
        QCOMPARE(store.getStringList("l")->size(), 2);
        QVERIFY(!store.value("ignored").isValid());
        QVERIFY(!store.getBool("absent").has_value());
        // A stored double asked for as an integer, or a bool asked for as a string, throws instead
        // of being converted.
        QVERIFY_THROWS_EXCEPTION(qm::PreferenceTypeError, store.getInt("d"));
        QVERIFY_THROWS_EXCEPTION(qm::PreferenceTypeError, store.getString("b"));
    }

    void readAfterWriteSeesTheNewValueBeforeItIsPersisted()
    {
        QTemporaryDir dir;
        qm::JsonPreferenceStore store(dir.filePath("prefs.json"));
        qmtest::wait(store.ready());
        // The task is kept but not awaited, so the read on the next line must be answered from
        // memory before the write is finished.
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
        // The text is cut off mid-object. The expected warning is registered before the store is
        // built, so it is matched whenever the load emits it.
        f.write("{\"textColor\": 42, trunc");
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not valid JSON"));
        qm::JsonPreferenceStore store(file);
        qmtest::wait(store.ready());
        QVERIFY(!store.value("textColor").isValid());
        // The unparsable bytes are kept under the name with .unreadable added, unchanged, instead
        // of being dropped.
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

    void aBurstOfChangesIsWrittenOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.json");
        qm::JsonPreferenceStore store(file);
        qmtest::wait(store.ready());
        // As a journal selection save: the list, then one key per journal, not awaited.
        std::vector<QCoro::Task<>> writes;
        QStringList names;
        // The list plus 135 single keys makes 136 setValue calls, and writeCount() must still be
        // 1: the whole burst is saved in one file write.
        for (int i = 0; i < 135; ++i)
            names << QStringLiteral("Journal %1").arg(i);
        writes.push_back(store.setValue("journals", names));
        for (const QString &name : names)
            writes.push_back(store.setValue(name, true));
        for (auto &w : writes)
            qmtest::wait(std::move(w));
        QCOMPARE(store.writeCount(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"prefs.json"});
        qm::JsonPreferenceStore reread(file);
        qmtest::wait(reread.ready());
        QCOMPARE(reread.getStringList("journals")->size(), 135);
        QCOMPARE(reread.getBool("Journal 134"), std::optional<bool>(true));
    }

    void sliderStepsAreWrittenOncePerBurst()
    {
        QTemporaryDir dir;
        qm::JsonPreferenceStore store(dir.filePath("prefs.json"));
        qmtest::wait(store.ready());
        // Twenty steps, each in its own event-loop turn, 20 ms apart.
        std::vector<QCoro::Task<>> steps;
        steps.push_back(store.setValue("fontSize", 10.0));
        for (int i = 1; i < 20; ++i) {
            // qWait runs the event loop, so each step falls in its own turn, about 380 ms in all.
            // Allowing one or two writes leaves room for the burst to be split once.
            QTest::qWait(20);
            steps.push_back(store.setValue("fontSize", 10.0 + i));
        }
        for (auto &s : steps)
            qmtest::wait(std::move(s));
        QVERIFY2(store.writeCount() >= 1 && store.writeCount() <= 2, qPrintable(QString::number(store.writeCount())));
        // A later change is a new burst.
        qmtest::wait(store.setValue("fontSize", 42.0));
        const int afterBursts = store.writeCount();
        // The change after the burst adds exactly one write on top of the one or two before it.
        QVERIFY(afterBursts >= 2 && afterBursts <= 3);
        qm::JsonPreferenceStore reread(dir.filePath("prefs.json"));
        qmtest::wait(reread.ready());
        QCOMPARE(reread.getDouble("fontSize"), std::optional<double>(42.0));
    }

    void aPendingChangeReachesTheFileWhenTheStoreCloses()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.json");
        {
            qm::JsonPreferenceStore store(file);
            qmtest::wait(store.ready());
            // The task is dropped together with the store. The reread below passes only if closing
            // the store writes the pending change.
            auto pending = store.setValue("textColor", QStringLiteral("#112233")); // not awaited
            Q_UNUSED(pending);
        }
        qm::JsonPreferenceStore reread(file);
        qmtest::wait(reread.ready());
        QCOMPARE(reread.getString("textColor"), std::optional<QString>(QStringLiteral("#112233")));
    }

    void keysTheProgramDoesNotReadSurviveASave()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.json");
        // These values have no QVariant form: null, nested objects, mixed arrays and
        // 18446744073709551615, which is above the qint64 range. They must come back unchanged
        // after the store saves.
        const QByteArray foreign = R"({"aNull": null, "anObject": {"a": [1, {"b": null}], "c": "d"},
            "mixed": [1, "two", null, true], "numbers": [1, 2.5], "huge": 18446744073709551615,
            "gone": {"x": 1}, "replaced": [null], "known": "old"})";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(foreign);
        f.close();
        {
            qm::JsonPreferenceStore store(file);
            qmtest::wait(store.ready());
            // An array of mixed types is not offered as a list made of only its strings.
            QVERIFY(!store.value("mixed").isValid()); // not read as a partial list
            qmtest::wait(store.setValue("known", QStringLiteral("new")));
            qmtest::wait(store.setValue("replaced", true));
            qmtest::wait(store.remove("gone"));
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto saved = nlohmann::json::parse(f.readAll().toStdString());
        const auto before = nlohmann::json::parse(foreign.toStdString());
        // Each untouched key is compared as a parsed JSON value, so changes in spacing or key
        // order do not matter.
        for (const char *key : {"aNull", "anObject", "mixed", "numbers", "huge"}) {
            QVERIFY2(saved.contains(key), key);
            QVERIFY2(saved[key] == before[key], key);
        }
        QCOMPARE(saved["known"], nlohmann::json("new"));
        QCOMPARE(saved["replaced"], nlohmann::json(true));
        QVERIFY(!saved.contains("gone"));
    }

    // Two writers on one file (a second program, a sqlite-like tool, an older copy):
    // each write changes only the keys its store changed, so neither puts the other's
    // keys back to what it read at its start.
    void aWriteKeepsKeysAnotherWriterChanged()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.json");
        // Stores a and b hold the same file, and each flush puts one writer's changes on disk
        // before the other writer reads or writes.
        qm::JsonPreferenceStore a(file);
        qmtest::wait(a.ready());
        qmtest::wait(a.setValue("removedByB", true));
        a.flush();
        qm::JsonPreferenceStore b(file);
        qmtest::wait(b.ready());
        qmtest::wait(b.setValue("whiteJournals", QStringList{"AER", "JPE"}));
        qmtest::wait(b.remove("removedByB"));
        b.flush();
        // Store a still holds removedByB from its own load. Its write of bigFont must change only
        // that key, leaving b's list in place and b's removal in effect.
        qmtest::wait(a.setValue("bigFont", true));
        a.flush();
        qm::JsonPreferenceStore reread(file);
        qmtest::wait(reread.ready());
        QCOMPARE(reread.getStringList("whiteJournals"), std::optional<QStringList>(QStringList{"AER", "JPE"}));
        QCOMPARE(reread.getBool("bigFont"), std::optional<bool>(true));
        QVERIFY(!reread.value("removedByB").isValid());
    }
};

// The store needs an event loop but no GUI, so the tests run under a core application.
QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "test_preference_store.moc"
