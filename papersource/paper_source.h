// The built-in paper source: answers the paper service's /get-papers request from the
// journals' public metadata (Crossref), with the answer's exact format, so that the
// program (in-process) and quillmere-gateway (over HTTP) give the same papers.
//
// Each feed is asked upstream at most once per freshness period: its last good
// answer is cached (SQLite), and concurrent askers of one feed share one upstream
// request. When upstream fails, the last good answer is used however old it is; a
// feed with neither fails the answer with status 502.
#pragma once

#include "answer_cache.h"
#include "feed_table.h"
#include "upstream_client.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QCoroTask>

#include <chrono>
#include <memory>

namespace papersource {

struct Options {
    QString crossrefUrl = QStringLiteral("https://api.crossref.org");
    QString contact;         // e-mail address sent in the User-Agent (when it is one)
    QByteArray product;      // "Name/version" of the program, first in the User-Agent
    QString cacheFile;       // SQLite file; empty: kept in memory only
    QString overrideFile;    // user feed table; absent file: none
    std::chrono::minutes freshFor{30};
    UpstreamLimits limits;
    int pageRows = 100;      // works per upstream page
    int maxPages = 3;        // pages per feed at most ...
    int wantedPapers = 100;  // ... until this many papers are collected
};

// The answer of /get-papers: what an HTTP paper service would send.
struct Answer {
    int status = 200;
    QByteArray body;        // {"papers":[...]} or, on failure, {"error":"..."}
    QByteArray contentType = "application/json; charset=utf-8";
    qint64 oldestMs = 0;    // fetch time of the oldest feed answer used (0: none)
};

// One feed's papers, as the cache and the answer hold them.
struct FeedResult {
    bool ok = false;
    QByteArray papers = "[]"; // JSON array text
    qint64 fetchedAtMs = 0;   // 0: not from upstream (no source)
    QString error;
};

class PaperSource : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the cache file cannot be used or the user's
    // feed table is malformed.
    explicit PaperSource(Options options, QObject *parent = nullptr);
    ~PaperSource() override;

    // The answer for these feed names (already decoded), in this order.
    QCoro::Task<Answer> answer(QStringList feedNames);
    // The same for names as they enter a request's query (each percent-decoded once,
    // as a server does with the query parameter).
    QCoro::Task<Answer> answerRequestNames(QStringList requestNames);
    // One feed.
    QCoro::Task<FeedResult> feedPapers(QString name);

    const FeedTable &table() const { return m_table; }
    const Options &options() const { return m_options; }
    UpstreamClient &upstream() { return *m_client; }

    // The User-Agent for these options.
    static QByteArray userAgentFor(const Options &options);
    // What a cached answer of the feed must have been fetched from to be used: the
    // upstream address, the ISSNs, the tier and the number of papers wanted.
    QString cacheKey(const FeedEntry &entry) const;

private:
    struct Flight;
    QCoro::Task<FeedResult> resolveFeed(FeedEntry entry);
    QCoro::Task<QByteArray> fetchUpstream(FeedEntry entry);

    Options m_options;
    FeedTable m_table;
    static constexpr int kMappingThreads = 4;
    std::unique_ptr<QThreadPool> m_mapping; // mapping and joining of answers
    std::unique_ptr<AnswerCache> m_cache;
    std::unique_ptr<UpstreamClient> m_client;
    QHash<QString, CachedAnswer> m_memory;          // last good answers
    QHash<QString, std::shared_ptr<Flight>> m_flights; // feeds being resolved
};

// The source the program uses when no paper service address is set: one for the
// run, rebuilt when its options change. When the cache file cannot be used it keeps
// answers in memory and says so once on the console.
PaperSource &programSource(const Options &options);

} // namespace papersource
