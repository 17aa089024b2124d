// quillmere --search QUERY [--unread-only], run as a program without a display: the
// results as the search screen lists them, one a line (journal, tab, date, tab,
// title), outside text made safe for the console, and the exit statuses.
#include "fakes.h"
#include "store_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using qmtest::Row;

class TestSearchCommand : public QObject {
    Q_OBJECT

private slots:
    // Usage errors exit with status 2 and print nothing on standard output; a matching error
    // pattern is anchored with ^ and $, so standard error must be exactly that one line.
    void printsTheResults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errPattern");

        const QString growthRead = "JoE in Press\t15 Mar 2024\tGrowth, read\n";
        const QString growthFav = "JoE in Press\t1 Feb 2024\tGrowth ÉLAN favourite\n";
        const QString aer = "AER Forthcoming\tMarch 2024\tGROWTH with a line break and escape[31m\n";
        // The matches come back as row 3, then row 1, then row 2, whatever their ids. Row 3's
        // title shows a newline and a control character, each turned into a space, so the title
        // stays on one line.
        QTest::newRow("growth") << QStringList{"--search", "growth"} << 0 << aer + growthRead + growthFav << "";
        // Unread only drops row 1 (isRead 1) but keeps the favourite, row 2 (isRead 2).
        QTest::newRow("unread only") << QStringList{"--search", "growth", "--unread-only"} << 0 << aer + growthFav << "";
        // Lower-case "élan" finds "ÉLAN", so matching ignores case beyond ASCII too.
        QTest::newRow("joined value") << QStringList{"--search=élan"} << 0 << growthFav << "";
        QTest::newRow("options in any order") << QStringList{"--unread-only", "--search", "trade || élan"} << 0
                                              << "AER Forthcoming\t2024\tTrade\n" + growthFav << "";
        QTest::newRow("no results") << QStringList{"--search", "auction"} << 0 << "" << "";
        // Only "Trade" contains "ra", so a two-letter term is still searched.
        QTest::newRow("short term") << QStringList{"--search", "ra"} << 0
                                    << QString("AER Forthcoming\t2024\tTrade\n") << "";
        QTest::newRow("missing value") << QStringList{"--search"} << 2 << "" << "^quillmere: missing value for --search\n$";
        QTest::newRow("unknown option") << QStringList{"--search", "x", "--verbose"} << 2 << ""
                                        << "^quillmere: unknown option: --verbose \\(see quillmere --help\\)\n$";
        QTest::newRow("twice") << QStringList{"--search", "x", "--search=y"} << 2 << ""
                               << "^quillmere: --search given twice\n$";
    }
    void printsTheResults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, errPattern);

        // A fresh directory per row keeps each run's store and settings apart.
        QTemporaryDir home;
        {
            qmtest::FakeServices services;
            // The store is created under home/data/quillmere, inside the tree that XDG_DATA_HOME
            // points the child process to below.
            services.locations.path = home.filePath("data/quillmere");
            // isRead 0 is unread, 1 read and 2 favourite, as the unread-only rows show.
            const auto row = [](const char *id, const char *journal, const char *date, const char *title, int isRead) {
                Row r;
                r.id = QString::fromLatin1(id);
                r.journal = QString::fromUtf8(journal);
                r.date = QString::fromUtf8(date);
                r.title = QString::fromUtf8(title);
                r.isRead = isRead;
                return r;
            };
            qmtest::insertRows({row("1", "JoE in Press", "15 Mar 2024", "Growth, read", 1),
                                row("2", "JoE in Press", "1 Feb 2024", "Growth ÉLAN favourite", 2),
                                row("3", "AER Forthcoming", "March 2024", "GROWTH with\na line break and\x1b" "escape[31m", 0),
                                row("4", "AER Forthcoming", "2024", "Trade", 0)});
        } // closes the connection: the file is complete on disk

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        // With no display and a platform plugin that does not exist, the test fails if the command
        // opens a window.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "none-such"); // a window would fail to start
        proc.setProcessEnvironment(env);
        proc.start(qEnvironmentVariable("QUILLMERE_BIN"), arguments);
        // The program must finish within 60 seconds.
        QVERIFY(proc.waitForFinished(60000));
        const QString stdOut = QString::fromUtf8(proc.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(proc.readAllStandardError());
        // A normal exit rules out a crash before the exit code is compared.
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        // Standard error is printed on a mismatch to show why the program failed.
        QVERIFY2(proc.exitCode() == exitCode, qPrintable(stdErr));
        QCOMPARE(stdOut, out);
        // An empty pattern means standard error must be empty.
        if (errPattern.isEmpty())
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(QRegularExpression(errPattern).match(stdErr).hasMatch(), qPrintable(stdErr));
    }
};

QTEST_GUILESS_MAIN(TestSearchCommand)
#include "test_search_command.moc"
