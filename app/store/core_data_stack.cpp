/*
 * Serves the paper database's counts, lists, marks and deletes by posting each statement as a job
 * onto a one-thread pool that owns the single SQLite connection, which _initDatabase opens on
 * first use. Each public method wraps its statement in a lambda over SQLite::Database, hands it to
 * run() and co_awaits the result. Changes go through changeRows, which puts an optional undo copy
 * and the statement in one IMMEDIATE transaction; a change of at least one row is then announced
 * with papersChanged after the job returns. close() and closeForTesting() use runAndWait, so they
 * block until every earlier job has run. Open failures are reported through the openProblem
 * property, which is updated on the object's own thread.
 */
#include "store/core_data_stack.h"
#include "base/console.h"
#include "base/services.h"
#include "store/store_job.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <functional>
#include <future>

Q_LOGGING_CATEGORY(lcDatabase, "quillmere.database")

namespace qm {

namespace {

// Steps the statement to its end and turns each row into a Paper; no rows gives an empty list.
QList<Paper> readPapers(SQLite::Statement &st)
{
    QList<Paper> papers;
    while (st.executeStep())
        papers.append(Paper::fromStatement(st));
    return papers;
}

// Answers the first column of the first row, or 0 when the query yields no row or a NULL.
qint64 count(SQLite::Database &db, const char *sql)
{
    SQLite::Statement st(db, sql);
    if (!st.executeStep() || st.getColumn(0).isNull())
        return 0;
    return st.getColumn(0).getInt64();
}

// Binds the values to the placeholders in order, counting from 1 as SQLite does. A QString is
// bound as UTF-8 text and anything else as a 64-bit integer through toLongLong. Example: {tier, 0}
// binds ?1 as the tier text and ?2 as the integer 0.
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
    // exec answers the number of rows SQLite reports changed. For an UPDATE this counts every row
    // the WHERE matched, even when the value was already set.
    return st.exec();
}

QList<Paper> listBound(SQLite::Database &db, const char *sql, std::initializer_list<QVariant> values)
{
    SQLite::Statement st(db, sql);
    bindValues(st, values);
    return readPapers(st);
}

// The tier name that means any tier in the lists, and also the key of the sum in
// getPaperCountsByTier.
const QString kAll = QStringLiteral("All");
// The tier code of favourites; getPaperCountsByTier leaves it out of the "All" sum.
const QString kFavouriteTier = QStringLiteral("TF");

void log(const QString &line)
{
    console::line(line);
}

} // namespace

