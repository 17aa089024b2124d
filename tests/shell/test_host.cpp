// Starts the program (the test host: the real library and host code) offscreen in fresh XDG folders.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>

namespace {
QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_LOGGING_RULES", "quillmere.window.debug=true");
    for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                            "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL"})
        env.insert(var, "http://127.0.0.1:9");
    return env;
}

// Waits until the process has written `text` to its standard error; answers all it wrote.
bool waitForError(QProcess &proc, const QString &text, QString &err, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!err.contains(text) && clock.elapsed() < ms && proc.state() == QProcess::Running) {
        proc.waitForReadyRead(200);
        err += QString::fromUtf8(proc.readAllStandardError());
    }
    return err.contains(text);
}
} // namespace

class TestHost : public QObject {
    Q_OBJECT
private slots:
    void opensHomeRouteAndEndsWhenWindowCloses()
    {
        QTemporaryDir home;
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("QT_LOGGING_RULES", "quillmere.navigation.debug=true;quillmere.window.debug=true");
        env.insert("QUILLMERE_CLOSE_WINDOW_AFTER_MS", "1500");
        // Nothing may leave the machine: point every outside address at a closed local port.
        for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                                "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL"})
            env.insert(var, "http://127.0.0.1:9");
        proc.setProcessEnvironment(env);
        proc.start(qEnvironmentVariable("QUILLMERE_TEST_HOST"), {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        QVERIFY(proc.waitForFinished(30000));
        const QString err = QString::fromUtf8(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QVERIFY2(err.contains("Window shown: Quillmere"), qPrintable(err));
        QVERIFY2(err.contains("Route: /"), qPrintable(err));
        QCOMPARE(proc.exitCode(), 0);
        // The first start writes no preferences.
        QVERIFY(!QFile::exists(home.filePath("config/quillmere/preferences.json")));
    }

    // The program's end leaves every change in papers_database.db itself, so a copy of
    // that one file is a backup; ending by SIGTERM is an orderly end too.
    void theEndCheckpointsTheDatabaseLog_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("window closed") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void theEndCheckpointsTheDatabaseLog()
    {
        QFETCH(bool, bySignal);
        QTemporaryDir home;
        const QString dir = home.filePath("data/quillmere");
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + "/papers_database.db";
        {
            // A file in WAL mode without the side table of folded keys: opening it
            // writes that table (into the log first).
            SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("CREATE TABLE papers(id TEXT PRIMARY KEY, journal TEXT, title TEXT, author TEXT, date TEXT, "
                    "abstract TEXT, isRead INTEGER, link TEXT, tier TEXT, fdate TEXT)");
            db.exec("INSERT INTO papers(id, journal, title, isRead, tier) VALUES('1', 'J', 'Kept', 0, 'T5')");
            db.exec("PRAGMA user_version = 1");
        }
        QProcess proc;
        QProcessEnvironment env = programEnvironment(home);
        if (!bySignal)
            env.insert("QUILLMERE_CLOSE_WINDOW_AFTER_MS", "2000");
        proc.setProcessEnvironment(env);
        proc.start(qEnvironmentVariable("QUILLMERE_TEST_HOST"), {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        QString err;
        QVERIFY2(waitForError(proc, "Window shown: Quillmere", err), qPrintable(err));
        if (bySignal) {
            QTest::qWait(1500); // the home menu reads its count meanwhile
            proc.terminate();
        }
        QVERIFY(proc.waitForFinished(30000));
        err += QString::fromUtf8(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        const QFileInfo wal(file + "-wal");
        QVERIFY2(!wal.exists() || wal.size() == 0, qPrintable(QString::number(wal.size())));
        // The table made at the start is in the file itself.
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
        QVERIFY(db.tableExists("paper_keys"));
        QCOMPARE(db.execAndGet("SELECT title_key FROM paper_keys").getString(), std::string("kept"));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "test_host.moc"
