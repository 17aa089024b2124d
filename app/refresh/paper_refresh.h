// The refresh: every followed feed is asked for its papers, one request a feed with a
// pause after each, unless the refresh interval has not passed since the last run.
// Papers come from the paper service when one is set, else from the built-in paper
// source; the store keeps the new ones.
#pragma once

#include "refresh/feed_sync.h"

#include <QDateTime>
#include <QStringList>
#include <QCoroTask>

#include <optional>

namespace qm {

class PaperRefresh {
public:
    // Fetches every followed feed, one request each with a pause after each, unless
    // the refresh interval has not passed since the last run.
    static QCoro::Task<FetchStatus> fetchDataFromWhiteJournals();
    // One request for the names (as the request list holds them), two attempts;
    // stores the papers of the answer. Throws when both attempts failed.
    static QCoro::Task<> fetchPapersByJournals(QStringList journals);

    // "lastFetchDate": the time of the last run.
    static QCoro::Task<> setLastFetchDate();
    static QCoro::Task<std::optional<QDateTime>> getLastFetchDate();
    static QCoro::Task<> setLastFetchDateAnHourEarlier();
};

} // namespace qm