CoreDataStack::CoreDataStack(QObject *parent)
    : QObject(parent)
{
    // Registered so that papersChanged can carry a PaperChange across queued connections.
    qRegisterMetaType<qm::PaperChange>();
    // One thread that never expires, so jobs of equal priority run one at a time, in the order
    // they were started, and always on the same thread, the one that owns the connection.
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

CoreDataStack::~CoreDataStack()
{
    // Waits for the queued jobs to finish before the pool and the connection are destroyed.
    m_thread.waitForDone();
}

// Built on the first call; a function-local static makes that creation thread-safe.
CoreDataStack *CoreDataStack::instance()
{
    static CoreDataStack *stack = new CoreDataStack(); // never a second one; lives for the run
    return stack;
}

// The QML singleton factory. It answers the same object C++ code uses and marks it C++-owned, so
// the JS engine does not delete it.
CoreDataStack *CoreDataStack::create(QQmlEngine *, QJSEngine *)
{
    CoreDataStack *stack = instance();
    QJSEngine::setObjectOwnership(stack, QJSEngine::CppOwnership);
    return stack;
}

namespace {
// Why a folder cannot be made: the first part of its path that is in the way.
QString folderProblem(const QString &dir)
{
    // Walks up from dir to the nearest part that exists, stopping at the root, where absolutePath
    // equals the file path. It then names why that part blocks mkpath. Example: for /a/b/c where
    // /a is a file, /a/b/c and /a/b do not exist, so the walk stops at /a and answers "/a is a
    // file, not a folder".
    QFileInfo part(dir);
    while (!part.exists() && !part.isRoot() && part.absolutePath() != part.absoluteFilePath())
        part = QFileInfo(part.absolutePath());
    if (part.exists() && !part.isDir())
        return part.absoluteFilePath() + QStringLiteral(" is a file, not a folder");
    if (part.exists() && !part.isWritable())
        return QStringLiteral("no permission to write in ") + part.absoluteFilePath();
    return QStringLiteral("the folder ") + dir + QStringLiteral(" cannot be made");
}
} // namespace

QCoro::Task<> CoreDataStack::database()
{
    // An empty job. run() opens the database before running any job, so awaiting this job passes
    // an open error on to the caller.
    auto job = run([](SQLite::Database &) {});
    co_await job;
}

QString CoreDataStack::databasePath() const
{
    return m_path;
}

void CoreDataStack::close()
{
    // Runs after every earlier job. A TRUNCATE checkpoint copies the write-ahead log into the
    // database file and empties the log.
    runAndWait([this] {
        // When the connection was never opened or was already dropped, the lambda returns early
        // and m_closed stays false, so a later job may still open the file.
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
        // From here on, _initDatabase refuses every job instead of reopening the file.
        m_closed = true;
    });
}

void CoreDataStack::closeForTesting()
{
    // Drops the connection but leaves m_closed unset, so the next job opens the file again.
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
    // fn and done are captured by reference. finished.get() keeps this frame alive until the job
    // has set the promise, and it rethrows any exception from fn on the calling thread.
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
    // After a successful open the connection is kept, so every later job returns here at once.
    if (m_db)
        return *m_db;
    if (m_closed)
        throw std::runtime_error("the paper database is closed");

    // The location is asked for on every attempt, because a failed open keeps nothing. A later job
    // can therefore succeed once the folder or the file changes.
    DatabaseLocation *location = services().database;
    if (!location)
        throw std::runtime_error("no database location service is registered");
    const QString dir = location->databasesPath();
    const QString path = QDir(dir).filePath(QString::fromLatin1(kFileName));
    // Set before the attempt, so that databasePath() names the file even when the open fails.
    m_path = path;
    try {
        // mkpath also answers true when the folder already exists. On false, folderProblem names
        // the part that is in the way.
        if (!QDir().mkpath(dir))
            throw std::runtime_error(folderProblem(dir).toStdString());
        m_db = schema::open(path);
    } catch (const schema::NewerFileError &e) {
        // Left as it is. The line says whose file it is, once: every later store call
        // looks at the file again (it may have been replaced) but says nothing new.
        static std::string said; // touched only on the database thread
        // said holds the last message printed. A different message is printed and then replaces
        // it.
        if (said != e.what()) {
            said = e.what();
            console::line(QString::fromUtf8(e.what()));
        }
        // Queued to the object's thread; the rethrow that follows lets the awaiting caller see the
        // error.
        reportOpenProblem(QString::fromUtf8(e.what()));
        throw;
    } catch (const std::exception &e) {
        qCCritical(lcDatabase).noquote() << "Could not open the paper database" << path << ":" << e.what();
        reportOpenProblem(QStringLiteral("The paper database %1 cannot be opened: %2")
                              .arg(path, QString::fromUtf8(e.what())));
        throw;
    }
    // A successful open clears any earlier problem, which sets openProblem back to empty.
    reportOpenProblem({});
    return *m_db;
}

void CoreDataStack::reportOpenProblem(const QString &problem)
{
    // Called on the database thread. invokeMethod with this as the context object queues the
    // functor to the object's thread, where m_openProblem is read. The signal is emitted only when
    // the text actually changes, so repeated identical failures emit once.
    QMetaObject::invokeMethod(this, [this, problem] {
        if (m_openProblem == problem)
            return;
        m_openProblem = problem;
        emit openProblemChanged();
    });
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
        // Counts unread papers only.
        SQLite::Statement st(db, "    SELECT tier, COUNT(*) as count \n    FROM papers \n    WHERE isRead = 0 \n"
                                 "    GROUP BY tier\n  ");
        QHash<QString, qint64> counts;
        // Inserted first, so "All" is present and 0 even when there are no unread papers.
        counts.insert(kAll, 0);
        while (st.executeStep()) {
            const auto tier = st.getColumn("tier");
            const QString key = tier.isNull() ? QStringLiteral("Unknown") : QString::fromUtf8(tier.getText());
            const auto c = st.getColumn("count");
            const qint64 value = c.isNull() ? 0 : c.getInt64();
            counts.insert(key, value);
            // Each tier is stored under its code and every tier except TF is added to "All".
            // Example: rows (A, 3), (TF, 2) and (NULL, 1) give {All: 4, A: 3, TF: 2, Unknown: 1}.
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
        // "All" drops the tier filter; any other value is bound as the tier text next to isRead 0.
        // Rows come newest fdate first, and rows with the same fdate are ordered by journal.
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
        // Uses the same filters as the date list, ordered by journal and then by the date column
        // descending within each journal.
        if (tier == kAll)
            return listBound(db, "SELECT * FROM papers WHERE isRead = ? ORDER BY journal ASC, date DESC", {0});
        return listBound(db, "SELECT * FROM papers WHERE tier = ? AND isRead = ? ORDER BY journal ASC, date DESC",
                         {tier, 0});
    });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getPapersByTier()
{
    // No tier filter is applied: every row with isRead 0 is returned, in the order SQLite returns
    // them.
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
        // Both conditions must hold: tier TF and isRead 2.
        return listBound(db, "SELECT * FROM papers WHERE tier = ? AND isRead = ?", {kFavouriteTier, 2});
    });
    co_return co_await job;
}

