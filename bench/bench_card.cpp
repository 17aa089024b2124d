// The card deck with a large store: the store's pages (first, next, the last one read
// backwards) against one read of the whole sorted deck, and the real card screen in
// an offscreen window: time from creating the screen to its first card drawn, and
// the longest UI-thread stall meanwhile and while moving and closing.
//
// Counters: first_card_ms (screen created -> first frame showing a card),
// create_ms (the QML creation alone), max_stall_ms (longest gap between ticks of a
// 1 ms UI-thread timer from creation to close; the first opening of the run, which
// also loads the QML types, is first_open_stall_ms).
// QM_BENCH_PAPERS sets the number of stored papers (100000 by default).
#include "fakes.h"
#include "store/paper_pages.h"
#include "screens/card/card_view.h"
#include "store/store_job.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using CardOrder = qm::PaperPages::CardOrder;

int paperCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QM_BENCH_PAPERS", &ok);
    return ok && n > 0 ? n : 100000;
}

const char *const kWords[] = {
    "growth", "trade", "labor", "market", "monetary", "policy", "inflation", "credit", "bank", "firm",
    "household", "income", "inequality", "tax", "public", "finance", "asset", "price", "risk", "return",
    "evidence", "from", "the", "of", "and", "in", "a", "model", "theory", "empirical", "dynamic",
};

std::string words(std::mt19937 &rng, int count)
{
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i)
            s += ' ';
        s += kWords[pick(rng)];
    }
    return s;
}

// n papers of realistic size (abstracts of about 1,300 characters, 133 journals, 60 %
// unread, a few undated).
void populate(int n)
{
    QCoro::waitFor(qm::CoreDataStack::instance()->run([n](SQLite::Database &db) {
        std::mt19937 rng(20240315);
        std::uniform_int_distribution<int> titleLen(6, 14), abstractLen(170, 210), journal(0, 132), day(1, 28),
            month(0, 11), year(2019, 2024), state(0, 99);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) "
                                 "VALUES(?,?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < n; ++i) {
            const int d = day(rng), m = month(rng), y = year(rng), s = state(rng);
            char date[32], fdate[40];
            std::snprintf(date, sizeof date, "%02d %02d %d", d, m + 1, y);
            std::snprintf(fdate, sizeof fdate, "%04d-%02d-%02dT00:00:00.000", y, m + 1, d);
            st.bind(1, std::to_string(1700000000000LL + i));
            st.bind(2, "Journal " + std::to_string(journal(rng)) + " Forthcoming");
            st.bind(3, words(rng, titleLen(rng)));
            st.bind(4, "Anna Smith, Ben Li and Chen Garcia");
            st.bind(5, date);
            st.bind(6, words(rng, abstractLen(rng)));
            st.bind(7, s < 60 ? 0 : 1);
            st.bind(8, "https://example.org/paper/" + std::to_string(i));
            st.bind(9, "T5");
            if (s % 50 == 7)
                st.bind(10);
            else
                st.bind(10, fdate);
            st.exec();
            st.reset();
        }
        tx.commit();
    }));
}

template<typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

void BM_FirstPage(benchmark::State &state, CardOrder order)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(qm::PaperPages::getCardPageAfter(order, std::nullopt, 20)));
}
BENCHMARK_CAPTURE(BM_FirstPage, by_date, CardOrder::ByDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPage, by_journal, CardOrder::ByJournal)->Unit(benchmark::kMillisecond);

// A page in the middle of the deck, after a key with ties around it.
void BM_MiddlePage(benchmark::State &state, CardOrder order)
{
    auto *store = qm::CoreDataStack::instance();
    std::optional<qm::PaperPages::CardKey> key;
    for (int i = 0; i < 40; ++i)
        key = await(qm::PaperPages::getCardPageAfter(order, key, 500)).last().key;
    for (auto _ : state)
        benchmark::DoNotOptimize(await(qm::PaperPages::getCardPageAfter(order, key, 50)));
}
BENCHMARK_CAPTURE(BM_MiddlePage, by_date, CardOrder::ByDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MiddlePage, by_journal, CardOrder::ByJournal)->Unit(benchmark::kMillisecond);

