// Starts the program (the test host: the real library and host code) offscreen in fresh XDG folders.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestHost)
#include "test_host.moc"
