// Keyboard triage, undo and watch words, end to end: the program (test host),
// offscreen, in fresh XDG folders with five papers stored. The script opens the tier
// list, presses r twice and Ctrl+Z once; the database then holds exactly one read
// paper, and the other four rows are exactly as they were. The home menu's
// "Watched (n)" follows the stored watch words from the start, and an undo pressed on
// the menu itself.
#include "fakes.h"
#include "test_host_run.h"
#include "store_support.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {
// Every row with its rowid, every column as text (NULL as "<null>").
QStringList rowsOf(const QString &path)
{
    // Opened read-only, so taking the snapshot cannot change the file it compares;
    // readTwiceUndoOnce calls this once before the host starts and once after it has exited.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    // Asking for rowid with ORDER BY rowid gives both snapshots the same order, so before[i] and
    // after[i] describe the same stored paper.
    SQLite::Statement st(db, "SELECT rowid, * FROM papers ORDER BY rowid");
    QStringList rows;
    while (st.executeStep()) {
        QStringList cells;
        // Each column becomes text, and NULL becomes "<null>", so a NULL cell and an empty-string
        // cell still compare as different.
        for (int i = 0; i < st.getColumnCount(); ++i)
            cells << (st.getColumn(i).isNull() ? QStringLiteral("<null>") : QString::fromUtf8(st.getColumn(i).getText()));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}
} // namespace

// Each slot seeds a store, writes an Automation script, runs a separate host process on it, and
// then checks both the host's printed output and the database the host leaves behind.
class TestE2eTriage : public QObject {
    Q_OBJECT

private slots:
    // Marking two papers read and undoing once should leave exactly one paper read, and that row
    // should differ from its earlier state in the read flag only.
    void readTwiceUndoOnce()
    {
        // The temporary folder is the host's home for this run and is deleted when the slot
        // returns, so every run starts from an empty profile.
        QTemporaryDir home;
        // This is the folder where insertRows writes the database and where dbPath later looks for
        // it, with home as its base.
        const QString dataDir = home.filePath("data/quillmere");
        {
            // The fakes exist only inside this block: they point insertRows at dataDir and are
            // gone before the host process opens the same file.
            qmtest::FakeServices services;
            services.locations.path = dataDir;
            QList<qmtest::Row> rows;
            for (int i = 0; i < 5; ++i) {
                qmtest::Row r;
                // The ids run from 1700000000000 to 1700000000004, five distinct values.
                r.id = QString::number(1700000000000 + i);
                r.title = QStringLiteral("Paper %1").arg(i);
                // Paper i is dated 2024-03-(10+i), so Paper 0 falls on the 10th and Paper 4 on the
                // 14th; distinct dates give the list a definite order.
                r.fdate = QStringLiteral("2024-03-%1T00:00:00.000").arg(10 + i);
                rows << r;
            }
            qmtest::insertRows(rows);
        }
        const QString dbPath = dataDir + "/papers_database.db";
        // This snapshot is taken before the host has touched the file.
        const QStringList before = rowsOf(dbPath);
        QCOMPARE(before.size(), 5);

        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script waits for the header to count five papers and opens the list. Each R should
        // drop the current paper from the list (5 to 4, then 4 to 3), and Ctrl+Z should bring one
        // back (3 to 4). Each eval prints an "expr = value" line that the checks below search for.
        file.write(R"steps(waitFor Automation.find("journalHeader") !== null
waitFor Automation.find("journalHeader").text === "JOURNAL (5)"
wait 800
click menuEntry_List
waitFor Automation.find("paperList") !== null && Automation.find("paperList").count === 5
wait 800
key R
waitFor Automation.find("paperList").count === 4
eval Automation.find("snackbar").text
key R
waitFor Automation.find("paperList").count === 3
key Ctrl+Z
waitFor Automation.find("paperList").count === 4
eval Automation.find("paperList").currentIndex
eval Automation.find("snackbar").text
quit 0
)steps");
        // Closing the file flushes the script to disk before the host reads it.
        file.close();

        const qmtest::HostRun run = qmtest::runTestHost(home.path(), script);
        const QString &out = run.output;
        // On failure the host's whole output is printed, so a script step that timed out can be
        // seen.
        QVERIFY2(run.started && run.finished, qPrintable(out));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(out));
        // The first snackbar eval runs right after the first R.
        QVERIFY2(out.contains(R"(TestScript: Automation.find("snackbar").text = Marked as Read)"), qPrintable(out));
        // After Ctrl+Z the snackbar reports one paper restored, which means only the second mark
        // was undone.
        QVERIFY2(out.contains(R"(TestScript: Automation.find("snackbar").text = Undone: 1 paper restored)"),
                 qPrintable(out));

