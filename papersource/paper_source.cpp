/*
 * Answers a request naming feeds with one JSON body of their papers. answer starts feedPapers for
 * every name. feedPapers looks each feed up in the table, and a later asker of a feed already
 * being resolved waits on its shared Flight instead of fetching again. resolveFeed serves an
 * answer still fresh from memory or the cache file; otherwise it calls fetchUpstream, falling back
 * to the last answer when the fetch fails. fetchUpstream pages through Crossref per ISSN and maps
 * each page, and the final merge, on the mapping pool.
 */
#include "paper_source.h"
#include "crossref_mapping.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent>

#include <coroutine>
#include <vector>

namespace papersource {

namespace {
void say(const QString &line)
{
    qInfo().noquote() << line;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A page mapped on a worker thread; `error` set when the page was unusable.
struct PageJob {
    MappedPage page;
    // Holds the exception text so that a mapping failure comes back from the worker as a value;
    // fetchUpstream rethrows it as UpstreamFormatError.
    QString error;
};
} // namespace

// One feed being resolved; later askers of the same feed wait for its result.
struct PaperSource::Flight {
    bool done = false;
    FeedResult result;
    std::vector<std::coroutine_handle<>> waiters;

    // A Flight already done resumes at once. Otherwise the asker's handle is parked until
    // feedPapers finishes, and each waiter gets a copy of the result.
    struct Wait {
        std::shared_ptr<Flight> flight;
        bool await_ready() const { return flight->done; }
        void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
        FeedResult await_resume() const { return flight->result; }
    };
};

// With product P and a usable contact C this gives "P (built-in paper source; mailto:C)",
// otherwise "P (built-in paper source)". An empty product is replaced by the default name.
QByteArray PaperSource::userAgentFor(const Options &options)
{
    QByteArray agent = options.product.isEmpty() ? QByteArray("Quillmere") : options.product;
    agent += " (built-in paper source";
    if (const QString contact = usableContact(options.contact); !contact.isEmpty())
        agent += "; mailto:" + contact.toLatin1();
    agent += ")";
    return agent;
}

PaperSource::PaperSource(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_table(FeedTable::builtIn())
{
    // A missing override file is no error: the built-in table is used. An unreadable or unusable
    // one throws a message holding the file's path, which programSource looks for when it decides
    // to drop the table.
    if (!m_options.overrideFile.isEmpty()) {
        QFile file(m_options.overrideFile);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(("cannot read the feed table " + m_options.overrideFile).toStdString());
            try {
                m_table = m_table.overriddenBy(file.readAll());
            } catch (const std::exception &e) {
                throw std::runtime_error(("the feed table " + m_options.overrideFile + " is not usable: ").toStdString() +
                                         e.what());
            }
        }
    }
    // Trailing slashes are stripped so that the request URLs get one slash before "journals", and
    // so that "U/" and "U" give the same cache key.
    while (m_options.crossrefUrl.endsWith(QLatin1Char('/')))
        m_options.crossrefUrl.chop(1);
    // Mapping has a pool of its own, wider than the machine's global one, so that the
    // program's other work and a few large pages being mapped never hold up the rest.
    m_mapping = std::make_unique<QThreadPool>();
    m_mapping->setMaxThreadCount(kMappingThreads);
    m_cache = std::make_unique<AnswerCache>(m_options.cacheFile);
    m_client = std::make_unique<UpstreamClient>(userAgentFor(m_options), m_options.limits, this);
}

PaperSource::~PaperSource() = default;

// Everything that shapes a feed's answer goes into the key. For upstream U, ISSN 0317-8471, tier
// T5 and 20 wanted papers it is "U|0317-8471|T5|20"; a cached answer under another key is not
// used.
QString PaperSource::cacheKey(const FeedEntry &entry) const
{
    return m_options.crossrefUrl + QLatin1Char('|') + entry.issns.join(QLatin1Char(',')) + QLatin1Char('|') +
           entry.tier + QLatin1Char('|') + QString::number(m_options.wantedPapers);
}

QCoro::Task<Answer> PaperSource::answerRequestNames(QStringList requestNames)
{
    QStringList names;
    for (const QString &n : requestNames)
        names.append(QUrl::fromPercentEncoding(n.toUtf8()));
    auto job = answer(names);
    co_return co_await job;
}

QCoro::Task<Answer> PaperSource::answer(QStringList feedNames)
{
    // Every feed is resolved at once (the client keeps upstream to a few requests at
    // a time); the answer keeps the order of the request.
    std::vector<QCoro::Task<FeedResult>> jobs;
    jobs.reserve(feedNames.size());
    // Every feedPapers task is created before any is awaited; awaiting them in order only fixes
    // the order of the results.
    for (const QString &name : feedNames)
        jobs.push_back(feedPapers(name));
    std::vector<FeedResult> results;
    results.reserve(jobs.size());
    for (auto &job : jobs)
        results.push_back(co_await job);

    Answer answer;
    QStringList failed;
    // oldestMs is the earliest non-zero fetch time among the feeds, and results with fetchedAtMs 0
    // leave it alone: feeds fetched at 5000 and 3000 ms give 3000.
    for (qsizetype i = 0; i < feedNames.size(); ++i) {
        if (!results[size_t(i)].ok)
            failed.append(feedNames[i]);
        else if (results[size_t(i)].fetchedAtMs > 0 &&
                 (answer.oldestMs == 0 || results[size_t(i)].fetchedAtMs < answer.oldestMs))
            answer.oldestMs = results[size_t(i)].fetchedAtMs;
    }
    // One failed feed fails the whole answer: status 502, with the failed names and no papers. The
    // replace handler swaps invalid UTF-8 rather than letting dump throw.
    if (!failed.isEmpty()) {
        answer.status = 502;
        nlohmann::ordered_json error;
        error["error"] = ("No answer from Crossref for: " + failed.join(QStringLiteral(", "))).toStdString();
        answer.body = QByteArray::fromStdString(error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        co_return answer;
    }
    // The arrays are joined on a worker: an answer of many feeds can be large.
    auto join = QtConcurrent::run(m_mapping.get(), [results = std::move(results)] {
        QByteArray body("{\"papers\":[");
        bool first = true;
        for (const FeedResult &r : results) {
            const QByteArray inner = r.papers.mid(1, r.papers.size() - 2);
            if (inner.isEmpty())
                continue;
            if (!first)
                body += ',';
            body += inner;
            first = false;
        }
        body += "]}";
        return body;
    });
    answer.body = co_await join;
    co_return answer;
}

QCoro::Task<FeedResult> PaperSource::feedPapers(QString name)
{
    const std::optional<FeedEntry> entry = m_table.find(name);
    // An unknown feed, or one with no ISSN, is no failure: it adds no papers and does not turn the
    // answer into a 502.
    if (!entry || entry->issns.isEmpty()) {
        say(QStringLiteral("No source for feed: ") + printable(name) +
            (entry ? QStringLiteral(" (the feed table names no ISSN for it)")
                   : QStringLiteral(" (not in the feed table)")));
        FeedResult none;
        none.ok = true;
        co_return none;
    }
    if (const auto it = m_flights.constFind(name); it != m_flights.constEnd()) {
        // Named: g++ 12 destroys a temporary awaiter of a co_await expression twice.
        Flight::Wait wait{*it};
        FeedResult shared = co_await wait;
        co_return shared;
    }
    auto flight = std::make_shared<Flight>();
    m_flights.insert(name, flight);
    FeedResult result;
    // Exceptions are caught so that the flight is always completed and its waiters always resumed.
    try {
        auto job = resolveFeed(*entry);
        result = co_await job;
    } catch (const std::exception &e) {
        result.ok = false;
        result.error = QString::fromUtf8(e.what());
    }
    // The flight leaves the map before its waiters wake, so a request arriving later starts a new
    // resolve. Waiters are resumed from the event loop, not from inside this coroutine.
    m_flights.remove(name);
    flight->done = true;
    flight->result = result;
    for (const std::coroutine_handle<> h : std::exchange(flight->waiters, {}))
        QTimer::singleShot(0, this, [h] { h.resume(); });
    co_return result;
}

QCoro::Task<FeedResult> PaperSource::resolveFeed(FeedEntry entry)
{
    const QString key = cacheKey(entry);
    const qint64 freshMs = std::chrono::milliseconds(m_options.freshFor).count();
    std::optional<CachedAnswer> last;
    if (const auto it = m_memory.constFind(entry.name); it != m_memory.constEnd()) {
        last = *it;
    } else {
        auto load = m_cache->load(entry.name);
        last = co_await load;
    }
    if (last && last->sourceKey != key)
        last.reset(); // fetched for other ISSNs or another upstream
    const qint64 now = nowMs();
    // Fresh means 0 <= age < freshMs, so a fetch time in the future counts as stale. With freshMs
    // 3,600,000, an answer fetched 1,000,000 ms ago is returned without a request.
    if (last && now - last->fetchedAtMs >= 0 && now - last->fetchedAtMs < freshMs) {
        m_memory.insert(entry.name, *last);
        co_return FeedResult{true, last->papers, last->fetchedAtMs, {}};
    }
    try {
        auto fetch = fetchUpstream(entry);
        QByteArray papers = co_await fetch;
        // The fetch time is taken when the fetch ends. The answer is written to memory and the
        // cache file before it is returned.
        CachedAnswer fresh{papers, nowMs(), key};
        m_memory.insert(entry.name, fresh);
        auto store = m_cache->store(entry.name, fresh);
        co_await store;
        co_return FeedResult{true, papers, fresh.fetchedAtMs, {}};
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        // An old answer under the same key is preferred to a failure. It is reported as ok with
        // its old fetch time, which then shows in the answer's oldestMs.
        if (last) {
            say(QStringLiteral("Crossref request failed for feed: ") + printable(entry.name) + QStringLiteral(". Error: ") +
                printable(error) + QStringLiteral(". Using the answer of ") +
                QDateTime::fromMSecsSinceEpoch(last->fetchedAtMs).toString(Qt::ISODate));
            co_return FeedResult{true, last->papers, last->fetchedAtMs, {}};
        }
        say(QStringLiteral("Crossref request failed for feed: ") + printable(entry.name) + QStringLiteral(". Error: ") +
            printable(error));
        co_return FeedResult{false, "[]", 0, error};
    }
}

QCoro::Task<QByteArray> PaperSource::fetchUpstream(FeedEntry entry)
{
    // Every ISSN of the feed is asked (a journal deposits some works under its print
    // ISSN and some under its electronic one); the pages are merged by DOI. An ISSN
    // upstream does not know is skipped; any other failure fails the feed.
    std::vector<MappedPage> pages;
    bool anyKnown = false;
    int otherJournalWorks = 0;
    QStringList otherJournals;
    for (const QString &issn : entry.issns) {
        // papers counts the works kept for this ISSN only, so each ISSN may bring up to
        // wantedPapers. The merge keeps a repeated DOI from the first ISSN that gave it.
        int papers = 0;
        for (int page = 0; page < m_options.maxPages; ++page) {
            QUrl url(m_options.crossrefUrl + QStringLiteral("/journals/") + issn + QStringLiteral("/works"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("filter"), QStringLiteral("type:journal-article"));
            query.addQueryItem(QStringLiteral("sort"), QStringLiteral("published"));
            query.addQueryItem(QStringLiteral("order"), QStringLiteral("desc"));
            query.addQueryItem(QStringLiteral("rows"), QString::number(m_options.pageRows));
            // Pages are asked by offset: with 50 rows, page 2 starts at 100.
            query.addQueryItem(QStringLiteral("offset"), QString::number(page * m_options.pageRows));
            query.addQueryItem(QStringLiteral("select"),
                               QStringLiteral("DOI,title,author,published-online,published-print,issued,abstract,type,"
                                              "container-title"));
            url.setQuery(query);
            auto get = m_client->get(url);
            const UpstreamReply reply = co_await get;
            // Only a 404 on the first page skips the ISSN; a 404 on a later page fails the feed
            // like any other status.
            if (reply.status == 404 && page == 0)
                break; // not an ISSN upstream knows
            if (reply.status != 200)
                throw UpstreamError("Crossref answered status " + std::to_string(reply.status));
            anyKnown = true;
            // The worker gets copies of the body and the entry, so it touches nothing the
            // coroutine owns. rows caps the items read, as upstream may list more.
            auto map = QtConcurrent::run(m_mapping.get(), [body = reply.body, entry, rows = m_options.pageRows] {
                PageJob job;
                try {
                    job.page = mapWorksPage(body, entry, rows);
                } catch (const std::exception &e) {
                    job.error = QString::fromUtf8(e.what());
                }
                return job;
            });
            PageJob mapped = co_await map;
            if (!mapped.error.isEmpty())
                throw UpstreamFormatError(mapped.error.toStdString());
            papers += int(mapped.page.works.size());
            otherJournalWorks += mapped.page.otherJournalWorks;
            for (const QString &name : std::as_const(mapped.page.otherJournals))
                if (!otherJournals.contains(name))
                    otherJournals.append(name);
            // The end is judged by items listed, not papers kept. A full page of 50 whose works
            // were all dropped still leads to the next page, while 37 items end this ISSN.
            const bool last = mapped.page.itemCount < m_options.pageRows;
            pages.push_back(std::move(mapped.page));
            if (last || papers >= m_options.wantedPapers)
                break;
        }
    }
    if (!anyKnown)
        throw UpstreamError("Crossref knows none of the ISSNs " + entry.issns.join(QStringLiteral(", ")).toStdString());
    if (otherJournalWorks > 0)
        say(QStringLiteral("Works of other journals left out for feed: ") + printable(entry.name) + QStringLiteral(": ") +
            QString::number(otherJournalWorks) + QStringLiteral(" (") + printable(otherJournals.join(QStringLiteral("; "))) +
            QStringLiteral(")"));
    auto join = QtConcurrent::run(m_mapping.get(), [pages = std::move(pages)] { return papersArray(pages); });
    co_return co_await join;
}

// The source is rebuilt only when one of the five compared fields changes; a change in any other
// field keeps the old source. current records the options asked for, not those a fallback used, so
// the same options do not retry a failing table or cache.
PaperSource &programSource(const Options &options)
{
    static std::unique_ptr<PaperSource> source;
    static Options current;
    const auto same = [](const Options &a, const Options &b) {
        return a.crossrefUrl == b.crossrefUrl && a.contact == b.contact && a.cacheFile == b.cacheFile &&
               a.overrideFile == b.overrideFile && a.product == b.product;
    };
    if (!source || !same(current, options)) {
        // A malformed user table or an unusable cache file costs only itself.
        Options tried = options;
        // Each failure sheds one thing. At step 0, a message naming the override file drops the
        // table; otherwise the cache file is dropped; with nothing left to drop, the error is
        // rethrown. A bad table plus a bad cache file thus take three attempts, and a failed
        // attempt leaves the previous source in place.
        for (int step = 0;; ++step) {
            try {
                source = std::make_unique<PaperSource>(tried);
                break;
            } catch (const std::exception &e) {
                const bool dropTable = step == 0 && !tried.overrideFile.isEmpty() &&
                                       QString::fromUtf8(e.what()).contains(tried.overrideFile);
                say(QStringLiteral("Paper source: ") + printable(QString::fromUtf8(e.what())) +
                    (dropTable ? QStringLiteral("; the built-in feed table is used")
                               : QStringLiteral("; answers are kept in memory only")));
                if (dropTable)
                    tried.overrideFile.clear();
                else if (!tried.cacheFile.isEmpty())
                    tried.cacheFile.clear();
                else
                    throw;
            }
        }
        current = options;
    }
    return *source;
}

} // namespace papersource
