// `cmake --install` into a fresh prefix gives a program that starts: the program, its
// library (found through the RPATH, not the build tree) and the reading fonts under
// share/quillmere/fonts (found beside the program, not through the source tree).
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void theInstalledProgramStarts()
    {
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY2(!cmake.isEmpty(), "cmake is not on the PATH");
        // QUILLMERE_BIN is <build>/host/quillmere.
        const QString buildDir = QFileInfo(qEnvironmentVariable("QUILLMERE_BIN")).dir().absolutePath() + "/..";
        const QString sourceDir = qEnvironmentVariable("QM_TEST_DATA") + "/../..";
        const bool haveWebFonts = QDir(sourceDir + "/third_party/fonts/node_modules").exists();

        QTemporaryDir tmp;
        const QString prefix = tmp.filePath("prefix");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(cmake, {"--install", buildDir, "--prefix", prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        const QString program = prefix + "/bin/quillmere";
        QVERIFY(QFileInfo(program).isExecutable());
        QVERIFY(QFileInfo::exists(prefix + "/lib/libApp.so"));
        int fontFiles = 0;
        for (QDirIterator it(prefix + "/share/quillmere/fonts", {"*.woff2", "*.woff"}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++fontFiles;
        if (haveWebFonts)
            QVERIFY(fontFiles > 0);

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", tmp.filePath("data"));
        env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        env.insert("QT_LOGGING_RULES", "quillmere.window.debug=true;quillmere.fonts.debug=true");
        env.remove("LD_LIBRARY_PATH");
        env.remove("QML_IMPORT_PATH");
        env.remove("QML2_IMPORT_PATH");
        env.remove("QUILLMERE_FONT_DIR");
        for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                                "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL"})
            env.insert(var, "http://127.0.0.1:9");
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(tmp.path());
        proc.start(program, {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        QString err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains("Window shown: Quillmere") && clock.elapsed() < 30000 &&
               proc.state() == QProcess::Running) {
            proc.waitForReadyRead(200);
            err += QString::fromUtf8(proc.readAllStandardError());
        }
        QVERIFY2(err.contains("Window shown: Quillmere"), qPrintable(err));
        // The fonts come from the prefix only.
        const QString fontsDir = QDir::cleanPath(prefix + "/share/quillmere/fonts");
        const QRegularExpression loaded(QStringLiteral("Indexed (\\d+) font faces from (\\S*) in"));
        const auto m = loaded.match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        if (haveWebFonts) {
            QCOMPARE(m.captured(2), fontsDir);
            QVERIFY(m.captured(1).toInt() > 0);
        }
        proc.terminate(); // SIGTERM: an orderly end
        QVERIFY(proc.waitForFinished(20000));
        err += QString::fromUtf8(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QVERIFY2(proc.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains("is not installed") && !err.contains("module \""), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