QCoro::Task<QList<Paper>> CoreDataStack::getAllPapers()
{
    // An empty value list binds nothing.
    auto job = run([](SQLite::Database &db) { return listBound(db, "SELECT * FROM papers", {}); });
    co_return co_await job;
}

// ---- Updates ----

namespace {
// Shared by the marking methods: ?1 is the new value and ?2 is the paper id.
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

// On the database thread: one change in one transaction, with the copy of the rows
// it touches for undo first when one is asked for. A copy that fails leaves the
// change going on without a way back (it is logged); a change that fails leaves
// nothing behind. Answers the number of rows changed.
template<typename Change>
int changeRows(SQLite::Database &db, const std::shared_ptr<UndoCopy> &undo, const UndoScope &scope, Change change)
{
    // IMMEDIATE takes the write lock at BEGIN, so the undo copy and the change see the same rows,
    // with no other writer in between.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (undo) {
        try {
            undo->rows = undo::snapshot(db, undo->table, scope);
            undo->watchVersion = watch::tableVersion();
        } catch (const std::exception &e) {
            // A rows count of 0 marks the copy as empty after a failed snapshot; the change still
            // goes ahead.
            undo->rows = 0;
            qInfo().noquote() << QStringLiteral("Error saving the rows for undo: ") + QString::fromUtf8(e.what());
        }
    }
    const int changed = change(db);
    // Only a change of at least one row is committed. Otherwise the Transaction's destructor rolls
    // back, and that also discards any rows copied for undo in this transaction. An exception from
    // change() leaves through the same rollback.
    if (changed > 0)
        tx.commit();
    return changed;
}

// What a change job answers when its statement's errors are the caller's to log.
struct Changed {
    int rows = 0;
    std::optional<std::string> error;
};

// Turns exceptions from the transaction and the change into a value. Only exceptions thrown before
// this point, such as the open inside run(), reach the awaiting caller.
template<typename Change>
Changed changeRowsCatching(SQLite::Database &db, const std::shared_ptr<UndoCopy> &undo, const UndoScope &scope,
                           Change change)
{
    try {
        return {changeRows(db, undo, scope, change), std::nullopt};
    } catch (const std::exception &e) {
        return {0, std::string(e.what())};
    }
}
} // namespace

void CoreDataStack::announce(const PaperChange &change)
{
    // An empty change is dropped, so listeners see only real changes.
    if (!change.isEmpty())
        emit papersChanged(change);
}

QCoro::Task<bool> CoreDataStack::markPaperAsRead(QString id, std::shared_ptr<UndoCopy> undo)
{
    // The open, the copy for undo and the update are one job. An error of the open
    // reaches the caller; the update's own error is logged.
    auto job = run([id, undo](SQLite::Database &db) {
        return changeRowsCatching(db, undo, UndoScope::paper(id),
                                  [&](SQLite::Database &d) { return execBound(d, kSetIsRead, {Read, id}); });
    });
    const Changed result = co_await job;
    log(QStringLiteral("Marking paper as read, ID: ") + id);
    log(QStringLiteral("Attempting to update paper with ID: ") + id);
    if (result.error) {
        log(QStringLiteral("Error during update: ") + QString::fromStdString(*result.error));
        co_return false;
    }
    log(QStringLiteral("Update completed with count: ") + QString::number(result.rows));
    // Announced, and true answered, only when a row changed. An unknown id changes 0 rows, which
    // rolls back and answers false without any error.
    if (result.rows != 0)
        announce(PaperChange::of({id}));
    co_return result.rows != 0;
}

QCoro::Task<bool> CoreDataStack::markPaperAsRead2(QString id)
{
    auto job = run([id](SQLite::Database &db) {
        // No undo copy is taken here. isRead becomes Favourite, but the tier is left as it is.
        return changeRowsCatching(db, nullptr, UndoScope::paper(id),
                                  [&](SQLite::Database &d) { return execBound(d, kSetIsRead, {Favourite, id}); });
    });
    const Changed result = co_await job;
    log(QStringLiteral("Marking paper as read2, ID: ") + id);
    if (result.error) {
        log(QStringLiteral("Error marking paper as read2: ") + QString::fromStdString(*result.error));
        co_return false;
    }
    const bool changed = logRead2(id, result.rows);
    if (changed)
        announce(PaperChange::of({id}));
    co_return changed;
}

