// The search screen with a large store: how long the UI thread stalls while the
// screen opens and loads every paper, how long one search takes, and how much
// memory the program holds with everything loaded.
//
// Counters: max_stall_ms is the longest gap between two ticks of a 1 ms UI-thread
// timer while the screen opens, loads, shows a full result list and closes (the
// first opening of the run, which also compiles the screen, is first_open_stall_ms);
// rss_mb / peak_rss_mb are the resident set (VmRSS / VmHWM) of the whole process.
// QM_BENCH_PAPERS sets the number of stored papers (100000 by default).
#include "store/store_job.h"
#include "fakes.h"
#include "screens/search/search_view.h"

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
    "equilibrium", "shock", "productivity", "innovation", "education", "health", "migration", "housing",
    "climate", "energy", "auction", "contract", "information", "learning", "network", "platform",
    "competition", "regulation", "welfare", "development", "China", "India", "Europe", "war", "crisis",
};
const char *const kNames[] = {
    "Smith", "Li", "Garcia", "Müller", "Nguyen", "Okafor", "Rossi", "Kowalski", "Tanaka", "Dubois",
    "Andersson", "Haddad", "Silva", "Cohen", "Novak", "Ivanova", "Jensen", "O'Brien", "Park", "Singh",
};
const char *const kFirst[] = {"Anna", "Ben", "Chen", "Dana", "Emil", "Fatima", "Goran", "Hana", "Ivan", "Jun"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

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

// Fills the temporary database with n papers of realistic size (abstracts of
// about 1,300 characters, 133 journals, a third read, a few favourites).
void populate(int n)
{
    QCoro::waitFor(qm::CoreDataStack::instance()->run([n](SQLite::Database &db) {
        std::mt19937 rng(20240315);
        std::uniform_int_distribution<int> titleLen(6, 14), abstractLen(170, 210), authors(1, 4), journal(0, 132),
            day(1, 28), month(0, 11), year(2019, 2024), state(0, 99);
        std::uniform_int_distribution<size_t> name(0, std::size(kNames) - 1), first(0, std::size(kFirst) - 1);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db, "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) "
                                 "VALUES(?,?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < n; ++i) {
            std::string author;
            for (int a = authors(rng); a > 0; --a) {
                if (!author.empty())
                    author += ", ";
                author += std::string(kFirst[first(rng)]) + " " + kNames[name(rng)];
            }
            const int d = day(rng), m = month(rng), y = year(rng);
            char date[32], fdate[40];
            std::snprintf(date, sizeof date, "%02d %s %d", d, kMonths[m], y);
            std::snprintf(fdate, sizeof fdate, "%04d-%02d-%02dT00:00:00.000", y, m + 1, d);
            const int s = state(rng);
            st.bind(1, std::to_string(1700000000000LL + i));
            st.bind(2, "Journal " + std::to_string(journal(rng)) + " Forthcoming");
            st.bind(3, words(rng, titleLen(rng)));
            st.bind(4, author);
            st.bind(5, date);
            st.bind(6, words(rng, abstractLen(rng)));
            st.bind(7, s < 60 ? 0 : (s < 97 ? 1 : 2));
            st.bind(8, "https://example.org/paper/" + std::to_string(i));
            st.bind(9, s < 97 ? "T5" : "TF");
            st.bind(10, fdate);
            st.exec();
            st.reset();
        }
        tx.commit();
    }));
}

double residentMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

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
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_max = 0;
        m_phaseMax = 0;
        m_timer.start();
    }
    double maxMs() const { return double(std::max(m_max, m_phaseMax)) / 1e6; }
    // The longest gap since the last call (also kept for maxMs()).
    double takePhase()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_max = std::max(m_max, now - m_last);
        const double out = double(std::max(m_max - 0, qint64(0))) / 1e6;
        m_phaseMax = std::max(m_phaseMax, m_max);
        m_max = 0;
        return out;
    }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
    qint64 m_phaseMax = 0;
};

