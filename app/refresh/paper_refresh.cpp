// The synchronisation with the paper service (or the built-in paper source): the run
// over the followed feeds and the time of the last run. The answer's format and the
// refresh interval are in feed_sync.cpp; the store keeps what arrives (PaperIntake).
#include "refresh/paper_refresh.h"
#include "base/config.h"
#include "base/console.h"
#include "base/services.h"
#include "net/http_client.h"
#include "refresh/feed_sync.h"
#include "refresh/refresh_run.h"
#include "store/core_data_stack.h"
#include "store/journal_selection.h"
#include "store/paper_intake.h"
#include "store/watch_words.h"
#include "paper_source.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QCoroTimer>
#include <QCoroFuture>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRefresh, "quillmere.refresh")

namespace qm {

namespace {
const QString kLastFetchDateKey = QStringLiteral("lastFetchDate");

void logSync(const QString &line)
{
    console::line(line);
}

PreferenceStore &preferences()
{
    PreferenceStore *prefs = services().preferences;
    if (!prefs)
        throw std::runtime_error("no preference store is registered");
    return *prefs;
}

// The paper service's answer for one request list; with no service address set, the
// built-in paper source answers in-process (upstream failures come back as 502).
QCoro::Task<HttpResponse> paperServiceAnswer(QStringList journals)
{
    const QString base = config::paperServiceUrl();
    if (base.isEmpty()) {
        auto ask = papersource::programSource(config::builtInSourceOptions()).answerRequestNames(journals);
        const papersource::Answer answer = co_await ask;
        co_return HttpResponse{answer.status, answer.body, answer.contentType, {}};
    }
    HttpRequest request;
    request.url = feed::papersUrl(base, journals);
    request.timeLimit = config::fixedWait(feed::kAnswerTimeLimit);
    request.maxBodyBytes = feed::kMaxAnswerBytes;
    auto get = httpGet(request);
    co_return co_await get;
}
} // namespace

namespace {
// One feed request's outcome: the status, and for a 200 the papers of the answer.
struct FeedAnswer {
    int status = 0;
    QList<PaperInput> papers;
};

struct Parsed {
    QList<PaperInput> papers;
    std::exception_ptr error;
};

// Decodes and parses the body on a worker thread: a large answer must not stall the
// interface. (A plain function: the closure is made here, not in a coroutine frame.)
QFuture<Parsed> parseOffThread(QByteArray body, QByteArray contentType)
{
    return QtConcurrent::run([body = std::move(body), contentType = std::move(contentType)]() {
        Parsed out;
        try {
            out.papers = feed::decodeAnswer(body, contentType);
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
}

// Fetches the answer for one request list from the paper service. Throws on a
// connection error, a time limit or a malformed answer.
QCoro::Task<FeedAnswer> fetchFeedAnswer(QStringList journals)
{
    auto get = paperServiceAnswer(journals);
    HttpResponse response = co_await get;
    FeedAnswer answer;
    answer.status = response.status;
    if (response.status != 200)
        co_return answer;
    auto parse = parseOffThread(std::move(response.body), std::move(response.contentType));
    Parsed parsed = co_await parse;
    if (parsed.error)
        std::rethrow_exception(parsed.error);
    answer.papers = std::move(parsed.papers);
    co_return answer;
}
} // namespace

QCoro::Task<> PaperRefresh::fetchPapersByJournals(QStringList journals, std::shared_ptr<RefreshRun> run)
{
    const QString joined = journals.join(QStringLiteral(", "));
    QString reason;
    for (int attempt = 1; attempt <= feed::kAttempts; ++attempt) {
        try {
            auto fetch = fetchFeedAnswer(journals);
            const FeedAnswer answer = co_await fetch;
            if (answer.status == 200) {
                auto store = PaperIntake::insertPapers(answer.papers);
                const QList<bool> stored = co_await store;
                // One line per element, also for those skipped as duplicates.
                for (const PaperInput &p : answer.papers)
                    logSync(QStringLiteral("Inserted paper: ") + p.title + QStringLiteral(" from journal: ") +
                            p.journal);
                if (run) {
                    qint64 added = 0;
                    qint64 watched = 0;
                    const WatchWords *words = WatchWords::instance();
                    for (qsizetype i = 0; i < stored.size() && i < answer.papers.size(); ++i) {
                        if (!stored[i])
                            continue;
                        ++added;
                        if (words->matches(answer.papers[i].title, answer.papers[i].abstract))
                            ++watched;
                    }
                    run->addStored(added, watched);
                }
                co_return;
            }
            reason = QStringLiteral("Status code: ") + QString::number(answer.status);
            logSync(QStringLiteral("Failed to fetch papers for journals: ") + joined + QStringLiteral(". ") + reason);
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
            logSync(QStringLiteral("Attempt ") + QString::number(attempt) + QStringLiteral(" failed for journals: ") +
                    joined + QStringLiteral(". Error: ") + reason);
        }
    }
    throw FeedFetchError(QStringLiteral("Failed to fetch papers for journals: %1 after %2 attempts.")
                             .arg(joined)
                             .arg(feed::kAttempts)
                             .toStdString(),
                         reason);
}

namespace {
// Reads the watch words before the first feed, so that new papers are counted against
// the reader's list. A list that cannot be read counts nothing; the refresh goes on.
QCoro::Task<> loadWatchWords()
{
    try {
        co_await WatchWords::instance()->load();
    } catch (const std::exception &e) {
        qCWarning(lcRefresh).noquote() << "Watch words not read:" << e.what();
    }
}
} // namespace

QCoro::Task<FetchStatus> PaperRefresh::fetchDataFromWhiteJournals(std::shared_ptr<RefreshRun> run)
{
    if (!run)
        run = std::make_shared<RefreshRun>();
    const QDateTime now = QDateTime::currentDateTime();
    auto whiteJob = Journals::getWhiteJournals();
    const JournalSelection selection = co_await whiteJob;
    auto countJob = CoreDataStack::instance()->getPaperCount();
    const qint64 paperCount = co_await countJob;
    const qint64 n = std::min<qint64>(selection.followedCount(), paperCount);
    const std::chrono::minutes interval = feed::refreshInterval(n);
    auto lastJob = getLastFetchDate();
    const std::optional<QDateTime> last = co_await lastJob;
    if (last && last->msecsTo(now) < std::chrono::milliseconds(interval).count()) {
        logSync(QStringLiteral("Less than ") + QString::number(interval.count()) +
                QStringLiteral(" minutes since the last call. Skipping."));
        co_return FetchStatus::SKIPPED_TOO_SOON;
    }

    try {
        // Each feed as it is sent, beside its name in the catalogue.
        QList<QPair<QString, QString>> feeds;
        for (const QString &name : selection.followedNames())
            feeds.append({feed::requestName(name), name});
        if (feeds.isEmpty()) {
            logSync(QStringLiteral("No journals selected to fetch."));
            run->begin(0);
            auto mark = setLastFetchDate();
            co_await mark;
            co_return FetchStatus::SUCCESS;
        }
        std::shuffle(feeds.begin(), feeds.end(), *QRandomGenerator::global());
        co_await loadWatchWords();
        run->begin(int(feeds.size()));
        for (qsizetype i = 0; i < feeds.size(); ++i) {
            run->enterFeed(int(i + 1), feeds[i].second);
            const QStringList batch{feeds[i].first};
            logSync(QStringLiteral("Fetching data for journals: ") + batch.join(QStringLiteral(", ")));
            auto fetch = fetchPapersByJournals(batch, run);
            co_await fetch;
            auto pause = feed::pauseAtLeast(config::fixedWait(feed::kPauseAfterFeed));
            co_await pause;
        }
        run->leaveFeeds();
        auto mark = setLastFetchDate();
        co_await mark;
        logSync(QStringLiteral("All fetch operations completed for whiteJournals."));
        co_return FetchStatus::SUCCESS;
    } catch (const FeedFetchError &e) {
        run->fail(run->currentJournal(), e.reason());
        logSync(QStringLiteral("An error occurred during the fetch process: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        run->fail(run->currentJournal(), QString::fromUtf8(e.what()));
        logSync(QStringLiteral("An error occurred during the fetch process: ") + QString::fromUtf8(e.what()));
    }
    co_return FetchStatus::FAILED;
}

QCoro::Task<> PaperRefresh::setLastFetchDate()
{
    PreferenceStore &prefs = preferences();
    auto write = prefs.setValue(kLastFetchDateKey, feed::formatLocalDateTime(QDateTime::currentDateTime()));
    Q_UNUSED(write); // started, not awaited
    co_return;
}

QCoro::Task<std::optional<QDateTime>> PaperRefresh::getLastFetchDate()
{
    PreferenceStore &prefs = preferences();
    co_await prefs.ready();
    // An unreadable value (not text, not a date-time) counts as absent: otherwise every
    // refresh would fail, and only a successful one rewrites it.
    try {
        const std::optional<QString> stored = prefs.getString(kLastFetchDateKey);
        if (stored)
            co_return feed::parseIsoDateTime(*stored);
    } catch (const std::exception &e) {
        logSync(QStringLiteral("Ignoring the unreadable preference lastFetchDate: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<> PaperRefresh::setLastFetchDateAnHourEarlier()
{
    auto read = getLastFetchDate();
    const std::optional<QDateTime> last = co_await read;
    if (!last)
        co_return;
    auto write = preferences().setValue(kLastFetchDateKey, feed::formatLocalDateTime(last->addSecs(-3600)));
    co_await write;
}

} // namespace qm