QCoro::Task<> CoreDataStack::updatePaperTier(QString id)
{
    // Runs outside changeRows: there is no explicit transaction and no undo copy, and an error
    // reaches the caller at the co_await.
    auto job = run([id](SQLite::Database &db) { return execBound(db, kSetTier, {kFavouriteTier, id}); });
    if (co_await job != 0)
        announce(PaperChange::of({id}));
}

QCoro::Task<> CoreDataStack::readTFPaperById(QString id, std::shared_ptr<UndoCopy> undo)
{
    auto job = run([id, undo](SQLite::Database &db) {
        // Uses changeRows directly, so any error throws at the co_await instead of being logged.
        return changeRows(db, undo, UndoScope::paper(id),
                          [&](SQLite::Database &d) { return execBound(d, kSetIsRead, {Read, id}); });
    });
    if (co_await job != 0)
        announce(PaperChange::of({id}));
}

QCoro::Task<> CoreDataStack::markAllPapersAsRead(QString tier, std::shared_ptr<UndoCopy> undo)
{
    auto job = run([tier, undo](SQLite::Database &db) {
        // The undo copy is limited by UndoScope::unread(tier), the same tier string the update
        // filters by.
        return changeRows(db, undo, UndoScope::unread(tier), [&](SQLite::Database &d) {
            if (tier == kAll)
                return execBound(d, "UPDATE papers SET isRead = ? WHERE isRead = ?", {Read, Unread});
            return execBound(d, "UPDATE papers SET isRead = ? WHERE tier = ? AND isRead = ?", {Read, tier, Unread});
        });
    });
    // Many rows may change, so the announcement uses ofMany instead of naming ids.
    if (co_await job != 0)
        announce(PaperChange::ofMany());
}

QCoro::Task<> CoreDataStack::addPaperToFavorites(QString id, std::shared_ptr<UndoCopy> undo)
{
    // Both steps, and the copy for undo, in one transaction: the paper is either a
    // favourite afterwards or exactly as it was.
    auto job = run([id, undo](SQLite::Database &db) {
        return changeRowsCatching(db, undo, UndoScope::paper(id), [&](SQLite::Database &d) {
            const int moved = execBound(d, kSetTier, {kFavouriteTier, id});
            const int marked = execBound(d, kSetIsRead, {Favourite, id});
            // When either update touched no row the lambda answers 0, so changeRows does not
            // commit and the tier change is undone as well. Example: moved 1 and marked 1 gives 1
            // and a commit; moved 1 and marked 0 gives 0 and a rollback.
            return moved == 0 || marked == 0 ? 0 : marked; // 0: rolled back
        });
    });
    const Changed result = co_await job;
    log(QStringLiteral("Marking paper as read2, ID: ") + id);
    if (result.error) {
        log(QStringLiteral("Error marking paper as read2: ") + QString::fromStdString(*result.error));
        // Unlike the two marking methods, a failure here throws to the caller, carrying the
        // statement's error text.
        throw std::runtime_error(*result.error);
    }
    if (!logRead2(id, result.rows))
        throw std::runtime_error("No paper with the ID " + id.toStdString());
    announce(PaperChange::of({id}));
}

// ---- Deletes ----

QCoro::Task<> CoreDataStack::deletePaperById(QString id, std::shared_ptr<UndoCopy> undo)
{
    auto job = run([id, undo](SQLite::Database &db) {
        return changeRows(db, undo, UndoScope::paper(id),
                          [&](SQLite::Database &d) { return execBound(d, "DELETE FROM papers WHERE id = ?", {id}); });
    });
    // An unknown id deletes nothing, so the job rolls back and nothing is announced.
    if (co_await job != 0)
        announce(PaperChange::of({id}));
}

QCoro::Task<> CoreDataStack::deleteAllPapers(std::shared_ptr<UndoCopy> undo)
{
    auto job = run([undo](SQLite::Database &db) {
        return changeRows(db, undo, UndoScope::all(),
                          [](SQLite::Database &d) { return execBound(d, "DELETE FROM papers", {}); });
    });
    // An empty table deletes 0 rows, so there is no commit and no announcement.
    if (co_await job != 0)
        announce(PaperChange::ofMany());
}

QCoro::Task<> CoreDataStack::deleteAllReadPapers(std::shared_ptr<UndoCopy> undo)
{
    auto job = run([undo](SQLite::Database &db) {
        return changeRows(db, undo, UndoScope::read(),
                          [](SQLite::Database &d) { return execBound(d, "DELETE FROM papers WHERE isRead = ?", {Read}); });
    });
    if (co_await job != 0)
        announce(PaperChange::ofMany());
}

} // namespace qm