void phase(const char *name, StallMeter &meter)
{
    if (qEnvironmentVariableIsSet("QM_BENCH_PHASES"))
        std::fprintf(stderr, "  %-7s longest stall %.1f ms\n", name, meter.takePhase());
    else
        meter.takePhase();
}

void spinUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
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

// Opens the real search screen in a window, waits for the load, searches with an
// empty query (every paper listed), scrolls, and closes the screen.
void BM_OpenSearchScreen(benchmark::State &state)
{
    QQuickWindow window;
    window.resize(1000, 720);
    window.show();
    double worstStall = 0, firstStall = 0, loadMs = 0, fullSearchMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer clock;
        meter.start();
        clock.start();
        QQmlComponent component(engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/SearchView.qml")));
        QObject *object = component.create();
        if (!object) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        auto *page = qobject_cast<QQuickItem *>(object);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        auto *search = object->property("viewState").value<qm::SearchViewState *>();
        phase("create", meter);
        spinUntil([&] { return !search->isLoading() && search->paperCount() > 0; });
        phase("load", meter);
        loadMs = double(clock.nsecsElapsed()) / 1e6;
        spinFor(100);
        QElapsedTimer s;
        s.start();
        phase("idle", meter);
        search->searchPapers();
        fullSearchMs = double(s.nsecsElapsed()) / 1e6;
        spinFor(100);
        phase("search", meter);
        auto *list = object->property("resultList").value<QQuickItem *>();
        if (list)
            list->setProperty("contentY", 20000.0);
        spinFor(100);
        phase("scroll", meter);
        state.counters["rss_mb"] = residentMb("VmRSS:");
        delete object;
        spinFor(300); // the rows are freed on a worker; watch the UI thread meanwhile
        phase("close", meter);
        meter.stop();
        // The first opening of the run also pays for compiling the screen and starting
        // the style's controls; it is reported on its own.
        if (iteration++ == 0)
            firstStall = meter.maxMs();
        else
            worstStall = std::max(worstStall, meter.maxMs());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["papers"] = paperCount();
    state.counters["max_stall_ms"] = worstStall;
    state.counters["first_open_stall_ms"] = firstStall;
    state.counters["load_ms"] = loadMs;
    state.counters["search_all_with_view_ms"] = fullSearchMs;
    state.counters["peak_rss_mb"] = residentMb("VmHWM:");
}
BENCHMARK(BM_OpenSearchScreen)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// One search over every loaded paper (state without a screen).
void BM_Search(benchmark::State &state, const char *query, bool unreadOnly)
{
    static qm::SearchViewState *search = [] {
        auto *s = new qm::SearchViewState;
        s->fetchAllPapers();
        spinUntil([s] { return !s->isLoading() && s->paperCount() > 0; });
        return s;
    }();
    search->setSearchText(QString::fromUtf8(query));
    search->setUnreadOnly(unreadOnly);
    for (auto _ : state) {
        search->searchPapers();
        benchmark::DoNotOptimize(search->results()->rowCount());
    }
    state.counters["results"] = search->results()->rowCount();
    state.counters["rss_mb"] = residentMb("VmRSS:");
    state.counters["rows_mb"] = double(search->rowBytes()) / (1024.0 * 1024.0);
    state.counters["index_mb"] = double(search->indexBytes()) / (1024.0 * 1024.0);
}
BENCHMARK_CAPTURE(BM_Search, empty_all, "", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, one_word, "growth", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, one_letter, "e", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, and_across_fields, "smith & journal 12 ", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, or_three, "labor market || climate & china || Müller", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_match_long, "macroprudential regulation", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, r_and_d_unread, "R&D", true)->Unit(benchmark::kMillisecond);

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
    std::fprintf(stderr, "stored %d papers in %lld ms; rss before screens %.1f MB\n", paperCount(),
                 t.elapsed(), residentMb("VmRSS:"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
