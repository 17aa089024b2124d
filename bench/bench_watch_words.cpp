// Watch words on a generated store: folding the papers into the watch-word index
// (once, a chunk per job), a list change, and a list of 1,000 words.
//
//   python3 gen_quillmere_db.py /tmp/papers.db 100000
//   QM_BENCH_DB=/tmp/papers.db bench_watch_words
//
// The file is copied first; the copy climbs the schema ladder and is indexed.
#include "store/store_job.h"
#include "store/watch_index.h"
#include "store/watch_words.h"
#include "fakes.h"
#include "store_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

std::unique_ptr<qmtest::FakeServices> g_services;
qint64 g_papers = 0;

qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

bool prepare()
{
    g_services = qmtest::servicesWithBenchStore();
    if (!g_services)
        return false;
    QElapsedTimer timer;
    timer.start();
    g_papers = qmtest::awaitTask(store()->getPaperCount());
    const qint64 climbMs = timer.elapsed();
    // The generated texts draw every word from a small vocabulary, so each word is in
    // about half the papers. A reader's watch words are rarer: words "rare0" to
    // "rare49" are added, each to 2 % of the papers.
    qmtest::awaitTask(store()->run([](SQLite::Database &db) {
        db.exec("UPDATE papers SET abstract = coalesce(abstract, '') || ' rare' || (rowid % 50)");
    }));
    // The first load folds every paper into the index, a chunk per job; the longest
    // job is what other work waits for at most meanwhile.
    timer.restart();
    qmtest::awaitTask(qm::WatchWords::instance()->load());
    const qint64 foldMs = timer.elapsed();
    std::fprintf(stderr, "%lld papers: open and climb %lld ms, folded into the index in %lld ms\n", g_papers, climbMs,
                 foldMs);
    return true;
}

// One chunk of folding, as the program's first chunk: its time bounds the wait of
// other jobs while a store is indexed.
void foldChunk(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        qmtest::awaitTask(store()->run([](SQLite::Database &db) {
            db.exec("INSERT OR IGNORE INTO paper_watch_pending(paper) SELECT rowid FROM papers ORDER BY rowid LIMIT 200");
        }));
        state.ResumeTiming();
        const int taken = qmtest::awaitTask(
            store()->run([](SQLite::Database &db) { return qm::watchindex::indexPending(db, 200); }));
        benchmark::DoNotOptimize(taken);
    }
}

// A list change through WatchWords (its folding, match and count), alternating
// between two lists of a few words.
void listChange(benchmark::State &state)
{
    const QStringList a = {QStringLiteral("auctions"), QStringLiteral("monetary policy"), QStringLiteral("Kenya")};
    QStringList b = a;
    b << QStringLiteral("labor & market");
    bool flip = false;
    for (auto _ : state) {
        qmtest::awaitTask(qm::WatchWords::instance()->setWords(flip ? a : b));
        flip = !flip;
    }
    state.counters["papers"] = double(g_papers);
    state.counters["watched"] = qm::WatchWords::instance()->watchedCount();
}

// The match job alone (one database job) for a list; `common` words of the papers'
// own vocabulary, the rest words no paper holds.
void matchJob(benchmark::State &state, QStringList words)
{
    const qm::watch::Matcher matcher(words);
    int rows = 0;
    for (auto _ : state)
        rows = qmtest::awaitTask(store()->run([&matcher](SQLite::Database &db) { return qm::watch::rematch(db, matcher, true); }));
    state.counters["words"] = double(words.size());
    state.counters["matched"] = rows;
}

QStringList thousandWords(int common)
{
    static const char *const kVocabulary[] = {
        "auctions", "Kenya", "mechanism design", "microfinance", "refugees", "robots", "CEOs", "antitrust",
        "pharmaceutical", "misinformation", "carbon pricing", "venture capital", "fertility", "pensions",
        "tariffs", "patents", "hospitals", "mortgage", "startups", "elections", "inflation", "wages", "growth",
        "trade", "banks", "market", "policy", "evidence", "labor", "firms",
    };
    QStringList words;
    for (int i = 0; i < common; ++i)
        words << QString::fromUtf8(kVocabulary[i % int(std::size(kVocabulary))]);
    for (int i = words.size(); i < 1000; ++i)
        words << QStringLiteral("quillword%1").arg(i);
    return words;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A change between two lists made as the program makes it, a short job at a time:
// the time of the whole change and of its longest job (what other work waits for).
void stepwiseChange(benchmark::State &state, QStringList a, QStringList b)
{
    bool flip = false;
    qint64 longest = 0;
    int jobs = 0;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        qm::watch::setCurrentMatcher(std::make_shared<const qm::watch::Matcher>(flip ? a : b));
        flip = !flip;
        for (bool done = false; !done; ++jobs) {
            QElapsedTimer timer;
            timer.start();
            done = qmtest::awaitTask(store()->run([](SQLite::Database &db) { return qm::watch::rematchStep(db, 80); }));
            longest = std::max(longest, timer.elapsed());
        }
    }
    state.counters["longest_job_ms"] = double(longest);
    state.counters["jobs"] = benchmark::Counter(double(jobs), benchmark::Counter::kAvgIterations);
    // Wall time on a shared machine waits for other processes; the process's own CPU
    // time does not.
    state.counters["process_cpu_ms"] =
        benchmark::Counter(processCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
}

QStringList rareWords(int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QStringLiteral("rare%1").arg(i);
    return words;
}

// 1,000 words of which 30 are each in 2 % of the papers.
QStringList rareThousand()
{
    QStringList words = rareWords(30);
    for (int i = words.size(); i < 1000; ++i)
        words << QStringLiteral("quillword%1").arg(i);
    return words;
}

QStringList withOneMore(QStringList words)
{
    words << QStringLiteral("labor & market");
    return words;
}

} // namespace

BENCHMARK_CAPTURE(stepwiseChange, few_words_one_more,
                  QStringList{QStringLiteral("auctions"), QStringLiteral("monetary policy"), QStringLiteral("Kenya")},
                  QStringList{QStringLiteral("auctions"), QStringLiteral("monetary policy"), QStringLiteral("Kenya"),
                              QStringLiteral("labor & market")})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stepwiseChange, common_word_one_more,
                  QStringList{QStringLiteral("auctions"), QStringLiteral("Kenya")},
                  QStringList{QStringLiteral("auctions"), QStringLiteral("Kenya"), QStringLiteral("refugees")})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stepwiseChange, ten_rare_words_one_more, rareWords(10), rareWords(11))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stepwiseChange, thousand_words_30_rare_from_none, QStringList{}, rareThousand())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stepwiseChange, thousand_words_from_none, QStringList{}, thousandWords(30))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stepwiseChange, thousand_words_one_more, thousandWords(30), withOneMore(thousandWords(30)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(foldChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(listChange)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchJob, few_words, QStringList{QStringLiteral("auctions"), QStringLiteral("monetary policy")})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchJob, common_word, QStringList{QStringLiteral("market")})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchJob, thousand_words_10_rare, thousandWords(10))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchJob, thousand_words_30_in_papers, thousandWords(30))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!prepare())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_services.reset();
    return 0;
}
