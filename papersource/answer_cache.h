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
    // Opens or creates `file` (its folder is created). Throws std::runtime_error with
    // a reason when the folder or the file cannot be used (a file that is not a
    // database is left as it is). An empty path keeps nothing on disk.
    explicit AnswerCache(const QString &file);
    ~AnswerCache();

    QCoro::Task<std::optional<CachedAnswer>> load(QString feed);
    QCoro::Task<> store(QString feed, CachedAnswer answer);

private:
    std::unique_ptr<SQLite::Database> m_db;
    QThreadPool m_worker;
};

// For a service that must start whatever its cache holds: when `file` exists and is
// not a readable database (or a damaged one), it is only a lost cache, so it is renamed
// aside with its journal files, one line says so, and the name it got is returned; a
// fresh cache can then be opened at `file`. Empty when nothing was moved.
QString setAsideIfDamaged(const QString &file);

} // namespace papersource
