// The joined answers of recent requests, shared by every connection that sends them:
// each holds the body once, with its ETag and the fetch time of its oldest feed, so a
// cached answer costs no joining, hashing or copying per request. Safe to use from
// several threads; bounded in bytes (the oldest entries leave first).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>

namespace gateway {

struct JoinedAnswer {
    QByteArray body;        // {"papers":[...]}
    QByteArray etag;        // quoted
    qint64 oldestMs = 0;    // fetch time of the oldest feed answer in it (0: none)
    qint64 freshUntilMs = 0; // after this the source is asked again
};

// The ETag of a body: the first 128 bits of its SHA-256, quoted.
QByteArray etagOf(const QByteArray &body);

// True when an If-None-Match value (a list of tags, weak ones too, or "*") names `etag`.
bool etagMatches(const QByteArray &ifNoneMatch, const QByteArray &etag);

// The key of a list of distinct names: unambiguous whatever the names hold.
QByteArray answerKey(const QStringList &names);

class JoinedAnswers {
public:
    explicit JoinedAnswers(qint64 maxBytes) : m_maxBytes(maxBytes) {}

    // The answer under `key` while it is fresh at `nowMs`; null otherwise.
    std::shared_ptr<const JoinedAnswer> find(const QByteArray &key, qint64 nowMs) const;
    void put(const QByteArray &key, std::shared_ptr<const JoinedAnswer> answer);

    qint64 bytes() const;
    qsizetype size() const;

private:
    mutable std::mutex m_mutex;
    QHash<QByteArray, std::shared_ptr<const JoinedAnswer>> m_answers;
    std::deque<QByteArray> m_order; // oldest first
    qint64 m_bytes = 0;
    qint64 m_maxBytes;
};

} // namespace gateway
