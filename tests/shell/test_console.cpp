// Console lines: control characters of outside text are shown escaped, and the lines
// the program prints are read from a real run of the program (its own standard
// error), not through a message handler of the test.
#include "base/console.h"
#include "test_http_server.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    // The rows show that only control characters are rewritten: accented letters, typographic
    // quotes and a lone backslash pass through unchanged, so a backslash is not doubled.
    void escaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Élasticité “q” \\ back") << QStringLiteral("Élasticité “q” \\ back");
        QTest::newRow("title escape") << QStringLiteral("\x1b]0;owned\x07Title") << QStringLiteral("\\x1b]0;owned\\x07Title");
        QTest::newRow("colour") << QStringLiteral("\x1b[31mred\x1b[0m") << QStringLiteral("\\x1b[31mred\\x1b[0m");
        // Line feed, carriage return and tab take their short C forms rather than a hex code.
        QTest::newRow("line breaks and tab") << QStringLiteral("a\nb\r\tc") << QStringLiteral("a\\nb\\r\\tc");
        // The explicit length of 4 keeps the embedded NUL, which a length-less conversion would
        // treat as the end of the text.
        QTest::newRow("nul and delete") << QString::fromUtf16(u"a\0b\x7f", 4) << QStringLiteral("a\\x00b\\x7f");
        QTest::newRow("C1 CSI") << QString::fromUtf16(u"x\x9b" "31m") << QStringLiteral("x\\u009b31m");
        // A null string comes back empty, not as some marker.
        QTest::newRow("empty") << QString() << QString();
    }
    void escaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(qm::console::escaped(text), shown);
    }

    // One run of the program: a refresh stores a paper whose title holds terminal
    // escapes, then the settings screen and the random NBER screen fail to reach
    // their (closed) sites.
    void linesOfARealRunArePrintedBareAndEscaped()
    {
        qmtest::TestHttpServer service;
        service.on("/get-papers",
                   qmtest::Reply::json("{\"papers\":[{\"journal\":\"AER Forthcoming\",\"title\":\"\\u001b]0;owned\\u0007"
                                       "Title \\u001b[2J\",\"author\":\"A\",\"date\":\"2024\",\"abstract\":\"\","
                                       "\"link\":\"\",\"tier\":\"T5\"}]}"));
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("config/quillmere")));
        QFile prefs(home.filePath("config/quillmere/preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        // The journal selection is itself a JSON text stored as a string value, hence the inner
        // escaped quotes; with one journal followed, the refresh asks the service for one feed.
        prefs.write(R"({"journalsData": "{\"AER Forthcoming\":true}"})");
        prefs.close();
        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"steps(waitFor Automation.find("refreshButton") !== null
wait 800
click refreshButton
waitFor Automation.find("menuState").isFetching
waitFor:60000 !Automation.find("menuState").isFetching
click settingsButton
waitFor Automation.currentRoute() === "/settings"
wait 2500
eval Automation.back()
waitFor Automation.currentRoute() === "/"
wait 800
click menuEntry_Random
waitFor Automation.currentRoute() === "/random"
wait 2500
quit 0
)steps");
        file.close();

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Both XDG folders point into the temporary home, so the preferences written above are the
        // ones the child reads and its store starts empty.
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("QUILLMERE_TEST_SCRIPT", script);
        // Dropping any logging rules or message pattern from the caller's shell keeps the child's
        // output format and enabled lines independent of the developer's environment.
        env.remove("QT_LOGGING_RULES");
        env.remove("QT_MESSAGE_PATTERN");
        env.insert("QUILLMERE_PAPER_SERVICE_URL", service.baseUrl());
        for (const char *var : {"QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL", "QUILLMERE_REFERRER_URL",
                                "QUILLMERE_MAKER_URL"})
            env.insert(var, "http://127.0.0.1:9");
        proc.setProcessEnvironment(env);
        // The program path comes from an environment variable; if it is unset or wrong, start
        // fails and the next check prints the process error.
        proc.start(qEnvironmentVariable("QUILLMERE_TEST_HOST"), {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        // Waiting through the spy runs this thread's event loop, so the in-process HTTP service
        // can answer the child; a blocking waitForFinished would leave the refresh unanswered
        // until the timeout.
        QSignalSpy finished(&proc, &QProcess::finished); // the service lives in this process
        QVERIFY(finished.wait(120000));
        const QByteArray raw = proc.readAllStandardError() + proc.readAllStandardOutput();
        const QString out = QString::fromUtf8(raw);
        // Exit code 0 means the script reached its final "quit 0" step.
        QVERIFY2(proc.exitCode() == 0, qPrintable(out));

        // The raw bytes are checked, so any ESC or BEL byte fails even if it would print
        // invisibly.
        QVERIFY2(!raw.contains('\x1b') && !raw.contains('\x07'), "a control character reached the console");
        // The surrounding line breaks require a whole line with no prefix before it, and the
        // control characters appear as the same backslash escapes the table above expects.
        QVERIFY2(out.contains("\nInserted paper: \\x1b]0;owned\\x07Title \\x1b[2J from journal: AER Forthcoming\n"),
                 qPrintable(out));
        // The \S requires some reason text after the colon rather than an empty message.
        const QRegularExpression number(QStringLiteral("(^|\\n)Error fetching up-to-date number: \\S"));
        const QRegularExpression info(QStringLiteral("(^|\\n)Error fetching paper info: "));
        QVERIFY2(number.match(out).hasMatch(), qPrintable(out));
        QVERIFY2(info.match(out).hasMatch(), qPrintable(out));
        QVERIFY2(!out.contains("quillmere.nber"), qPrintable(out));
        QVERIFY2(!out.contains("font faces"), qPrintable(out)); // the font loading line is not printed
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
