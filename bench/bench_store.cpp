// Paper store costs on a real SQLite file: storing one paper with its duplicate
// test at 10,000 and 100,000 stored papers, the tier counts and the date-sorted
// list at 100,000, and decoding + storing one answer of 1,000 papers.
//
// Run: build/default/bench/bench_store --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "store/store_job.h"
#include "store/paper_intake.h"
#include "fakes.h"
#include "refresh/feed_sync.h"
#include "net/http_client.h"
#include "store_support.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

qm::CoreDataStack *store()
{
    return qm::CoreDataStack::instance();
}

// Seven tiers, picked by i % 7 when the base rows are seeded.
const char *const kTiers[] = {"T5", "AEA", "R3", "F3", "A3", "SS", "TF"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One database for the whole program, filled with exactly `rows` base papers.
class Fixture {
public:
    // A function-local static, built on first use, so its fake services stay alive for the rest of
    // the program.
    static Fixture &instance()
    {
        static Fixture f;
        return f;
    }

    // Reseeds only when the requested size differs from the current one, so benchmarks with the
    // same argument share rows. Switching between 10,000 and 100,000 rebuilds the table.
    void ensureRows(int rows)
    {
        if (m_rows == rows)
            return;
        qmtest::awaitTask(store()->run([rows](SQLite::Database &db) {
            db.exec("DELETE FROM papers");
            SQLite::Transaction tx(db);
            SQLite::Statement st(db, "INSERT INTO papers (id, journal, title, author, date, abstract, isRead, link, "
                                     "tier, fdate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // Forty copies of a 22-character phrase give an 880-character abstract.
            const QString abstract = QString(QStringLiteral("Words of an abstract. ")).repeated(40);
            for (int i = 0; i < rows; ++i) {
                // month is a 0–11 index into kMonths, and fdate writes it as month + 1. Years run
                // from 2015 to 2024.
                const int day = 1 + i % 28, month = i % 12, year = 2015 + i % 10;
                // The "base" prefix on ids is what dropAdded() uses to tell seeded rows from added
                // ones.
                st.bind(1, "base" + std::to_string(i));
                st.bind(2, "Journal " + std::to_string(i % 133));
                st.bind(3, "A base paper title about markets, number " + std::to_string(i));
                st.bind(4, "First Author, Second Author");
                st.bind(5, std::to_string(day) + " " + kMonths[month] + " " + std::to_string(year));
                st.bind(6, abstract.toStdString());
                st.bind(7, i % 10 < 7 ? 0 : 1); // 70 % unread
                st.bind(8, "https://example.org/paper/" + std::to_string(i));
                st.bind(9, kTiers[i % 7]);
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
        // Recorded only after the seeding task has been awaited.
        m_rows = rows;
    }

    // Removes the papers a benchmark added on top of the base rows.
    void dropAdded()
    {
        qmtest::awaitTask(store()->run([](SQLite::Database &db) { db.exec("DELETE FROM papers WHERE id NOT LIKE 'base%'"); }));
    }

private:
    qmtest::FakeServices m_services;
    // Starts at -1 so the first ensureRows call always seeds.
    int m_rows = -1;
};

// Builds a paper whose title and journal depend only on n, with journal number n % 133. All other
// fields are fixed.
qm::PaperInput newPaper(qint64 n)
{
    qm::PaperInput p;
    p.title = QStringLiteral("A new paper title %1 *").arg(n);
    p.journal = QStringLiteral("Journal %1").arg(n % 133);
    p.author = QStringLiteral("New Author");
    p.date = QStringLiteral("15 Mar 2024");
    p.abstract = QStringLiteral("New abstract.");
    p.link = QStringLiteral("https://example.org/new");
    p.tier = QStringLiteral("T5");
    return p;
}

// insertPaper of a paper not seen before: duplicate test, date parse, id, insert.
void BM_InsertNewPaper(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    // n grows each iteration, so every stored paper has a different title.
    qint64 n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qmtest::awaitTask(qm::PaperIntake::insertPaper(newPaper(n++))));
    Fixture::instance().dropAdded(); // after the timed loop
}
BENCHMARK(BM_InsertNewPaper)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// insertPaper of a paper that is stored already (a title differing in case).
void BM_InsertDuplicatePaper(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    qm::PaperInput p = newPaper(0);
    // Row 4242's title in capitals. Its journal is 4242 % 133 = 119, matching the seeded "Journal
    // 119".
    p.title = QStringLiteral("A BASE PAPER TITLE ABOUT MARKETS, NUMBER 4242");
    p.journal = QStringLiteral("Journal %1").arg(4242 % 133);
    for (auto _ : state) {
        const bool stored = qmtest::awaitTask(qm::PaperIntake::insertPaper(p));
        // A true result means the duplicate test let it through; the loop still runs to its end.
        if (stored)
            state.SkipWithError("a duplicate was stored");
    }
}
BENCHMARK(BM_InsertDuplicatePaper)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetPaperCountsByTier(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qmtest::awaitTask(store()->getPaperCountsByTier()));
}
BENCHMARK(BM_GetPaperCountsByTier)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetPapersSortedByDateAll(benchmark::State &state)
{
    Fixture::instance().ensureRows(int(state.range(0)));
    qsizetype listed = 0;
    for (auto _ : state)
        listed = qmtest::awaitTask(store()->getPapersSortedByDate(QStringLiteral("All"))).size();
    state.counters["papers"] = double(listed);
}
BENCHMARK(BM_GetPapersSortedByDateAll)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds a {"papers": [...]} answer. Titles include the batch number, so no two batches share a
// title. Journals come from newPaper(batch * papers + i).
QByteArray answerOf(int papers, qint64 batch)
{
    QJsonArray list;
    for (int i = 0; i < papers; ++i) {
        const qm::PaperInput p = newPaper(batch * papers + i);
        list.append(QJsonObject{{"journal", p.journal},
                                {"title", QStringLiteral("Étude %1 of batch %2").arg(i).arg(batch)},
                                {"author", p.author},
                                {"date", QStringLiteral("%1 Mar 2024").arg(1 + i % 28)},
                                {"abstract", QString(QStringLiteral("Words of an abstract. ")).repeated(40)},
                                {"link", p.link},
                                {"tier", p.tier},
                                {"isRead", 0}});
    }
    return QJsonDocument(QJsonObject{{"papers", list}}).toJson(QJsonDocument::Compact);
}

// One answer of 1,000 new papers: decode by charset, check, store (with 10,000
// papers stored already).
void BM_DecodeAndStoreAnswer(benchmark::State &state)
{
    Fixture::instance().ensureRows(10000);
    qint64 batch = 0;
    for (auto _ : state) {
        // Building the body is left out of the timing; decoding, parsing and storing are measured.
        state.PauseTiming();
        const QByteArray body = answerOf(int(state.range(0)), batch++);
        state.ResumeTiming();
        const QString text = qm::decodeBody(body, "application/json", qm::CharsetFallback::Utf8ThenLatin1);
        const QList<qm::PaperInput> papers = qm::feed::parseAnswer(text);
        const QList<bool> stored = qmtest::awaitTask(qm::PaperIntake::insertPapers(papers));
        // Every paper of the batch is expected to be stored, since none matches a stored title.
        if (stored.count(true) != papers.size())
            state.SkipWithError("not every paper was stored");
    }
    Fixture::instance().dropAdded(); // after the timed loop
}
BENCHMARK(BM_DecodeAndStoreAnswer)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Exits with 1 if any command-line argument was not consumed by the benchmark library.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
