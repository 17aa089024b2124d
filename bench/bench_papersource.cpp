// The built-in paper source: mapping one upstream page of 100 works (realistic
// titles with markup, five authors, JATS abstracts of about 1,200 characters) into
// the answer's papers, and answering five feeds from the cache (the path every
// client of a busy gateway takes).
//
// Run: build/default/bench/bench_papersource --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "crossref_mapping.h"
#include "paper_source.h"
#include "await.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds a Crossref-style JSON response: status "ok" with message.items holding 100
// journal-article works. Each work has a DOI padded to five digits (i = 42 gives 10.1086/700042)
// and a title with HTML markup and an entity. It also has an online date of 2024/(1 + i % 12)/(1 +
// i % 28), an issued year only, and a JATS abstract.
QByteArray pageOf100Works()
{
    QJsonArray items;
    for (int i = 0; i < 100; ++i) {
        QJsonArray authors;
        // Five authors with non-ASCII names; only the first has sequence "first".
        for (int a = 0; a < 5; ++a)
            authors.append(QJsonObject{{"given", QStringLiteral("Élodie %1").arg(a)},
                                       {"family", QStringLiteral("Müller-Østergaard")},
                                       {"sequence", a == 0 ? "first" : "additional"}});
        QString abstract = QStringLiteral("<jats:title>Abstract</jats:title>");
        // A JATS title followed by three identical JATS paragraphs that contain italic,
        // superscript and escaped entities.
        for (int p = 0; p < 3; ++p)
            abstract += QStringLiteral("<jats:p>We study how <jats:italic>firms</jats:italic> respond to taxes &amp; "
                                       "subsidies using administrative data on 1.2 million workers; the elasticity "
                                       "is 0.3 (s.e. 0.05) and &lt;5% of the effect comes from entry. Results hold "
                                       "across specifications, samples and periods, with R<jats:sup>2</jats:sup> "
                                       "above 0.8 in every one.</jats:p>");
        items.append(QJsonObject{
            {"DOI", QStringLiteral("10.1086/7%1").arg(i, 5, 10, QLatin1Char('0'))},
            {"type", "journal-article"},
            {"title", QJsonArray{QStringLiteral("Taxes, <i>Subsidies</i> &amp; the Firm: Evidence %1").arg(i)}},
            {"author", authors},
            {"published-online", QJsonObject{{"date-parts", QJsonArray{QJsonArray{2024, 1 + i % 12, 1 + i % 28}}}}},
            {"issued", QJsonObject{{"date-parts", QJsonArray{QJsonArray{2024}}}}},
            {"abstract", abstract}});
    }
    return QJsonDocument(QJsonObject{{"status", "ok"}, {"message", QJsonObject{{"items", items}}}})
        .toJson(QJsonDocument::Compact);
}

void BM_MapPageOf100Works(benchmark::State &state)
{
    // The body is built once, outside the timed loop, so only mapping and serialising are
    // measured.
    const QByteArray body = pageOf100Works();
    // find() returns an optional and value() is taken directly, so this feed name must exist in
    // the built-in table.
    const auto feed = papersource::FeedTable::builtIn().find(QStringLiteral("JPE Just Accepted")).value();
    for (auto _ : state) {
        // Both the mapping and the conversion of the one-page list into the papers array are
        // timed.
        const papersource::MappedPage page = papersource::mapWorksPage(body, feed);
        const QByteArray papers = papersource::papersArray({page});
        benchmark::DoNotOptimize(papers.data());
    }
    // Reports the input size so the times can be read per byte.
    state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_MapPageOf100Works)->Unit(benchmark::kMillisecond)->UseRealTime();

// Five feeds of 100 papers each, fresh in the cache: what a client of the gateway
// (or a refresh within the freshness period) costs.
void BM_AnswerFromCache(benchmark::State &state)
{
    // The cache file lives in a temporary directory that is removed when the benchmark returns.
    QTemporaryDir dir;
    papersource::Options o;
    o.crossrefUrl = QStringLiteral("http://127.0.0.1:9"); // never asked: everything is fresh
    o.cacheFile = dir.filePath("cache.db");
    const QStringList feeds = {"JPE Just Accepted", "AER Forthcoming", "QJE Advance", "RES Advance",
                               "Econometrica Forthcoming"};
    // The source is created before the inner block stores the entries it will read.
    papersource::PaperSource source(o);
    {
        papersource::AnswerCache cache(o.cacheFile);
        // One mapped page from the first feed is stored under all five feed names. Each entry gets
        // the current time, so it counts as fresh, and that feed's own cache key.
        const QByteArray papers = papersource::papersArray(
            {papersource::mapWorksPage(pageOf100Works(), source.table().find(feeds[0]).value())});
        for (const QString &feed : feeds)
            qmtest::wait(cache.store(feed, {papers, QDateTime::currentMSecsSinceEpoch(),
                                            source.cacheKey(source.table().find(feed).value())}));
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        // Answers all five feeds in one call. Any status other than 200 skips the benchmark and
        // leaves the loop.
        const papersource::Answer answer = qmtest::wait(source.answer(feeds));
        if (answer.status != 200) {
            state.SkipWithError("the cache did not answer");
            break;
        }
        // Only the last answer's size is kept for the counter.
        bytes = answer.body.size();
    }
    state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(BM_AnswerFromCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // A core application object is created before the benchmarks wait on asynchronous results.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
