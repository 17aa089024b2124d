// The full-text index on a generated store: indexing a store that had no index, and
// reading the first page of a search (a term of three characters or more through the
// index, a short term and the empty query by walking the journals).
//
//   python3 gen_quillmere_db.py /tmp/papers.db 100000
//   QM_BENCH_DB=/tmp/papers.db bench_text_index
//
// The file is copied first; the copy climbs the schema ladder and is indexed.
#include "store/schema.h"
#include "store/search_rows.h"
#include "store/store_job.h"
#include "store/text_index.h"
#include "fakes.h"
#include "store_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <limits>

#include <SQLiteCpp/Database.h>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<qmtest::FakeServices> g_services;
qint64 g_papers = 0;

// Copies the generated store into the fake data folder and indexes it, timing the
// climb and the filling (in the program's chunks) separately.
bool prepare()
{
    g_services = qmtest::servicesWithBenchStore();
    if (!g_services)
        return false;
    QElapsedTimer timer;
    timer.start();
    g_papers = qmtest::awaitTask(qm::CoreDataStack::instance()->getPaperCount());
    const qint64 climbMs = timer.elapsed();
    timer.restart();
    qmtest::awaitTask(qm::TextIndex::instance()->fill());
    const qint64 fillMs = timer.elapsed();
    std::fprintf(stderr, "%lld papers: open and climb %lld ms, index filled in %lld ms\n", g_papers, climbMs, fillMs);
    return true;
}

void firstPage(benchmark::State &state, const char *query)
{
    int results = 0;
    for (auto _ : state) {
        const auto page = qmtest::awaitTask(qm::SearchRowsQuery::page(QString::fromUtf8(query), false, {}, 60));
        results = int(page.papers.size());
        benchmark::DoNotOptimize(results);
    }
    state.counters["papers"] = double(g_papers);
    state.counters["first_page"] = results;
}

// The first page when every paper the index names is read first, however many:
// what a query of dense matches costs without the cap on candidates.
void firstPageAllCandidates(benchmark::State &state, const char *query)
{
    qm::search::setCandidateCap(std::numeric_limits<qint64>::max() / 2);
    firstPage(state, query);
    qm::search::setCandidateCap(5000);
}

// Every page of a query, to the end.
void allPages(benchmark::State &state, const char *query)
{
    int results = 0;
    for (auto _ : state) {
        results = 0;
        qm::search::Cursor cursor;
        for (;;) {
            const auto page = qmtest::awaitTask(qm::SearchRowsQuery::page(QString::fromUtf8(query), false, cursor, 60));
            results += int(page.papers.size());
            if (page.atEnd)
                break;
            cursor = page.next;
        }
    }
    state.counters["results"] = results;
}

} // namespace

BENCHMARK_CAPTURE(firstPage, rare_word, "auction")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, common_word, "market")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, title_word, "growth")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, two_terms, "labor & market")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, alternatives, "auction || monetary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPageAllCandidates, rare_word, "auction")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPageAllCandidates, common_word, "market")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, no_match, "zzqqxx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, short_term, "ab")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPage, empty_query, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(allPages, rare_word, "auction")->Unit(benchmark::kMillisecond);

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
