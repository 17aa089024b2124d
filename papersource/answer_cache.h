// The last good answer of each feed, kept in an SQLite file so that a refresh within
// the freshness period, or a restart, does not ask upstream again. Every statement
// runs on one worker thread; a row is written whole or not at all.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThreadPool>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

namespace papersource {

struct CachedAnswer {
    QByteArray papers;  // the feed's "papers" array as JSON text
    qint64 fetchedAtMs = 0;
    QString sourceKey;  // what it was fetched from (ISSNs and upstream address)
};

class AnswerCache {
public:
    // Opens or creates `file` (its folder is created). A file that is not a database,
    // or a damaged one, is only a lost cache: it is renamed aside (with its journal),
    // one line says so, and a fresh file is started. Throws std::runtime_error with a
    // reason when the folder or the file cannot be used otherwise. An empty path keeps
    // nothing on disk.
    explicit AnswerCache(const QString &file);
    ~AnswerCache();

    QCoro::Task<std::optional<CachedAnswer>> load(QString feed);
    QCoro::Task<> store(QString feed, CachedAnswer answer);

    // Where a damaged cache file was moved at opening (empty when none was).
    QString setAsideFile() const { return m_setAside; }

private:
    std::unique_ptr<SQLite::Database> m_db;
    QThreadPool m_worker;
    QString m_setAside;
};

} // namespace papersource
