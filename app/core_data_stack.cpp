#include "core_data_stack.h"
#include "services.h"

#include <QDir>
#include <QLoggingCategory>

#include <SQLiteCpp/Transaction.h>

Q_LOGGING_CATEGORY(lcDatabase, "quillmere.database")

namespace qm {

CoreDataStack::CoreDataStack(QObject *parent)
    : QObject(parent)
{
    // A single, non-expiring worker thread serialises all statements on one connection and keeps
    // that thread alive between jobs.
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

CoreDataStack::~CoreDataStack()
{
    // Waits for queued database jobs before the members they use are destroyed.
    m_thread.waitForDone();
}

CoreDataStack *CoreDataStack::instance()
{
    // Deliberately leaked, so the destructor never runs for this instance at exit.
    static CoreDataStack *stack = new CoreDataStack(); // never a second one; lives for the run
    return stack;
}

CoreDataStack *CoreDataStack::create(QQmlEngine *, QJSEngine *)
{
    CoreDataStack *stack = instance();
    // Stops the JavaScript engine from deleting the singleton when QML drops its reference.
    QJSEngine::setObjectOwnership(stack, QJSEngine::CppOwnership);
    return stack;
}

QCoro::Task<> CoreDataStack::database()
{
    // Completes once an empty job has passed through run, so a caller can await the same path that
    // real work takes.
    co_await run([](SQLite::Database &) {});
}

QString CoreDataStack::databasePath() const
{
    return m_path;
}

void CoreDataStack::closeForTesting()
{
    // Resets the connection on the pool thread, where it is used, and blocks until that is done.
    // The next _initDatabase call then reopens the file.
    QtConcurrent::run(&m_thread, [this] { m_db.reset(); }).waitForFinished();
}

SQLite::Database &CoreDataStack::_initDatabase()
{
    // Once opened, the cached connection is returned on every later call.
    if (m_db)
        return *m_db;

    DatabaseLocation *location = services().database;
    if (!location)
        throw std::runtime_error("no database location service is registered");
    const QString dir = location->databasesPath();
    const QString path = QDir(dir).filePath(QString::fromLatin1(kFileName));
    // Recorded before the open, so databasePath() names the file even when opening fails.
    m_path = path;
    try {
        if (!QDir().mkpath(dir))
            throw std::runtime_error("cannot create the directory " + dir.toStdString());
        auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Reading the schema version is the first statement: a file that is not a
        // database fails here, before anything could write to it.
        const int version = db->execAndGet("PRAGMA user_version").getInt();
        // A statement that meets a locked database retries for up to 5000 ms before failing.
        db->exec("PRAGMA busy_timeout = 5000");
        // user_version is 0 only for a file never initialised here, so the table, the index and
        // the version are written together in one transaction. Any non-zero version skips
        // creation.
        if (version == 0) {
            SQLite::Transaction tx(*db);
            db->exec(kCreateTable);
            db->exec(kCreateIndex);
            db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            tx.commit();
        }
        // WAL is switched on after the schema exists. Combined with synchronous NORMAL, commits
        // avoid a full sync on every transaction.
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        m_db = std::move(db);
    } catch (const std::exception &e) {
        qCCritical(lcDatabase).noquote() << "Could not open the paper database" << path << ":" << e.what();
        // Rethrown after logging: m_db stays empty, so the next call tries the whole open again.
        throw;
    }
    return *m_db;
}

} // namespace qm
