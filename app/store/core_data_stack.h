// The single owner of the paper database. One SQLite connection lives on one
// dedicated thread; every method posts its statement there and is awaited, so the
// UI thread never waits on disk. Statements run in the order they were issued and
// database errors surface as exceptions at the co_await.
#pragma once

#include "store/feed_sync.h"
#include "store/journal_selection.h"
#include "store/paper.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QQmlEngine>
#include <QThreadPool>
#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

#include <SQLiteCpp/Database.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace qm {

class CoreDataStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr const char *kFileName = "papers_database.db";
    static constexpr int kSchemaVersion = 1;
    static constexpr const char *kCreateTable =
        "CREATE TABLE papers(id TEXT PRIMARY KEY, journal TEXT, title TEXT, author TEXT, date TEXT, "
        "abstract TEXT, isRead INTEGER, link TEXT, tier TEXT, fdate TEXT)";
    static constexpr const char *kCreateIndex =
        "CREATE INDEX IF NOT EXISTS idx_title_journal ON papers(title, journal)";
    // The orders of the unread lists, one per order with and without a tier, so that
    // a page of them is read straight off an index (getUnreadPapersPage). Rows with
    // equal keys follow in row id order, the last column of every index.
    static constexpr const char *kCreateListIndexes[] = {
        "CREATE INDEX IF NOT EXISTS idx_papers_date ON papers(isRead, fdate DESC, journal)",
        "CREATE INDEX IF NOT EXISTS idx_papers_tier_date ON papers(isRead, tier, fdate DESC, journal)",
        "CREATE INDEX IF NOT EXISTS idx_papers_journal ON papers(isRead, journal, date DESC)",
        "CREATE INDEX IF NOT EXISTS idx_papers_tier_journal ON papers(isRead, tier, journal, date DESC)",
    };
    // The case-insensitive duplicate test is backed by the side table of folded keys
    // (store/folded_keys.h), created on every open also in files made before it.

    // Backs the counts and lists of unread papers per tier (the home menu's count,
    // the tier counts) without reading the whole table.
    static constexpr const char *kCreateReadStateIndex =
        "CREATE INDEX IF NOT EXISTS idx_isread_tier ON papers(isRead, tier)";

    // The Unicode lower case used on both sides of the duplicate test.
    static QString foldCase(const QString &text);

    static CoreDataStack *instance();
    static CoreDataStack *create(QQmlEngine *, QJSEngine *);
    ~CoreDataStack() override;

    // Opens the database on first use; throws when it cannot be opened. A later
    // call tries again, since nothing is kept of a failed open.
    QCoro::Task<> database();

    // Runs fn(SQLite::Database &) on the database thread, after opening the database
    // if needed, and hands back its result (or its exception).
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

    // ---- Pages of a list (paper_pages.cpp) ----
    // Where a page ended: the sort key of its last row. A default cursor starts at
    // the top.
    struct PageCursor {
        bool atStart = true;
        QVariant tier; // NULL (invalid) or text
        qint64 rowId = 0;
        // The two sort columns of the last row (NULL: invalid), for the unread lists.
        QVariant first;
        QVariant second;
    };
    struct PaperPage {
        QList<Paper> papers;
        PageCursor next; // where the following page starts
        // The ids of the page's papers that match a watch word (unread lists only).
        QSet<QString> watched;
        // The page ended before `limit`: nothing comes after it.
        bool atEnd = false;
    };
    // The read papers (isRead 1) after `after`, at most `limit`, in the order in which
    // getReadPapersByTier() lists them (the isRead/tier index: tier, NULLs first, then
    // row id). Rows are light: the abstract is left empty (a non-text abstract still
    // fails the page like a full read).
    QCoro::Task<PaperPage> getReadPapersPage(PageCursor after, int limit);
    // The orders of the unread lists. ByDate: fdate newest first (papers without one
    // last), then journal A to Z; ByJournal: journal A to Z, then the date text in
    // descending text order. Equal keys keep the order in which the papers were stored
    // (row id), so pages never overlap or skip.
    enum class PaperOrder { ByDate, ByJournal };
    // The unread papers (isRead 0) of a tier ("All": every tier) after `after`, at most
    // `limit`, in `order`. Light rows, as getReadPapersPage; each page is a few index
    // range reads, whatever its place in the list.
    QCoro::Task<PaperPage> getUnreadPapersPage(QString tier, PaperOrder order, PageCursor after, int limit);
    // The abstract of one paper ("" when there is no such paper or it has none).
    QCoro::Task<QString> getPaperAbstract(QString id);
    // ---- End of pages ----

    // ---- Card deck pages (card_pages.cpp) ----
    // The card deck's two orders of the unread papers: newest fdate first (undated
    // last), then journal A to Z (NULL first); or journal A to Z (NULL first), then the
    // date text descending (NULL last). Ties keep the order of the row ids.
    enum class CardOrder { ByDate, ByJournal };
    // One value of a sort column as SQLite holds it (the columns have text affinity:
    // NULL, text or blob), compared as SQLite compares it: NULL < text < blob, bytes
    // in code order.
    struct CardKeyValue {
        enum Type { Null, Text, Blob } type = Null;
        QByteArray bytes;
        bool operator==(const CardKeyValue &) const = default;
    };
    // Where a card sits in its order: the two sort columns and the row id.
    struct CardKey {
        CardKeyValue first;
        CardKeyValue second;
        qint64 rowId = 0;
        bool operator==(const CardKey &) const = default;
    };
    struct CardRow {
        Paper paper; // light: the abstract is left empty
        CardKey key;
    };
    // Whether a comes before b in the deck's order.
    static bool cardKeyBefore(CardOrder order, const CardKey &a, const CardKey &b);
    // The unread papers that follow `after` in the deck (from the first when there is
    // no key), at most `limit`, in deck order. Rows are light (the abstract left
    // empty; a non-text abstract still fails the page like a full read).
    QCoro::Task<QList<CardRow>> getCardPageAfter(CardOrder order, std::optional<CardKey> after, int limit);
    // The unread papers that precede `before` (from the last when there is no key), at
    // most `limit`, nearest first: the deck read backwards.
    QCoro::Task<QList<CardRow>> getCardPageBefore(CardOrder order, std::optional<CardKey> before, int limit);
    // ---- End of card deck pages ----

    // ---- Updates ----
    // The two marking methods log and never throw for their statement; they answer
    // whether the update went through so no screen reports a change that did not happen.
    QCoro::Task<bool> markPaperAsRead(QString id);
    QCoro::Task<bool> markPaperAsRead2(QString id);
    QCoro::Task<> updatePaperTier(QString id);
    QCoro::Task<> readTFPaperById(QString id);
    QCoro::Task<> markAllPapersAsRead(QString tier);
    // Adding to the favourites: tier "TF" then isRead 2, both or neither. Throws when
    // the change did not happen.
    QCoro::Task<> addPaperToFavorites(QString id);

    // ---- Deletes ----
    QCoro::Task<> deletePaperById(QString id);
    QCoro::Task<> deleteAllPapers();
    QCoro::Task<> deleteAllReadPapers();

    // ---- Journal selection and catalogue (journal_selection.cpp) ----
    // The selection's JSON form ("journalsData"); empty when nothing is stored.
    // Throws when the stored text is not a JSON object of booleans.
    QCoro::Task<JournalSelection> getWhiteJournals();
    // Starts writing the JSON form of the selection; does not wait for the write.
    QCoro::Task<> setWhiteJournals(JournalSelection selection);
    // Deletes the papers whose journal is not a catalogue name (NULL journals stay).
    QCoro::Task<> removeNonExistingJournals();

    // ---- Synchronisation with the paper service (core_data_stack_sync.cpp) ----
    // Fetches every followed feed, one request each with a pause after each, unless
    // the refresh interval has not passed since the last run.
    QCoro::Task<FetchStatus> fetchDataFromWhiteJournals();
    // One request for the names (as the request list holds them), two attempts;
    // stores the papers of the answer. Throws when both attempts failed.
    QCoro::Task<> fetchPapersByJournals(QStringList journals);
    // Stores one paper unless its cleaned title is empty or it is a duplicate;
    // answers whether it was stored.
    QCoro::Task<bool> insertPaper(PaperInput paper);
    // Stores the papers one after the other in one transaction (all or none);
    // answers per paper whether it was stored.
    QCoro::Task<QList<bool>> insertPapers(QList<PaperInput> papers);
    // A paper of that title and journal, ignoring case, is stored already.
    QCoro::Task<bool> isPaperDuplicate(QString title, QString journal);
    QCoro::Task<> setLastFetchDate();
    QCoro::Task<std::optional<QDateTime>> getLastFetchDate();
    QCoro::Task<> setLastFetchDateAnHourEarlier();

    // At the program's end: moves the write-ahead log into the database file
    // (papers_database.db then holds every change on its own) and closes the
    // connection. Blocks until done.
    void close();

    // Closes the connection so that the next call opens the file anew (tests only).
    void closeForTesting();

