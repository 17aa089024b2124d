/*
 * Stores finished answer bodies under keys from answerKey and supports conditional requests:
 * etagOf hashes a body into a quoted tag, and etagMatches tests that tag against an If-None-Match
 * value. JoinedAnswers guards a hash of shared, read-only answers and a deque of insertion order
 * with one mutex. put charges each entry its body plus key bytes and evicts from the front of the
 * deque until the total fits, while find only hides stale entries.
 */
#include "joined_answers.h"

#include <QCryptographicHash>

namespace gateway {

QByteArray etagOf(const QByteArray &body)
{
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(32) + '"';
}

bool etagMatches(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (QByteArray tag : ifNoneMatch.split(',')) {
        tag = tag.trimmed();
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == "*" || tag == etag)
            return true;
    }
    return false;
}

QByteArray answerKey(const QStringList &names)
{
    QByteArray key;
    for (const QString &name : names) {
        const QByteArray utf8 = name.toUtf8();
        // The length prefix keeps name boundaries apart: ["ab","c"] gives 2:ab1:c while ["a","bc"]
        // gives 1:a2:bc.
        key += QByteArray::number(utf8.size());
        key += ':';
        key += utf8;
    }
    return key;
}

std::shared_ptr<const JoinedAnswer> JoinedAnswers::find(const QByteArray &key, qint64 nowMs) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_answers.constFind(key);
    // A stale entry stays stored and counted in m_bytes until put replaces or evicts it.
    if (it == m_answers.constEnd() || nowMs >= (*it)->freshUntilMs)
        return nullptr;
    return *it;
}

void JoinedAnswers::put(const QByteArray &key, std::shared_ptr<const JoinedAnswer> answer)
{
    const qint64 size = answer->body.size() + key.size();
    if (size > m_maxBytes)
        return;
    std::lock_guard lock(m_mutex);
    if (const auto it = m_answers.find(key); it != m_answers.end()) {
        // A replaced key keeps its place in m_order, so it is evicted by the time of its first
        // insertion.
        m_bytes -= (*it)->body.size() + key.size();
        *it = std::move(answer);
    } else {
        m_answers.insert(key, std::move(answer));
        m_order.push_back(key);
    }
    m_bytes += size;
    while (m_bytes > m_maxBytes && !m_order.empty()) {
        const QByteArray oldest = m_order.front();
        m_order.pop_front();
        if (const auto it = m_answers.find(oldest); it != m_answers.end()) {
            m_bytes -= (*it)->body.size() + oldest.size();
            m_answers.erase(it);
        }
    }
}

qint64 JoinedAnswers::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

qsizetype JoinedAnswers::size() const
{
    std::lock_guard lock(m_mutex);
    return m_answers.size();
}

} // namespace gateway
