// Work held back until the window's first frame: it waits for that frame and for the
// frames after it to pause (at most so long), runs once, still runs for a window that
// never draws, and goes with a window destroyed first.
// The program itself finds the reading fonts only after its first frame.
#include "shell/first_frame.h"
#include "test_host_run.h"

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;

class TestFirstFrame : public QObject {
    Q_OBJECT

    // Changes what the window shows, so that it draws a new frame.
    static void redraw(QQuickWindow &window, int step)
    {
        window.setColor(step % 2 ? Qt::white : Qt::lightGray);
    }

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void theJobWaitsForTheFirstFrameAndRunsOnce()
    {
        QQuickWindow window;
        window.resize(200, 120);
        QStringList events;
        connect(&window, &QQuickWindow::frameSwapped, this, [&events] { events << "frame"; }, Qt::DirectConnection);
        qm::afterFirstFrame(&window, [&events] { events << "job"; }, {50ms, 60s, 60s});

        // Not shown yet: no frame, and the job waits however long the loop turns.
        QTest::qWait(150);
        QVERIFY2(events.isEmpty(), qPrintable(events.join(',')));

        window.show();
        QTRY_VERIFY(events.contains("job"));
        QCOMPARE(events.first(), QStringLiteral("frame"));

        // Later frames do not bring it back.
        for (int i = 0; i < 3; ++i) {
            const int frames = events.count("frame");
            redraw(window, i);
            QTRY_VERIFY(events.count("frame") > frames);
        }
        QTest::qWait(150);
        QCOMPARE(events.count("job"), 1);
    }

    // An opening transition: while frames keep coming the job waits, and it runs once
    // they pause.
    void newFramesPutTheJobOff()
    {
        QQuickWindow window;
        window.resize(200, 120);
        int frames = 0;
        connect(&window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
        int runs = 0;
        int framesAtRun = -1;
        qm::afterFirstFrame(&window, [&] { ++runs; framesAtRun = frames; }, {1s, 60s, 60s});
        window.show();
        QTRY_VERIFY(frames >= 1);
        // A frame about every 50 ms for half a second: never a pause of a second.
        for (int i = 0; i < 10; ++i) {
            const int before = frames;
            redraw(window, i);
            QTRY_VERIFY(frames > before);
            QCOMPARE(runs, 0);
            QTest::qWait(30);
        }
        QVERIFY(frames > 5);
        QTRY_COMPARE(runs, 1);
        QCOMPARE(framesAtRun, frames);
    }

    void aWindowThatKeepsDrawingGetsTheJobAtTheLatest()
    {
        QQuickWindow window;
        window.resize(200, 120);
        int frames = 0;
        connect(&window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
        int runs = 0;
        qm::afterFirstFrame(&window, [&runs] { ++runs; }, {10s, 300ms, 60s});
        QTimer drawing;
        int step = 0;
        connect(&drawing, &QTimer::timeout, &window, [&] { redraw(window, ++step); });
        drawing.start(20);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 5000);
        // It ran while the window was still drawing.
        const int framesAtRun = frames;
        QTRY_VERIFY(frames > framesAtRun);
        QCOMPARE(runs, 1);
    }

    void aWindowThatNeverDrawsStillRunsTheJob()
    {
        QQuickWindow window; // never shown
        int runs = 0;
        qm::afterFirstFrame(&window, [&runs] { ++runs; }, {50ms, 1s, 200ms});
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 5000);
        QTest::qWait(300);
        QCOMPARE(runs, 1);
    }

    void theJobGoesWithItsWindow()
    {
        auto runs = std::make_shared<int>(0);
        {
            QQuickWindow window;
            qm::afterFirstFrame(&window, [runs] { ++*runs; }, {10ms, 10ms, 50ms});
        }
        QTest::qWait(250);
        QCOMPARE(*runs, 0);
    }

    // The real program on a fresh profile: the reading fonts are found, and the
    // window's icon is set, after the window's first frame, not before it.
    void theProgramFindsTheFontsAfterItsFirstFrame()
    {
        const QString program = qEnvironmentVariable("QUILLMERE_BIN");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // One face of a family of its own, by the web-font file naming (only names are
        // read when the fonts are found).
        QVERIFY(QDir(home.path()).mkpath("fonts"));
        QFile face(home.filePath("fonts/firstframe-test-latin-400-normal.woff2"));
        QVERIFY(face.open(QIODevice::WriteOnly));
        face.close();

        QProcessEnvironment env = qmtest::programEnvironment(
            home.path(), "quillmere.start.debug=true;quillmere.fonts.debug=true");
        env.insert("QUILLMERE_FONT_DIR", home.filePath("fonts"));
        env.insert("QM_START_MARKS", "1");
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(program, {});
        QVERIFY2(proc.waitForStarted(20000), qPrintable(proc.errorString()));
        auto stop = qScopeGuard([&proc] {
            ::kill(pid_t(proc.processId()), SIGTERM);
            if (!proc.waitForFinished(20000))
                proc.kill();
        });
        QString err;
        QElapsedTimer clock;
        clock.start();
        const auto started = [&err] {
            return err.contains("start-mark after-start") && err.contains("start-mark window-icon");
        };
        while (!started() && clock.elapsed() < 30000 && proc.state() == QProcess::Running) {
            proc.waitForReadyRead(200);
            err += QString::fromUtf8(proc.readAllStandardError());
        }
        QVERIFY2(err.contains("start-mark after-start"), qPrintable(err));

        const qsizetype frame = err.indexOf("start-mark first-frame");
        const qsizetype indexed = err.indexOf("quillmere.fonts: Indexed");
        QVERIFY2(frame >= 0, qPrintable(err));
        QVERIFY2(indexed >= 0, qPrintable(err));
        QVERIFY2(frame < indexed, qPrintable(err));
        // Found once, and this profile's face among them.
        QCOMPARE(err.count("quillmere.fonts: Indexed"), 1);
        static const QRegularExpression found(QStringLiteral("After the first frame: indexed (\\d+) reading font faces"));
        const QRegularExpressionMatch m = found.match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        QVERIFY(m.captured(1).toInt() >= 1);
        QVERIFY2(err.indexOf(QDir(home.filePath("fonts")).absolutePath()) > frame, qPrintable(err));
        // The window's icon too (its image loads the image format plugins).
        QVERIFY2(started(), qPrintable(err));
        QVERIFY2(frame < err.indexOf("start-mark window-icon"), qPrintable(err));
        QCOMPARE(err.count("start-mark window-icon"), 1);
    }
};

QTEST_MAIN(TestFirstFrame)
#include "test_first_frame.moc"
