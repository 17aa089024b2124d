// Synchronisation with the paper service: the result codes, the refresh interval,
// the request address and the answer's format. The run itself is
// PaperRefresh::fetchDataFromWhiteJournals (paper_refresh.h).
#pragma once

#include "store/paper_input.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace qm {

enum class FetchStatus { SUCCESS, SKIPPED_TOO_SOON, FAILED };

// A malformed answer of the paper service.
class FeedFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace feed {

constexpr std::chrono::milliseconds kPauseAfterFeed{5000};
constexpr std::chrono::milliseconds kAnswerTimeLimit{20000}; // scaled like the fixed waits in tests
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr int kAttempts = 2;

// Waits at least the given time, measured on a monotonic clock: a timer may fire a
// little early, so the wait goes on until the deadline has passed.
QCoro::Task<> pauseAtLeast(std::chrono::milliseconds duration);

// The minimum time between two runs, for n = min(followed feeds, stored papers).
std::chrono::minutes refreshInterval(qint64 n);

// The name as it enters the request list: a name with "&" (in the catalogue only
// "JA&E in Press") is first encoded as a whole URI component.
QString requestName(const QString &name);
// Every character a URI query may not hold, percent-encoded as UTF-8 (blank as
// %20); characters a query may hold and existing %XX escapes stay as they are.
QByteArray queryEncode(const QString &text);
// Every character but letters, digits and - _ . ! ~ * ' ( ) percent-encoded.
QByteArray componentEncode(const QString &text);
// base + "/get-papers?journal=...&journal=...", exactly as encoded above.
QUrl papersUrl(const QString &baseUrl, const QStringList &names);

// The answer: a JSON object with an optional "papers" array of paper objects.
// Throws FeedFormatError for anything else.
QList<PaperInput> parseAnswer(const QString &json);
// Decodes a 200 answer's body by its Content-Type (UTF-8 when unlabelled) and parses
// it as above. Pure: the sync runs it on a worker thread.
QList<PaperInput> decodeAnswer(const QByteArray &body, const QByteArray &contentType);

// "lastFetchDate": local date-time, ISO 8601 extended form without zone.
QString formatLocalDateTime(const QDateTime &local);
// Parses an ISO 8601 date-time (T or blank between date and time, any number of
// fraction digits, optional zone); throws std::runtime_error when malformed.
QDateTime parseIsoDateTime(const QString &text);

} // namespace feed
} // namespace qm