        // This snapshot is taken after the host has exited.
        const QStringList after = rowsOf(dbPath);
        QCOMPARE(after.size(), 5);
        int read = 0;
        for (int i = 0; i < 5; ++i) {
            // Rows the run did not touch must match their earlier state in every column.
            if (after[i] == before[i])
                continue;
            ++read;
            QCOMPARE(QString(after[i]).replace("|1|https://", "|0|https://"), before[i]);
        }
        // Two marks minus one undo leaves exactly one changed row.
        QCOMPARE(read, 1);
    }

    // The "Watched (n)" count must come from the stored watch words at startup, fall when a
    // matching paper is read, and rise again when Ctrl+Z is pressed on the home menu.
    void watchedCountFromTheStartAndAfterAnUndoOnTheMenu()
    {
        QTemporaryDir home;
        const QString dataDir = home.filePath("data/quillmere");
        {
            qmtest::FakeServices services;
            services.locations.path = dataDir;
            // The helper builds a row with a given id, title, day of March 2024 and read flag;
            // days 20 down to 16 make the rows come out in their listed order, newest first.
            auto row = [](const char *id, const char *title, int day, int isRead) {
                qmtest::Row r;
                r.id = QString::fromLatin1(id);
                r.title = QString::fromUtf8(title);
                r.isRead = isRead;
                r.fdate = QStringLiteral("2024-03-%1T00:00:00.000").arg(day);
                return r;
            };
            // Newest first on the tier list; three unread papers match, one read one too.
            qmtest::insertRows({row("1700000000000", "Minimum wage and employment", 20, 0),
                                row("1700000000001", "Évaluation à l'École", 19, 0),
                                row("1700000000002", "Trade wars", 18, 0),
                                row("1700000000003", "Banks and credit", 17, 1),
                                row("1700000000004", "BANKS again", 16, 0)});
        }
        // The list was stored by an earlier run; the matches were never made.
        QVERIFY(QDir().mkpath(home.filePath("config/quillmere")));
        // The preferences are written before the host starts, so the watch words are already there
        // at startup.
        QFile prefs(home.filePath("config/quillmere/preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        // An expected count of 3 needs "ecole" to match "Évaluation à l'École" and "banks" to
        // match "BANKS again", while "Banks and credit" does not count because it is already read.
        prefs.write(R"({"watchWords": ["minimum wage", "ecole || banks"]})");
        prefs.close();

        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first eval prints the menu text before any count is awaited, and this is the line
        // that the "Watched (0)" check looks at. The list holds the four unread papers. R marks
        // the current one, and back() returns to the menu. Ctrl+Z is pressed there, and
        // waitFor:5000 gives the count and the header more time to catch up.
        file.write(R"steps(waitFor Automation.find("menuEntryText_Watched") !== null
eval Automation.find("menuEntryText_Watched").text
waitFor Automation.find("menuEntryText_Watched").text === "Watched (3)"
wait 800
click menuEntry_List
waitFor Automation.find("paperList") !== null && Automation.find("paperList").count === 4
wait 800
eval Automation.find("paperList").currentItem.paperTitle
key R
waitFor Automation.find("paperList").count === 3
eval Automation.back()
waitFor Automation.find("paperList") === null
waitFor Automation.find("menuEntryText_Watched").text === "Watched (2)"
eval Automation.find("journalHeader").text
wait 800
key Ctrl+Z
waitFor Automation.find("snackbar").text === "Undone: 1 paper restored"
waitFor:5000 Automation.find("menuEntryText_Watched").text === "Watched (3)"
waitFor:5000 Automation.find("journalHeader").text === "JOURNAL (4)"
quit 0
)steps");
        file.close();

        const qmtest::HostRun run = qmtest::runTestHost(home.path(), script);
        const QString &out = run.output;
        QVERIFY2(run.started && run.finished, qPrintable(out));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(out));
        // The current item when the list opens is the newest unread paper, and that is the paper R
        // marks.
        QVERIFY2(out.contains(R"(Automation.find("paperList").currentItem.paperTitle = Minimum wage and employment)"),
                 qPrintable(out));
        // Reading one paper drops the journal header from 4 to 3 while the host is still on the
        // menu.
        QVERIFY2(out.contains(R"(Automation.find("journalHeader").text = JOURNAL (3))"), qPrintable(out));
        // Before the count arrives the entry shows no number rather than a wrong one.
        QVERIFY2(!out.contains(QStringLiteral("= Watched (0)")), qPrintable(out));
        QCOMPARE(rowsOf(dataDir + "/papers_database.db").filter("|1|https://").size(), 1); // only the paper read before
    }

    // A real X11 keyboard (Xvfb and xdotool, as the machine's bootstrap installs them):
    // "?" is Shift+slash there, and the key overlay must open; Esc closes it and leaves
    // the screen where it was. The offscreen platform cannot show this: it reports a
    // key in one reading only.
    void keyOverlayFromARealX11Keyboard()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString xdotool = QStandardPaths::findExecutable("xdotool");
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("Xvfb or xdotool is not installed");
        // The loop tries displays 150 to 249 and stops at the first one that has neither an X
        // socket nor a lock file; if all are taken, display ends at 250 and is used as it is.
        int display = 150;
        while (display < 250 && (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
                                  || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))))
            ++display;
        const QString displayName = QStringLiteral(":%1").arg(display);
        QProcess server;
        // "-nolisten tcp" leaves the local socket as the only way in, and the screen is 1280x900
        // at 24 bits.
        server.start(xvfb, {displayName, "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted());
        // The guard stops the X server on every way out of this slot, including a failed QVERIFY
        // that returns early.
        auto stopServer = qScopeGuard([&server] {
            server.terminate();
            server.waitForFinished(5000);
        });
        // The socket file appears once the server accepts connections; the test waits up to ten
        // seconds for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);

        QTemporaryDir home;
        {
            qmtest::FakeServices services;
            services.locations.path = home.filePath("data/quillmere");
            QList<qmtest::Row> rows;
            // These three rows set no fdate; the script only needs the list to count three.
            for (int i = 0; i < 3; ++i) {
                qmtest::Row r;
                r.id = QString::number(1700000000000 + i);
                r.title = QStringLiteral("Paper %1").arg(i);
                rows << r;
            }
            qmtest::insertRows(rows);
        }
        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The eval of "press question" prints "= press question", which the readyRead handler
        // turns into a real key sent through xdotool. The overlay must open and then close again,
        // and the route printed afterwards shows where the screen ended up.
        file.write(R"steps(waitFor Automation.find("journalHeader") !== null
wait 800
click menuEntry_List
waitFor Automation.find("paperList") !== null && Automation.find("paperList").count === 3
wait 800
eval "press question"
waitFor:15000 Automation.find("keyOverlay").opened
eval "press Escape"
waitFor:15000 !Automation.find("keyOverlay").visible
wait 300
eval Automation.currentRoute()
quit 0
)steps");
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Setting xcb instead of offscreen makes the host take its keys from the X server started
        // above.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", displayName);
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QUILLMERE_TEST_SCRIPT", script);
        // Every outside address points at port 9 on the loopback interface, so no request can
        // leave the machine.
        for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                                "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL", "QUILLMERE_CROSSREF_URL"})
            env.insert(var, "http://127.0.0.1:9");
        QProcess host;
        host.setProcessEnvironment(env);
        // Merging the channels means eval lines reach readAll whichever stream the host writes
        // them to.
        host.setProcessChannelMode(QProcess::MergedChannels);
        QString out;
        // The script says which key to press; the key then comes through the X server.
        connect(&host, &QProcess::readyRead, this, [&] {
            const QString chunk = QString::fromUtf8(host.readAll());
            out += chunk;
            // The capture is the X key name, such as "question" or "Escape", which is passed to
            // "xdotool key" as it stands.
            static const QRegularExpression press(QStringLiteral("= press (\\w+)"));
            for (auto it = press.globalMatch(chunk); it.hasNext();) {
                const QString key = it.next().captured(1);
                // No window manager gives the window the keyboard: xdotool does.
                QProcess::execute(xdotool, {"search", "--onlyvisible", "--name", "Quillmere", "windowfocus", "--sync", "%@"});
                // QProcess::execute blocks until xdotool exits, so the key has been sent before
                // the next chunk is read.
                QProcess::execute(xdotool, {"key", key});
            }
        });
        // xdotool reaches the X server through DISPLAY.
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", displayName.toUtf8());
        // The guard puts back the earlier DISPLAY, or removes it if there was none, so later tests
        // see the environment as it was.
        auto restoreDisplay = qScopeGuard([&oldDisplay] {
            if (oldDisplay.isEmpty())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", oldDisplay);
        });
        // QUILLMERE_TEST_HOST gives the path of the host binary to run.
        host.start(qEnvironmentVariable("QUILLMERE_TEST_HOST"), {});
        QVERIFY(host.waitForStarted());
        QSignalSpy finished(&host, &QProcess::finished);
        // The wait allows up to 90 seconds, which covers both the script's waitFor:15000 steps and
        // the time spent in xdotool.
        QVERIFY2(finished.wait(90000), qPrintable(out));
        // This picks up any output still buffered when the finished signal fired.
        out += QString::fromUtf8(host.readAll());
        QVERIFY2(host.exitCode() == 0, qPrintable(out));
        // After Esc the route is still the list view that the script opened.
        QVERIFY2(out.contains(QStringLiteral("Automation.currentRoute() = /listView")), qPrintable(out));
    }
};

// The test process itself creates no GUI; every window here belongs to a child process.
QTEST_GUILESS_MAIN(TestE2eTriage)
#include "test_e2e_triage.moc"