void BM_LastPage(benchmark::State &state, CardOrder order)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(qm::PaperPages::getCardPageBefore(order, std::nullopt, 50)));
}
BENCHMARK_CAPTURE(BM_LastPage, by_date, CardOrder::ByDate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LastPage, by_journal, CardOrder::ByJournal)->Unit(benchmark::kMillisecond);

// What the deck read before it was paged: every unread paper, sorted, in one list.
void BM_WholeSortedDeck(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(qm::CoreDataStack::instance()->getPapersSortedByDate(QStringLiteral("All"))));
}
BENCHMARK(BM_WholeSortedDeck)->Iterations(3)->Unit(benchmark::kMillisecond);

// Longest gap between ticks of a 1 ms timer on the UI thread.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_max = std::max(m_max, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double maxMs()
    {
        m_max = std::max(m_max, m_clock.nsecsElapsed() - m_last);
        return double(m_max) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
};

void spinUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QQmlEngine *engine()
{
    static QQmlEngine *e = [] {
        auto *engine = new QQmlEngine;
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        return engine;
    }();
    return e;
}

// Opens the real card screen in a window, waits for the first card to be drawn,
// moves through 60 cards (past the first page) and closes the screen.
void BM_OpenCardScreen(benchmark::State &state)
{
    QQuickWindow window;
    window.resize(1000, 720);
    window.show();
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    double worstStall = 0, firstStall = 0, firstCardMs = 0, createMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        QQmlComponent component(engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/CardView.qml")));
        QObject *object = component.create();
        if (!object) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        auto *page = qobject_cast<QQuickItem *>(object);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        createMs = double(clock.nsecsElapsed()) / 1e6;
        const double createStall = meter.maxMs();
        auto *card = object->property("viewState").value<qm::CardViewState *>();
        spinUntil([&] { return card->hasLoaded(); });
        const int framesAtLoad = frames;
        spinUntil([&] { return frames > framesAtLoad; });
        firstCardMs = double(clock.nsecsElapsed()) / 1e6;
        if (qEnvironmentVariableIsSet("QM_BENCH_PHASES"))
            std::fprintf(stderr, "  opening %d: created in %.1f ms, first card drawn at %.1f ms, longest stall %.1f ms "
                                 "(%.1f ms of it in the creation)\n",
                         iteration, createMs, firstCardMs, meter.maxMs(), createStall);
        for (int i = 0; i < 60; ++i) {
            card->_showNextPaper();
            spinUntil([&] { return !card->isReading(); });
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        delete object;
        spinUntil([] { return false; }, 200);
        if (iteration++ == 0)
            firstStall = meter.maxMs();
        else
            worstStall = std::max(worstStall, meter.maxMs());
        state.SetIterationTime(firstCardMs / 1e3);
    }
    state.counters["first_card_ms"] = firstCardMs;
    state.counters["create_ms"] = createMs;
    state.counters["max_stall_ms"] = worstStall;
    state.counters["first_open_stall_ms"] = firstStall;
}
BENCHMARK(BM_OpenCardScreen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qmtest::FakeServices services;
    QElapsedTimer t;
    t.start();
    populate(paperCount());
    std::fprintf(stderr, "stored %d papers in %lld ms\n", paperCount(), t.elapsed());
    // The first page of each order answers before its index exists; the index is made
    // right after it, once per file.
    for (CardOrder order : {CardOrder::ByDate, CardOrder::ByJournal}) {
        t.restart();
        await(qm::PaperPages::getCardPageAfter(order, std::nullopt, 20));
        const qint64 page = t.elapsed();
        await(qm::CoreDataStack::instance()->database()); // queued behind the index
        std::fprintf(stderr, "first page without its index: %lld ms; the index made %lld ms later\n", page,
                     t.elapsed() - page);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
