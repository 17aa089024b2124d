#include "store/core_data_stack.h"
#include "shell/console.h"
#include "shell/services.h"
#include "store/folded_keys.h"

#include <QDir>
#include <QLoggingCategory>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <functional>
#include <future>

Q_LOGGING_CATEGORY(lcDatabase, "quillmere.database")

namespace qm {

namespace {

QList<Paper> readPapers(SQLite::Statement &st)
{
    QList<Paper> papers;
    while (st.executeStep())
        papers.append(Paper::fromStatement(st));
    return papers;
}

qint64 count(SQLite::Database &db, const char *sql)
{
    SQLite::Statement st(db, sql);
    if (!st.executeStep() || st.getColumn(0).isNull())
        return 0;
    return st.getColumn(0).getInt64();
}

void bindValues(SQLite::Statement &st, std::initializer_list<QVariant> values)
{
    int i = 1;
    for (const QVariant &v : values) {
        if (v.metaType().id() == QMetaType::QString)
            st.bind(i++, v.toString().toStdString());
        else
            st.bind(i++, static_cast<int64_t>(v.toLongLong()));
    }
}

// Runs one statement with its bound values and answers the number of rows changed.
int execBound(SQLite::Database &db, const char *sql, std::initializer_list<QVariant> values)
{
    SQLite::Statement st(db, sql);
    bindValues(st, values);
    return st.exec();
}

QList<Paper> listBound(SQLite::Database &db, const char *sql, std::initializer_list<QVariant> values)
{
    SQLite::Statement st(db, sql);
    bindValues(st, values);
    return readPapers(st);
}

const QString kAll = QStringLiteral("All");
const QString kFavouriteTier = QStringLiteral("TF");

void log(const QString &line)
{
    console::line(line);
}

} // namespace

QString CoreDataStack::foldCase(const QString &text)
{
    return foldedkeys::fold(text);
}

CoreDataStack::CoreDataStack(QObject *parent)
    : QObject(parent)
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

CoreDataStack::~CoreDataStack()
{
    m_thread.waitForDone();
}

CoreDataStack *CoreDataStack::instance()
{
    static CoreDataStack *stack = new CoreDataStack(); // never a second one; lives for the run
    return stack;
}

CoreDataStack *CoreDataStack::create(QQmlEngine *, QJSEngine *)
{
    CoreDataStack *stack = instance();
    QJSEngine::setObjectOwnership(stack, QJSEngine::CppOwnership);
    return stack;
}

QCoro::Task<> CoreDataStack::database()
{
    auto job = run([](SQLite::Database &) {});
    co_await job;
}

QString CoreDataStack::databasePath() const
{
    return m_path;
}

void CoreDataStack::close()
{
    runAndWait([this] {
        if (!m_db)
            return;
        try {
            m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception &e) {
            // Another instance still reading: the log stays for it, and the last
            // connection to close moves it into the file.
            qCWarning(lcDatabase).noquote() << "Could not checkpoint the paper database:" << e.what();
        }
        m_db.reset();
        m_closed = true;
    });
}

void CoreDataStack::closeForTesting()
{
    runAndWait([this] { m_db.reset(); });
}

// Runs fn on the database thread after every job queued before it, and waits for it.
// Not QFuture::waitForFinished(): that runs a job still queued on the waiting thread
// itself, beside the job the database thread is running (closing the connection under
// a running query crashed the program when it was ended during start-up).
void CoreDataStack::runAndWait(std::function<void()> fn)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    m_thread.start([&fn, &done] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

SQLite::Database &CoreDataStack::_initDatabase()
{
    if (m_db)
        return *m_db;
    if (m_closed)
        throw std::runtime_error("the paper database is closed");

    DatabaseLocation *location = services().database;
    if (!location)
        throw std::runtime_error("no database location service is registered");
    const QString dir = location->databasesPath();
    const QString path = QDir(dir).filePath(QString::fromLatin1(kFileName));
    m_path = path;
    try {
        if (!QDir().mkpath(dir))
            throw std::runtime_error("cannot create the directory " + dir.toStdString());
        auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Reading the schema version is the first statement: a file that is not a
        // database fails here, before anything could write to it.
        db->execAndGet("PRAGMA user_version");
        db->exec("PRAGMA busy_timeout = 5000");
        // Write transactions take the write lock at their start: another instance
        // writing at the same time makes this one wait (busy_timeout) instead of
        // failing with "database is locked" halfway through.
        SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
        if (db->execAndGet("PRAGMA user_version").getInt() == 0) { // another instance may have made it
            db->exec(kCreateTable);
            db->exec(kCreateIndex);
            db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        }
        foldedkeys::migrate(*db);
        db->exec(kCreateReadStateIndex);
        for (const char *index : kCreateListIndexes)
            db->exec(index);
        tx.commit();
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        m_db = std::move(db);
    } catch (const std::exception &e) {
        qCCritical(lcDatabase).noquote() << "Could not open the paper database" << path << ":" << e.what();
        throw;
    }
    return *m_db;
}

// ---- Counts ----

QCoro::Task<qint64> CoreDataStack::getUnReadPaperCount()
{
    auto job = run([](SQLite::Database &db) { return count(db, "SELECT COUNT(*) FROM papers WHERE isRead = 0"); });
    co_return co_await job;
}

QCoro::Task<qint64> CoreDataStack::getPaperCount()
{
    auto job = run([](SQLite::Database &db) { return count(db, "SELECT COUNT(*) FROM papers"); });
    co_return co_await job;
}

QCoro::Task<qint64> CoreDataStack::getReadPaperCount()
{
    auto job = run([](SQLite::Database &db) { return count(db, "SELECT COUNT(*) FROM papers WHERE isRead = 1"); });
    co_return co_await job;
}

QCoro::Task<qint64> CoreDataStack::getUniqueJournalCount()
{
    auto job = run(
        [](SQLite::Database &db) { return count(db, "SELECT COUNT(DISTINCT journal) FROM papers"); });
    co_return co_await job;
}

QCoro::Task<QHash<QString, qint64>> CoreDataStack::getPaperCountsByTier()
{
    auto job = run([](SQLite::Database &db) {
        SQLite::Statement st(db, "    SELECT tier, COUNT(*) as count \n    FROM papers \n    WHERE isRead = 0 \n"
                                 "    GROUP BY tier\n  ");
        QHash<QString, qint64> counts;
        counts.insert(kAll, 0);
        while (st.executeStep()) {
            const auto tier = st.getColumn("tier");
            const QString key = tier.isNull() ? QStringLiteral("Unknown") : QString::fromUtf8(tier.getText());
            const auto c = st.getColumn("count");
            const qint64 value = c.isNull() ? 0 : c.getInt64();
            counts.insert(key, value);
            if (key != kFavouriteTier)
                counts[kAll] += value;
        }
        return counts;
    });
    co_return co_await job;
}

// ---- Lists ----

QCoro::Task<QList<Paper>> CoreDataStack::getPapersSortedByDate(QString tier)
{
    auto job = run([tier](SQLite::Database &db) {
        if (tier == kAll)
            return listBound(db, "SELECT * FROM papers WHERE isRead = ? ORDER BY fdate DESC, journal ASC", {0});
        return listBound(db, "SELECT * FROM papers WHERE tier = ? AND isRead = ? ORDER BY fdate DESC, journal ASC",
                         {tier, 0});
    });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getPapersSortedByJournal(QString tier)
{
    auto job = run([tier](SQLite::Database &db) {
        if (tier == kAll)
            return listBound(db, "SELECT * FROM papers WHERE isRead = ? ORDER BY journal ASC, date DESC", {0});
        return listBound(db, "SELECT * FROM papers WHERE tier = ? AND isRead = ? ORDER BY journal ASC, date DESC",
                         {tier, 0});
    });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getPapersByTier()
{
    auto job = run([](SQLite::Database &db) { return listBound(db, "SELECT * FROM papers WHERE isRead = ?", {0}); });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getReadPapersByTier()
{
    auto job = run([](SQLite::Database &db) { return listBound(db, "SELECT * FROM papers WHERE isRead = ?", {1}); });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getRead2PapersByTier()
{
    auto job = run([](SQLite::Database &db) {
        return listBound(db, "SELECT * FROM papers WHERE tier = ? AND isRead = ?", {kFavouriteTier, 2});
    });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getAllPapers()
{
    auto job = run([](SQLite::Database &db) { return listBound(db, "SELECT * FROM papers", {}); });
    co_return co_await job;
}

// ---- Updates ----

namespace {
constexpr const char *kSetIsRead = "UPDATE papers SET isRead = ? WHERE id = ?";
constexpr const char *kSetTier = "UPDATE papers SET tier = ? WHERE id = ?";

// Logs the outcome of the second step of adding a favourite; true when a row changed.
bool logRead2(const QString &id, int changed)
{
    if (changed != 0)
        log(QStringLiteral("Paper marked as read2: ") + id);
    else
        log(QStringLiteral("No rows updated, check if the ID exists: ") + id);
    return changed != 0;
}
} // namespace

QCoro::Task<bool> CoreDataStack::markPaperAsRead(QString id)
{
    co_await database();
    log(QStringLiteral("Marking paper as read, ID: ") + id);
    log(QStringLiteral("Attempting to update paper with ID: ") + id);
    try {
        auto job = run([id](SQLite::Database &db) { return execBound(db, kSetIsRead, {Read, id}); });
        const int changed = co_await job;
        log(QStringLiteral("Update completed with count: ") + QString::number(changed));
        co_return changed != 0;
    } catch (const std::exception &e) {
        log(QStringLiteral("Error during update: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<bool> CoreDataStack::markPaperAsRead2(QString id)
{
    co_await database();
    log(QStringLiteral("Marking paper as read2, ID: ") + id);
    try {
        auto job = run([id](SQLite::Database &db) { return execBound(db, kSetIsRead, {Favourite, id}); });
        const int changed = co_await job;
        co_return logRead2(id, changed);
    } catch (const std::exception &e) {
        log(QStringLiteral("Error marking paper as read2: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<> CoreDataStack::updatePaperTier(QString id)
{
    auto job = run([id](SQLite::Database &db) { execBound(db, kSetTier, {kFavouriteTier, id}); });
    co_await job;
}

QCoro::Task<> CoreDataStack::readTFPaperById(QString id)
{
    auto job = run([id](SQLite::Database &db) { execBound(db, kSetIsRead, {Read, id}); });
    co_await job;
}

QCoro::Task<> CoreDataStack::markAllPapersAsRead(QString tier)
{
    auto job = run([tier](SQLite::Database &db) {
        if (tier == kAll)
            execBound(db, "UPDATE papers SET isRead = ? WHERE isRead = ?", {Read, Unread});
        else
            execBound(db, "UPDATE papers SET isRead = ? WHERE tier = ? AND isRead = ?", {Read, tier, Unread});
    });
    co_await job;
}

QCoro::Task<> CoreDataStack::addPaperToFavorites(QString id)
{
    co_await database();
    log(QStringLiteral("Marking paper as read2, ID: ") + id);
    int changed = 0;
    try {
        // Both steps in one transaction: the paper is either a favourite afterwards
        // or exactly as it was.
        auto job = run([id](SQLite::Database &db) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            const int moved = execBound(db, kSetTier, {kFavouriteTier, id});
            const int marked = execBound(db, kSetIsRead, {Favourite, id});
            if (moved == 0 || marked == 0)
                return 0; // rolled back by the transaction's destructor
            tx.commit();
            return marked;
        });
        changed = co_await job;
    } catch (const std::exception &e) {
        log(QStringLiteral("Error marking paper as read2: ") + QString::fromUtf8(e.what()));
        throw;
    }
    if (!logRead2(id, changed))
        throw std::runtime_error("No paper with the ID " + id.toStdString());
}

// ---- Deletes ----

QCoro::Task<> CoreDataStack::deletePaperById(QString id)
{
    auto job = run([id](SQLite::Database &db) { execBound(db, "DELETE FROM papers WHERE id = ?", {id}); });
    co_await job;
}

QCoro::Task<> CoreDataStack::deleteAllPapers()
{
    auto job = run([](SQLite::Database &db) { execBound(db, "DELETE FROM papers", {}); });
    co_await job;
}

QCoro::Task<> CoreDataStack::deleteAllReadPapers()
{
    auto job = run([](SQLite::Database &db) { execBound(db, "DELETE FROM papers WHERE isRead = ?", {Read}); });
    co_await job;
}

} // namespace qm
