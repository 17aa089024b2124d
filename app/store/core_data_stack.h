// The single owner of the paper database. One SQLite connection lives on one
// dedicated thread; every statement is posted there and awaited, so the UI thread
// never waits on disk. Statements run in the order they were issued and database
// errors surface as exceptions at the co_await.
//
// The statements live in the store's classes, one concern each, all in this folder:
// this class (counts, lists, marks and deletes of papers), PaperIntake (storing new
// papers), PaperPages (pages of the lists), Journals (the selection and the clean-up
// of unknown journals), WatchWords (matches of the watch words), UndoJournal (the way
// back), ExportQuery and SearchRows. They post their jobs with run() (store_job.h),
// which nothing outside the store includes. Every change to papers is announced once
// by papersChanged(), which the screens follow.
#pragma once

#include "store/paper.h"
#include "store/paper_change.h"
#include "store/schema.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QThreadPool>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <type_traits>

namespace SQLite { class Database; }

namespace qm {

struct UndoCopy;

class CoreDataStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Why the paper database could not be opened, naming the file or folder ("" while
    // it opens): a screen shows it instead of waiting for papers that cannot come.
    Q_PROPERTY(QString openProblem READ openProblem NOTIFY openProblemChanged)

public:
    static constexpr const char *kFileName = "papers_database.db";
    static constexpr const char *kCreateTable = schema::kCreateTable;
    static constexpr const char *kCreateIndex = schema::kCreateIndex;

    static CoreDataStack *instance();
    static CoreDataStack *create(QQmlEngine *, QJSEngine *);
    ~CoreDataStack() override;

    // Opens the database on first use; throws when it cannot be opened. A later
    // call tries again, since nothing is kept of a failed open.
    QCoro::Task<> database();

    // Runs fn(SQLite::Database &) on the database thread, after opening the database
    // if needed, and hands back its result (or its exception). Defined in
    // store/store_job.h: the store's classes post their statements with it.
    template<typename F>
    auto run(F fn) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database &>>;

    // The path of the database file, as the last open used it.
    QString databasePath() const;

    // ---- Counts ----
    QCoro::Task<qint64> getUnReadPaperCount();
    QCoro::Task<qint64> getPaperCount();
    QCoro::Task<qint64> getReadPaperCount();
    QCoro::Task<qint64> getUniqueJournalCount();
    // Unread papers per tier code; "All" sums every tier but "TF"; NULL tiers count as "Unknown".
    QCoro::Task<QHash<QString, qint64>> getPaperCountsByTier();

    // ---- Lists (tier "All" means any tier) ----
    QCoro::Task<QList<Paper>> getPapersSortedByDate(QString tier);
    QCoro::Task<QList<Paper>> getPapersSortedByJournal(QString tier);
    QCoro::Task<QList<Paper>> getPapersByTier();      // unread, for the timeline
    QCoro::Task<QList<Paper>> getReadPapersByTier();  // read, for the read bin
    QCoro::Task<QList<Paper>> getRead2PapersByTier(); // favourites
    QCoro::Task<QList<Paper>> getAllPapers();

    // ---- Updates ----
    // The changes below can be kept for undo: given an UndoCopy (UndoJournal makes
    // one), the rows the change touches are copied into its table first, in the same
    // job and the same transaction as the change. Every change that touched a paper
    // is announced by papersChanged().
    //
    // The two marking methods log and never throw for their statement; they answer
    // whether the update went through so no screen reports a change that did not happen.
    QCoro::Task<bool> markPaperAsRead(QString id, std::shared_ptr<UndoCopy> undo = {});
    QCoro::Task<bool> markPaperAsRead2(QString id);
    QCoro::Task<> updatePaperTier(QString id);
    QCoro::Task<> readTFPaperById(QString id, std::shared_ptr<UndoCopy> undo = {});
    QCoro::Task<> markAllPapersAsRead(QString tier, std::shared_ptr<UndoCopy> undo = {});
    // Adding to the favourites: tier "TF" then isRead 2, both or neither. Throws when
    // the change did not happen.
    QCoro::Task<> addPaperToFavorites(QString id, std::shared_ptr<UndoCopy> undo = {});

    // ---- Deletes ----
    QCoro::Task<> deletePaperById(QString id, std::shared_ptr<UndoCopy> undo = {});
    QCoro::Task<> deleteAllPapers(std::shared_ptr<UndoCopy> undo = {});
    QCoro::Task<> deleteAllReadPapers(std::shared_ptr<UndoCopy> undo = {});

    // Announces a change made by another of the store's classes (a refresh storing
    // papers, an undo putting rows back, journals removed). Called on the UI thread.
    void announce(const PaperChange &change);

    // At the program's end: moves the write-ahead log into the database file
    // (papers_database.db then holds every change on its own) and closes the
    // connection. Blocks until done.
    void close();

    // Closes the connection so that the next call opens the file anew (tests only).
    void closeForTesting();

    QString openProblem() const { return m_openProblem; }

signals:
    void openProblemChanged();
    // Papers were changed (marked, favoured, deleted, stored, put back by an undo).
    void papersChanged(const qm::PaperChange &change);

private:
    explicit CoreDataStack(QObject *parent = nullptr);
    SQLite::Database &_initDatabase(); // on the database thread
    void runAndWait(std::function<void()> fn);
    void reportOpenProblem(const QString &problem); // from any thread

    // On the database thread: the id of the last paper stored, so that papers stored
    // within one millisecond still get distinct ids (PaperIntake).
    qint64 m_lastPaperId = 0;
    friend class PaperIntake;

    QThreadPool m_thread; // exactly one thread, never expiring
    std::unique_ptr<SQLite::Database> m_db; // touched only on the database thread
    bool m_closed = false;                  // by close(): no reopening at the program's end
    QString m_path;
    QString m_openProblem; // UI thread
};

} // namespace qm