private:
    explicit CoreDataStack(QObject *parent = nullptr);
    SQLite::Database &_initDatabase(); // on the database thread
    void runAndWait(std::function<void()> fn);

public:
    template<typename R>
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };

private:
    // On the database thread: the id of the last paper stored, so that papers stored
    // within one millisecond still get distinct ids.
    qint64 m_lastPaperId = 0;

    QThreadPool m_thread; // exactly one thread, never expiring
    std::unique_ptr<SQLite::Database> m_db; // touched only on the database thread
    bool m_closed = false;                  // by close(): no reopening at the program's end
    QString m_path;
};

namespace detail {
// Awaits a job of the database thread and rethrows its error on the caller's side.
template<typename R, typename O>
QCoro::Task<R> awaitOutcome(QFuture<O> future)
{
    O outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}
} // namespace detail

// Not a coroutine itself: the function object is moved into the job here, in plain
// code, and only the future crosses into the coroutine (g++ 12 destroys a closure
// passed by value into a coroutine frame twice).
template<typename F>
auto CoreDataStack::run(F fn) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database &>>
{
    using R = std::invoke_result_t<F, SQLite::Database &>;
    QFuture<Outcome<R>> future = QtConcurrent::run(&m_thread, [this, fn = std::move(fn)]() mutable {
        Outcome<R> out;
        try {
            SQLite::Database &db = _initDatabase();
            if constexpr (std::is_void_v<R>) {
                fn(db);
                out.value = true;
            } else {
                out.value = fn(db);
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    return detail::awaitOutcome<R>(std::move(future));
}

} // namespace qm
