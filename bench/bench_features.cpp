// Costs of the reader's aids on a real SQLite file of 100,000 papers (abstracts of
// about 900 characters, a few accented words): matching every paper anew when the
// watch-word list changes, snapshot + undo of marking 10,000 papers read (with the
// longest stall of the calling thread's event loop during the undo), and an export of
// the 30,000 read papers to BibTeX. All run on the database thread.
//
// Run: build/default/bench/bench_features --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "export/paper_export.h"
#include "fakes.h"
#include "store/store_job.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"
#include "store_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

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
    void ensureRows(int rows)
    {
        if (m_rows == rows)
            return;
        qmtest::awaitTask(store()->run([rows](SQLite::Database &db) {
            db.exec("DELETE FROM papers");
            SQLite::Transaction tx(db);
            SQLite::Statement st(db, "INSERT INTO papers (id, journal, title, author, date, abstract, isRead, link, "
                                     "tier, fdate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            const std::string abstract =
                QString(QStringLiteral("Words of an abstract about the économie of firms. ")).repeated(18).toStdString();
            for (int i = 0; i < rows; ++i) {
                st.bind(1, std::to_string(1700000000000LL + i));
                st.bind(2, "JPE Just Accepted");
                // A third of the titles hold each watched phrase of the two lists below.
                const char *topic = i % 3 == 0 ? "the minimum wage" : i % 3 == 1 ? "labor markets" : "trade";
                st.bind(3, std::string("A paper title about ") + topic + ", number " + std::to_string(i));
                st.bind(4, "First Author, Second Author");
                st.bind(5, "15 Mar 2024");
                st.bind(6, abstract);
                st.bind(7, i % 10 < 7 ? 0 : 1);
                st.bind(8, "https://doi.org/10.1000/" + std::to_string(i));
                st.bind(9, i % 10 == 0 ? "F3" : "T5"); // 10,000 unread F3 papers at 100,000
                st.bind(10, "2024-03-15T00:00:00.000");
                st.exec();
                st.reset();
            }
            tx.commit();
        }));
        m_rows = rows;
    }

private:
    qmtest::FakeServices m_services;
    int m_rows = -1;
};

// A change of the list: every paper matched anew (about a third match one entry).
void BM_WatchListChange(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    const QStringList lists[2] = {{"minimum wage", "ecole || tariffs"}, {"labor markets & economie", "number 42"}};
    int turn = 0;
    int matched = 0;
    for (auto _ : state) {
        const qm::watch::Matcher matcher(lists[turn++ % 2]);
        // Forced: every repetition starts its turns anew, and a list the table was made
        // for already would be skipped.
        matched = qmtest::awaitTask(
            store()->run([&](SQLite::Database &db) { return qm::watch::rematch(db, matcher, true); }));
    }
    state.counters["matched"] = matched;
}
BENCHMARK(BM_WatchListChange)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// At 100,000 papers: mark the 10,000 unread papers of a tier read with its snapshot, then undo.
void BM_BulkMarkReadAndUndo(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    auto *journal = qm::UndoJournal::instance();
    int restored = 0;
    // The caller's event loop while the undo runs: a 1 ms timer on this thread, and
    // the longest gap between two of its ticks (a stalled frame would show here).
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    for (auto _ : state) {
        qmtest::awaitTask(journal->markAllPapersAsRead("F3"));
        clock.start();
        lastTick = 0;
        tick.start();
        restored = qmtest::awaitTask(journal->undoLast()).rowCount;
        tick.stop();
    }
    state.counters["restored"] = restored;
    state.counters["caller_longest_gap_ms"] = double(longestGap);
}
BENCHMARK(BM_BulkMarkReadAndUndo)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 30,000 read papers of 100,000.
void BM_ExportBibTeX(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = qmtest::awaitTask(qm::exportReferences({qm::ExportSelection::Read}, qm::ReferenceFormat::BibTeX)).bytes.size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ExportBibTeX)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
