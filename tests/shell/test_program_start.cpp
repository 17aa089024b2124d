// How the program starts: what its command line asks (help and version without a
// display, a usage error in one line), one window per profile (a second start hands
// over and ends), and the window's place kept between runs.
#include "command_line.h"
#include "window_placement.h"
#include "test_host_run.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using host::Invocation;
using Action = host::Invocation::Action;

namespace {
// Builds the program's environment on the temporary home with the window and instance debug
// categories switched on, since the tests below wait for those messages on standard error.
QProcessEnvironment profileEnvironment(const QTemporaryDir &home)
{
    return qmtest::programEnvironment(home.path(), "quillmere.window.debug=true;quillmere.instance.debug=true");
}

// Appends standard error to err until text appears, ms milliseconds pass or the process stops
// running. err is added to and never cleared, so a caller can pass the same string to later calls
// and still match earlier output.
bool waitForError(QProcess &proc, const QString &text, QString &err, int ms = 30000)
{
    if (!proc.waitForStarted(ms))
        return false;
    // The clock starts only after the process has started, so a call can wait up to about twice ms
    // in all.
    QElapsedTimer clock;
    clock.start();
    while (!err.contains(text) && clock.elapsed() < ms && proc.state() == QProcess::Running) {
        proc.waitForReadyRead(200);
        err += QString::fromUtf8(proc.readAllStandardError());
    }
    // One last read takes in output written just before the process ended or the time ran out.
    err += QString::fromUtf8(proc.readAllStandardError());
    return err.contains(text);
}

QString program()
{
    return qEnvironmentVariable("QUILLMERE_BIN");
}

// Starts the program on the profile of `home` with these arguments.
void startOn(QProcess &proc, const QTemporaryDir &home, const QStringList &arguments = {})
{
    // The environment is set before start, because the process takes it when it starts.
    proc.setProcessEnvironment(profileEnvironment(home));
    proc.start(program(), arguments);
}

// Ends the program as the desktop does at log-out; answers its exit code.
int endProgram(QProcess &proc)
{
    ::kill(pid_t(proc.processId()), SIGTERM);
    // The result is -1 when the program has not ended after 20 s, and -2 when it did not exit
    // normally, as when SIGTERM kills it unhandled. The tests expect 0, so the program has to
    // handle SIGTERM and exit on its own.
    if (!proc.waitForFinished(20000))
        return -1;
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
}
} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT
private slots:
    // status is the result of runWithoutWindow: 0 for help or version, 2 for a usage error, and -1
    // when the window or a command is left to run.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("status"); // -1: the window or a command runs
        QTest::newRow("nothing") << QStringList{} << int(Action::Window) << -1;
        QTest::newRow("help") << QStringList{"--help"} << int(Action::Help) << 0;
        QTest::newRow("-h beside an export") << QStringList{"--export", "read", "-h"} << int(Action::Help) << 0;
        QTest::newRow("version") << QStringList{"--version"} << int(Action::Version) << 0;
        QTest::newRow("-v") << QStringList{"-v"} << int(Action::Version) << 0;
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(Action::UsageError) << 2;
        QTest::newRow("stray argument") << QStringList{"paper.bib"} << int(Action::UsageError) << 2;
        QTest::newRow("version and a wrong option") << QStringList{"-v", "--bogus"} << int(Action::UsageError) << 2;
        // An option the top level does not know still gives Export after --export, because the
        // check of the export's own options is left to the export.
        QTest::newRow("export's own wrong option") << QStringList{"--export", "read", "--verbose"} << int(Action::Export) << -1;
        QTest::newRow("export") << QStringList{"--export", "favorites", "--format=ris"} << int(Action::Export) << -1;
        QTest::newRow("export value like an option") << QStringList{"--export", "--help-me"} << int(Action::Export) << -1;
        QTest::newRow("search") << QStringList{"--search", "trade", "--unread-only"} << int(Action::Search) << -1;
        QTest::newRow("export and search") << QStringList{"--export", "read", "--search", "x"} << int(Action::UsageError) << 2;
        // Qt's platform options are not usage errors and still lead to the window.
        QTest::newRow("Qt's own options") << QStringList{"-platform", "offscreen", "-reverse"} << int(Action::Window) << -1;
    }
    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(int, status);
        // The program name goes first because readInvocation reads a full command line, name
        // included.
        const Invocation invocation = host::readInvocation(QStringList{"quillmere"} + arguments);
        QCOMPARE(int(invocation.action), action);
        QString out, err;
        QCOMPARE(host::runWithoutWindow(invocation, &out, &err), status);
        // A usage error writes nothing to standard output and exactly one line to standard error,
        // starting with the program's name.
        if (status == 2) {
            QVERIFY(out.isEmpty());
            QCOMPARE(err.count('\n'), 1);
            QVERIFY(err.startsWith("quillmere: "));
        }
    }

    // No display at all: help and version print and end; a wrong option is one line.
    void helpAndVersionNeedNoDisplay_data()
    {
        // out is only the start expected on standard output, because the help text goes on after
        // it; err must match standard error exactly.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: quillmere [OPTION]..." << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "quillmere " QM_VERSION "\n" << "";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "quillmere " QM_VERSION "\n" << "";
        QTest::newRow("unknown") << QStringList{"--nope"} << 2 << ""
                                 << "quillmere: unknown option: --nope (see quillmere --help)\n";
    }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir home;
        QProcessEnvironment env = profileEnvironment(home);
        // With these removed there is no display to connect to, so the expected exit shows that
        // the command line is answered before any display is needed.
        for (const char *var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(var);
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(program(), arguments);
        QVERIFY(proc.waitForFinished(20000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), status);
        const QString printed = QString::fromUtf8(proc.readAllStandardOutput());
        // An empty out means nothing at all may be printed.
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        QCOMPARE(QString::fromUtf8(proc.readAllStandardError()), err);
    }

    // A second start on the profile raises the first one's window and ends at once; a
    // command-line export still runs beside it; after the first ends, a start opens
    // the window again (the lock of an ended program does not hold).
    void oneWindowPerProfile()
    {
        QTemporaryDir home;
        QProcess first;
        startOn(first, home);
        QString firstErr;
        // The second start only comes once the first window is shown, so that the first start
        // already holds the profile.
        QVERIFY2(waitForError(first, "Window shown: Quillmere", firstErr), qPrintable(firstErr));

        QProcess second;
        startOn(second, home);
        // The second start ends by itself with 0 and shows no window, and the first logs the
        // request. firstErr still holds the first start's earlier output, which waitForError adds
        // to.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QString::fromUtf8(second.readAllStandardError()).contains("Window shown"));
        QVERIFY2(waitForError(first, "Another start on this profile asked for the window", firstErr, 10000),
                 qPrintable(firstErr));

        QProcess exporting;
        // An export on the same profile runs to the end while the first program still has the
        // window.
        startOn(exporting, home, {"--export", "favorites", "--format", "csv"});
        QVERIFY(exporting.waitForFinished(20000));
        QCOMPARE(exporting.exitCode(), 0);

        QCOMPARE(endProgram(first), 0);

        // Another profile is another window; after the first ended, its profile opens one.
        QTemporaryDir otherHome;
        QProcess other, again;
        QString otherErr, againErr;
        // A different home is another profile, so it gets its own window even while one is open
        // elsewhere.
        startOn(other, otherHome);
        QVERIFY2(waitForError(other, "Window shown: Quillmere", otherErr), qPrintable(otherErr));
        startOn(again, home);
        QVERIFY2(waitForError(again, "Window shown: Quillmere", againErr), qPrintable(againErr));
        QCOMPARE(endProgram(again), 0);
        QCOMPARE(endProgram(other), 0);
    }

    void placementFitsTheScreens_data()
    {
        // given is the expected size and, when placed is true, the expected top-left. For "hanging
        // over the edge", 1200+1000 exceeds 1920, so x becomes 1920-1000=920, and 600+720 exceeds
        // 1080, so y becomes 360. For "gone and too large", no screen holds the top-left, so no
        // position is kept, but the size is still cut to 1920x1080.
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("given");
        QTest::addColumn<bool>("placed");
        const QList<QRect> one{QRect(0, 0, 1920, 1080)};
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("as it was") << QRect(100, 80, 1000, 720) << one << QRect(100, 80, 1000, 720) << true;
        QTest::newRow("on the second screen") << QRect(2000, 50, 900, 700) << two << QRect(2000, 50, 900, 700) << true;
        QTest::newRow("larger than its screen") << QRect(1950, 0, 1600, 1200) << two << QRect(1920, 0, 1280, 1024) << true;
        QTest::newRow("hanging over the edge") << QRect(1200, 600, 1000, 720) << one << QRect(920, 360, 1000, 720) << true;
        QTest::newRow("its screen is gone") << QRect(2000, 50, 900, 700) << one << QRect(2000, 50, 900, 700) << false;
        QTest::newRow("gone and too large") << QRect(2000, 50, 2400, 1400) << one << QRect(2000, 50, 1920, 1080) << false;
    }
    void placementFitsTheScreens()
    {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, given);
        QFETCH(bool, placed);
        const host::WindowPlacement fitted = host::fitToScreens({stored, false}, screens);
        QCOMPARE(fitted.hasPosition, placed);
        QCOMPARE(fitted.geometry.size(), given.size());
        // Without a position only the size is compared.
        if (placed)
            QCOMPARE(fitted.geometry.topLeft(), given.topLeft());
    }

    void geometryText()
    {
        // The text is WxH followed by signed x and y offsets: -20 is written as "-20" and 35 as
        // "+35". Parsing the text gives back the same rectangle.
        const host::WindowPlacement placement{QRect(-20, 35, 1000, 720), false};
        QCOMPARE(placement.geometryText(), "1000x720-20+35");
        QCOMPARE(host::WindowPlacement::parseGeometry(placement.geometryText()), std::optional<QRect>(placement.geometry));
        // Rejected: an empty text, a zero width, letters, missing offsets and a width too large.
        for (const QString &bad : {"", "0x10+0+0", "axb+1+2", "1000x720", "99999999x1+0+0"})
            QVERIFY2(!host::WindowPlacement::parseGeometry(bad), qPrintable(bad));
        QCOMPARE(host::WindowPlacement::parseGeometry("1000x720+10-5"), std::optional<QRect>(QRect(10, -5, 1000, 720)));
    }

    // The window comes back at the size it had, and what it has is written at the end.
    void theWindowComesBackAtItsSize()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("config/quillmere")));
        QFile prefs(home.filePath("config/quillmere/preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        // The stored preferences give the start size. bigFont is included to check that saving the
        // window keeps keys that have nothing to do with it.
        prefs.write(R"({"bigFont": true, "windowGeometry": "700x500+30+40", "windowMaximized": false})");
        prefs.close();
        QProcess proc;
        proc.setProcessEnvironment(profileEnvironment(home));
        proc.start(program(), {});
        QString err;
        // The size in the message comes from the stored windowGeometry, not from a default.
        QVERIFY2(waitForError(proc, "Window shown: Quillmere 700 x 500", err), qPrintable(err));
        QCOMPARE(endProgram(proc), 0);
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QByteArray saved = prefs.readAll();
        // The match depends on the exact spacing the program uses when it writes its JSON.
        QVERIFY2(saved.contains(R"("windowGeometry": "700x500+30+40")"), saved.constData());
        QVERIFY2(saved.contains(R"("bigFont": true)"), saved.constData());
    }
};

// The test itself opens no window; the program runs in its own processes, so no GUI application is
// needed here.
QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
