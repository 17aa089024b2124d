// The tier list with 20,000 unread papers: opening it (until its first screenful is
// in) and scrolling through it (pages come in as the list nears its end),
// with the real ListViewPage in an offscreen QQuickWindow. Every frame's end is
// taken from frameSwapped; the counters report the longest gap between two frames
// (max_frame_ms, and split by phase: opening until the list is in, scrolling 240
// px a frame, jumping far) and the 99th percentile (p99_frame_ms), while the window
// keeps animating so that a blocked UI thread shows up as a long gap. The first
// repetition is a cold open (the QML types are loaded then); compare medians.
#include "store/store_job.h"
#include "fakes.h"
#include "screens/tier_list/list_view_page.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QCoroTask>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kPapers = 20000;

// Empties the papers table and inserts `count` unread papers, blocking on the store's run until it
// finishes. The ids start at 1700000000000, journals cycle through 7 names and tiers through 6.
// Dates cycle by day 1–28 and then month, so i = 30 gives "03 Feb 2024" with fdate
// "2024-02-03T00:00:00.000".
void seed(int count)
{
    QCoro::waitFor(qm::CoreDataStack::instance()->run([count](SQLite::Database &db) {
        static const char *tiers[] = {"T5", "AEA", "R3", "F3", "A3", "SS"};
        static const char *journals[] = {"JPE Just Accepted", "AER Forthcoming", "QJE Advance", "RES Advance",
                                         "JF Early View", "Econometrica Forthcoming", "JFE in Progress"};
        // Runs before the transaction opens, so leftovers from an earlier call are gone and
        // exactly `count` rows remain.
        db.exec("DELETE FROM papers");
        // All inserts share one transaction and one commit. If anything throws before commit(),
        // SQLiteCpp rolls the transaction back.
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, "
                                     "tier, fdate) VALUES(?,?,?,?,?,?,0,?,?,?)");
        for (int i = 0; i < count; ++i) {
            const int day = 1 + i % 28, month = 1 + (i / 28) % 12;
            const QByteArray date = QStringLiteral("%1 %2 2024").arg(day, 2, 10, QLatin1Char('0'))
                                        .arg(QLocale::c().monthName(month, QLocale::ShortFormat)).toUtf8();
            const QByteArray fdate = QStringLiteral("2024-%1-%2T00:00:00.000").arg(month, 2, 10, QLatin1Char('0'))
                                         .arg(day, 2, 10, QLatin1Char('0')).toUtf8();
            const QByteArray title = QByteArray("A study of markets, institutions and growth, number ") +
                                     QByteArray::number(i) + (i % 3 ? " with a longer subtitle that wraps" : "");
            // The nine placeholders fill every column except isRead, which the SQL fixes at 0, so
            // every paper is unread.
            insert.bind(1, std::to_string(1700000000000LL + i));
            insert.bind(2, journals[i % 7]);
            insert.bind(3, title.constData());
            insert.bind(4, "First Author, Second Author and Third Author");
            insert.bind(5, date.constData());
            insert.bind(6, "An abstract.");
            insert.bind(7, "https://example.org/paper/" + std::to_string(i));
            insert.bind(8, tiers[i % 6]);
            insert.bind(9, fdate.constData());
            insert.exec();
            // Reset clears the executed state so the same prepared statement can run again with
            // the next row's bindings.
            insert.reset();
        }
        tx.commit();
    }));
}

// Turns successive frame() calls into gaps in milliseconds. The first call only records a time
// (last starts at -1), so n frames give n - 1 gaps. For example, frames at 0, 16.7 and 50 ms give
// gaps of 16.7 and 33.3.
struct FrameClock {
    QElapsedTimer clock;
    qint64 last = -1;
    std::vector<double> gaps;
    void frame()
    {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            gaps.push_back(double(now - last) / 1e6);
        last = now;
    }
};

