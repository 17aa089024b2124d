// The refresh: every followed feed is asked for its papers, one request a feed with a
// pause after each, unless the refresh interval has not passed since the last run.
// Papers come from the paper service when one is set, else from the built-in paper
// source; the store keeps the new ones.
#pragma once

#include "refresh/feed_sync.h"

#include <QDateTime>
#include <QStringList>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qm {

class RefreshRun;

// Both attempts for one request list failed: the message names the list, reason
// tells what went wrong the last time.
class FeedFetchError : public std::runtime_error {
public:
    FeedFetchError(const std::string &message, QString reason)
        : std::runtime_error(message)
        , m_reason(std::move(reason))
    {
    }
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

class PaperRefresh {
public:
    // Fetches every followed feed, one request each with a pause after each, unless
    // the refresh interval has not passed since the last run. When a run is given,
    // it hears the progress, the count of new papers and where a failure stopped.
    static QCoro::Task<FetchStatus> fetchDataFromWhiteJournals(std::shared_ptr<RefreshRun> run = {});
    // One request for the names (as the request list holds them), two attempts;
    // stores the papers of the answer (counted in run when given). Throws
    // FeedFetchError when both attempts failed.
    static QCoro::Task<> fetchPapersByJournals(QStringList journals, std::shared_ptr<RefreshRun> run = {});

    // "lastFetchDate": the time of the last run.
    static QCoro::Task<> setLastFetchDate();
    static QCoro::Task<std::optional<QDateTime>> getLastFetchDate();
    static QCoro::Task<> setLastFetchDateAnHourEarlier();
};

} // namespace qm
