// The unread lists of the tier list and the timeline at 100,000 papers (70 % unread,
// abstracts of about 1,200 characters): the whole list as the screens read it
// before pages (every row with its abstract, sorted), against the first page and a
// page deep down the list, in both orders, for every tier and for one small tier.
//
// Run: build/default/bench/bench_list_pages --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// With QM_BENCH_DB=FILE (made by bench/app/gen_quillmere_db.py) the benchmarks read a
// copy of that database instead of the generated one.
#include "store/store_job.h"
#include "store/paper_pages.h"
#include "fakes.h"
#include "store_support.h"

#include <QCoreApplication>
#include <QFile>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

namespace {

using Order = qm::PaperPages::PaperOrder;

qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

class Fixture {
public:
    static Fixture &instance()
    {
        static Fixture f;
        return f;
    }

private:
    Fixture()
    {
        const QString source = qEnvironmentVariable("QM_BENCH_DB");
        if (!source.isEmpty()) {
            QFile::copy(source, m_services.databaseFile());
            qmtest::awaitTask(store()->getPaperCount()); // opens it, adds the indexes
            return;
        }
        static const char *const tiers[] = {"T5", "AEA", "R3", "F3", "A3", "SS", "SS", "SS"};
        static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        qmtest::awaitTask(store()->run([](SQLite::Database &db) {
            SQLite::Transaction tx(db);
            SQLite::Statement st(db, "INSERT INTO papers (id, journal, title, author, date, abstract, isRead, link, "
                                     "tier, fdate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            const std::string abstract = QString(QStringLiteral("Words of an abstract about markets. ")).repeated(34).toStdString();
            for (int i = 0; i < 100000; ++i) {
                const int day = 1 + (i * 7) % 28, month = (i / 28) % 12, year = 2024 + (i / 336) % 3;
                st.bind(1, std::to_string(1700000000000LL + i));
                st.bind(2, "Journal " + std::to_string((i * 13) % 133));
                st.bind(3, "A paper title about markets, institutions and growth, number " + std::to_string(i));
                st.bind(4, "First Author, Second Author and Third Author");
                st.bind(5, std::to_string(day) + " " + months[month] + " " + std::to_string(year));
                st.bind(6, abstract);
                st.bind(7, i % 10 < 7 ? 0 : 1);
                st.bind(8, "https://example.org/paper/" + std::to_string(i));
                st.bind(9, tiers[(i * 3) % 8]);
                if (i % 200 == 7)
                    st.bind(10);
                else
                    st.bind(10, QStringLiteral("%1-%2-%3T00:00:00.000")
                                    .arg(year)
                                    .arg(month + 1, 2, 10, QLatin1Char('0'))
                                    .arg(day, 2, 10, QLatin1Char('0'))
                                    .toStdString());
                st.exec();
                st.reset();
            }
            tx.commit();
        }));
    }
    qmtest::FakeServices m_services;
};

QString tierOf(const benchmark::State &state)
{
    return state.range(1) == 0 ? QStringLiteral("All") : QStringLiteral("A3");
}
Order orderOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? Order::ByDate : Order::ByJournal;
}

// Before: the whole list of unread papers with abstracts, as the tier list read it.
void BM_WholeList(benchmark::State &state)
{
    Fixture::instance();
    qsizetype listed = 0;
    for (auto _ : state) {
        const auto papers = qmtest::awaitTask(orderOf(state) == Order::ByDate ? store()->getPapersSortedByDate(tierOf(state))
                                                                                : store()->getPapersSortedByJournal(tierOf(state)));
        listed = papers.size();
    }
    state.counters["papers"] = double(listed);
}
BENCHMARK(BM_WholeList)->ArgNames({"journal", "smalltier"})->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Before, timeline: every unread paper, unsorted.
void BM_WholeTimeline(benchmark::State &state)
{
    Fixture::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(qmtest::awaitTask(store()->getPapersByTier()));
}
BENCHMARK(BM_WholeTimeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// After: the first screenful.
void BM_FirstPage(benchmark::State &state)
{
    Fixture::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(qmtest::awaitTask(qm::PaperPages::getUnreadPapersPage(tierOf(state), orderOf(state), {}, 40)));
}
BENCHMARK(BM_FirstPage)->ArgNames({"journal", "smalltier"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

// After: a page of 100 after the first `depth` papers of the list.
void BM_PageDeepDown(benchmark::State &state)
{
    Fixture::instance();
    const int depth = state.range(1) == 0 ? 50000 : 1000;
    qm::PaperPages::PageCursor cursor;
    for (int read = 0; read < depth;) {
        const auto page = qmtest::awaitTask(qm::PaperPages::getUnreadPapersPage(tierOf(state), orderOf(state), cursor, 1000));
        cursor = page.next;
        read += int(page.papers.size());
        if (page.atEnd)
            break;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qmtest::awaitTask(qm::PaperPages::getUnreadPapersPage(tierOf(state), orderOf(state), cursor, 100)));
}
BENCHMARK(BM_PageDeepDown)->ArgNames({"journal", "smalltier"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TierCounts(benchmark::State &state)
{
    Fixture::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(qmtest::awaitTask(store()->getPaperCountsByTier()));
}
BENCHMARK(BM_TierCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