// Runs a nested event loop so rendering, timers and queued loads keep going while the benchmark
// waits.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processes events in slices of up to 5 ms until done() holds. It returns false once more than
// limitMs has passed. A condition that is already true returns at once.
bool waitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Each call builds its own services, seeded data, engine and window. With Iterations(1) the loop
// body runs once per repetition.
void BM_TierListOpenAndScroll(benchmark::State &state)
{
    qmtest::FakeServices services;
    seed(kPapers);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1000, 720);
    // A spinning rectangle keeps frames coming, so a blocked UI thread shows as a gap.
    QQmlComponent ticker(&engine);
    ticker.setData("import QtQuick\nRectangle { width: 10; height: 10; color: 'red'\n"
                   "RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }",
                   QUrl());
    QObject *tick = ticker.create();
    qobject_cast<QQuickItem *>(tick)->setParentItem(window.contentItem());
    // The window is shown before timing, so the ticker is already producing frames when the loop
    // starts.
    window.show();

    std::vector<double> allGaps;
    // The three phase maxima keep the largest value seen over iterations, while openMs holds the
    // last iteration's time.
    double openMs = 0, openMaxGap = 0, scrollMaxGap = 0, jumpMaxGap = 0;
    int loadedRows = 0;
    for (auto _ : state) {
        FrameClock frames;
        frames.clock.start();
        // Gap recording starts here. The lambda holds `frames` by reference, so it is disconnected
        // once the measured steps are done.
        auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { frames.frame(); });
        // The 100 ms of idle frames before creating the page count toward the opening phase's
        // gaps.
        waitMs(100);

        QElapsedTimer open;
        open.start();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/ListViewPage.qml")));
        QObject *object = component.create();
        if (!object) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        auto *page = qobject_cast<QQuickItem *>(object);
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1000, 720));
        // Both objects are looked up by objectName. If either is missing, the benchmark is skipped
        // below.
        auto *pageState = page->findChild<qm::ListViewPageState *>(QStringLiteral("listViewPageState"));
        auto *list = page->findChild<QQuickItem *>(QStringLiteral("paperList"));
        // Open: until the first screenful is in (the rest comes in pages while scrolling).
        if (!pageState || !list || !waitUntil([&] { return pageState->papers()->count() > 0; }, 20000)) {
            state.SkipWithError("the list did not load");
            return;
        }
        // Open time runs from before the component is created until the first row is counted. The
        // polling adds up to about 5 ms.
        openMs = double(open.nsecsElapsed()) / 1e6;
        waitMs(200);
        // Everything up to this index, including the 200 ms settle above, belongs to the opening
        // phase.
        const size_t openFrames = frames.gaps.size();

        // Scroll down in steps of 240 pixels a frame (a fast fling), then jump far.
        for (int step = 0; step < 400; ++step) {
            // Each step moves the list 240 px and then waits up to 2 s for one more frame, so the
            // list moves about 240 px per frame. The wait's result is ignored, so a stalled frame
            // does not stop the loop.
            list->setProperty("contentY", list->property("contentY").toDouble() + 240);
            waitUntil([&, before = frames.gaps.size()] { return frames.gaps.size() > before; }, 2000);
        }
        const size_t scrollFrames = frames.gaps.size();
        for (int jump = 1; jump <= 10; ++jump) {
            // contentHeight is read again for every jump because it can change as rows come in.
            // With a height of 1,100,000 px, jump 1 goes to 100,000 and jump 10 goes to 1,000,000.
            const double height = list->property("contentHeight").toDouble();
            list->setProperty("contentY", height * jump / 11.0);
            waitUntil([&, before = frames.gaps.size()] { return frames.gaps.size() > before; }, 2000);
        }
        QObject::disconnect(connection);
        loadedRows = pageState->papers()->count();
        // Gives the largest gap in [from, to), capped at the gaps recorded. An empty range gives
        // 0.
        auto maxOf = [&](size_t from, size_t to) {
            double m = 0;
            for (size_t i = from; i < to && i < frames.gaps.size(); ++i)
                m = std::max(m, frames.gaps[i]);
            return m;
        };
        // Gaps are split by index into opening [0, openFrames), scrolling [openFrames,
        // scrollFrames) and jumping (the rest).
        openMaxGap = std::max(openMaxGap, maxOf(0, openFrames));
        scrollMaxGap = std::max(scrollMaxGap, maxOf(openFrames, scrollFrames));
        jumpMaxGap = std::max(jumpMaxGap, maxOf(scrollFrames, frames.gaps.size()));
        delete object;
        // This pause falls after the disconnect, so the teardown frames are not measured.
        waitMs(50);
        allGaps.insert(allGaps.end(), frames.gaps.begin(), frames.gaps.end());
    }
    delete tick;

    // Sorting lets the maximum be read as the last element and the percentile by index.
    std::sort(allGaps.begin(), allGaps.end());
    state.counters["frames"] = double(allGaps.size());
    state.counters["max_frame_ms"] = allGaps.empty() ? 0 : allGaps.back();
    // The index is floor((n - 1) * 0.99). For n = 1001 gaps that is index 990.
    state.counters["p99_frame_ms"] = allGaps.empty() ? 0 : allGaps[size_t(double(allGaps.size() - 1) * 0.99)];
    state.counters["open_ms"] = openMs;
    state.counters["open_max_frame_ms"] = openMaxGap;
    state.counters["scroll_max_frame_ms"] = scrollMaxGap;
    state.counters["jump_max_frame_ms"] = jumpMaxGap;
    state.counters["rows_loaded"] = double(loadedRows);
}
BENCHMARK(BM_TierListOpenAndScroll)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen platform and software rendering are defaults only, so values already set in the
    // environment are kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The style is set before any QML control is created.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
