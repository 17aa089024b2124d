/*
 * Keeps one row per feed in an SQLite table and screens a cache file for damage before it is
 * opened. setAsideIfDamaged opens the file read-only and runs a quick check, and only content
 * errors make it move the file and its journal files to a free name beside it. AnswerCache creates
 * the table in its constructor. load and store each hand one statement to a pool of one thread and
 * await it, so statements on the shared connection run one at a time. The destructor waits for
 * queued jobs before the connection is destroyed.
 */
#include "answer_cache.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <stdexcept>

namespace papersource {

namespace {
// Moves the file and its journal files to a free name beside it; that name, or empty.
QString setAside(const QString &file)
{
    // The name carries the UTC time to the second; when that name is taken, "-2", "-3" and so on
    // are appended until a free name is found.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = file + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = file + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // If the main file cannot be moved, no journal file is moved either, and the empty result
    // tells the caller that nothing changed.
    if (!QFile::rename(file, aside))
        return {};
    // Journal files follow the main file under the same suffixes, so the fresh cache at the
    // original name starts without them; their rename results are not checked.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        if (QFileInfo::exists(file + QLatin1String(suffix)))
            QFile::rename(file + QLatin1String(suffix), aside + QLatin1String(suffix));
    return aside;
}
} // namespace

QString setAsideIfDamaged(const QString &file)
{
    // An empty path, or a path that is missing or is not a regular file: nothing to check or move.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    QString why;
    try {
        // Opened without OPEN_CREATE, so the check never creates a file.
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        // A file that is not a database opens without complaint; the first statement
        // tells, and the check finds damage inside a database.
        const std::string check = db.execAndGet("PRAGMA quick_check").getString();
        // A sound database answers the single row "ok"; any other first row is the first problem
        // found and becomes the reason.
        if (check != "ok")
            why = QString::fromStdString(check);
    } catch (const SQLite::Exception &e) {
        // The low byte is the primary result code, so extended codes compare equal to their base
        // code.
        const int code = e.getErrorCode() & 0xff;
        // Only "not a database" and "corrupt" mean the content is lost; busy, permission or I/O
        // errors leave the file in place.
        if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT)
            return {}; // not a matter of content: opening the cache will say what it is
        why = QString::fromUtf8(e.what());
    }
    if (why.isEmpty())
        return {};
    const QString aside = setAside(file);
    if (aside.isEmpty())
        return {};
    qWarning().noquote() << QStringLiteral("Paper cache %1 was unreadable (%2); moved it to %3 and started a fresh cache")
                                .arg(file, why, aside);
    return aside;
}

AnswerCache::AnswerCache(const QString &file)
{
    // One thread for all jobs: the single connection then serves one statement at a time.
    m_worker.setMaxThreadCount(1);
    // With no path m_db stays null, and load and store return at once.
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error(("cannot create the cache folder " + info.absolutePath()).toStdString());
    try {
        // Kept in a local until the table exists, so m_db is set only for a usable database.
        auto db = std::make_unique<SQLite::Database>(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db->setBusyTimeout(5000);
        // The first statement tells whether the file is a database at all.
        db->exec("CREATE TABLE IF NOT EXISTS answers (feed TEXT PRIMARY KEY, fetched_ms INTEGER NOT NULL, "
                 "source TEXT NOT NULL, papers TEXT NOT NULL)");
        m_db = std::move(db);
    } catch (const std::exception &e) {
        // Any SQLite failure becomes a runtime_error that names the file.
        throw std::runtime_error(("cannot use the cache file " + file + ": ").toStdString() + e.what());
    }
}

AnswerCache::~AnswerCache()
{
    // Queued jobs hold a raw pointer to the connection, so they must finish before m_db is
    // destroyed.
    m_worker.waitForDone();
}

QCoro::Task<std::optional<CachedAnswer>> AnswerCache::load(QString feed)
{
    if (!m_db)
        co_return std::nullopt;
    // The job copies the raw pointer and the feed; the caller resumes after co_await, once the
    // query has run on the worker.
    SQLite::Database *db = m_db.get();
    auto job = QtConcurrent::run(&m_worker, [db, feed]() -> std::optional<CachedAnswer> {
        try {
            SQLite::Statement st(*db, "SELECT fetched_ms, source, papers FROM answers WHERE feed = ?");
            st.bind(1, feed.toStdString());
            // No row for this feed: nothing cached yet.
            if (!st.executeStep())
                return std::nullopt;
            CachedAnswer a;
            a.fetchedAtMs = st.getColumn(0).getInt64();
            a.sourceKey = QString::fromStdString(st.getColumn(1).getString());
            a.papers = QByteArray::fromStdString(st.getColumn(2).getString());
            return a;
        } catch (const std::exception &e) {
            // Any read failure counts as a miss and logs one warning line.
            qWarning().noquote() << "Paper cache unreadable:" << e.what();
            return std::nullopt;
        }
    });
    co_return co_await job;
}

QCoro::Task<> AnswerCache::store(QString feed, CachedAnswer answer)
{
    if (!m_db)
        co_return;
    SQLite::Database *db = m_db.get();
    auto job = QtConcurrent::run(&m_worker, [db, feed, answer] {
        try {
            // INSERT OR REPLACE on the feed key leaves at most one row per feed, the latest
            // written.
            SQLite::Statement st(*db, "INSERT OR REPLACE INTO answers (feed, fetched_ms, source, papers) "
                                      "VALUES (?, ?, ?, ?)");
            st.bind(1, feed.toStdString());
            st.bind(2, static_cast<int64_t>(answer.fetchedAtMs));
            st.bind(3, answer.sourceKey.toStdString());
            st.bind(4, answer.papers.toStdString());
            st.exec();
        } catch (const std::exception &e) {
            // A failed write is logged and dropped; the caller's task still completes normally.
            qWarning().noquote() << "Paper cache not written:" << e.what();
        }
    });
    // Awaited so that, when the task ends, the row is written or the failure has been logged.
    co_await job;
}

} // namespace papersource
