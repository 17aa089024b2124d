#include "store/watch_words.h"
#include "base/services.h"
#include "store/store_job.h"
#include "store/watch_index.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QCoroSignal>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <unordered_map>

namespace qm {

namespace watch {

namespace {
std::mutex g_matcherMutex;
std::shared_ptr<const Matcher> g_matcher;
// Set when papers were stored before any list was known: the next rematch runs in full.
std::atomic<bool> g_storedUnmatched{false};
std::atomic<quint64> g_tableVersion{0};
} // namespace


void setCurrentMatcher(std::shared_ptr<const Matcher> matcher)
{
    std::lock_guard lock(g_matcherMutex);
    g_matcher = std::move(matcher);
}

std::shared_ptr<const Matcher> currentMatcher()
{
    std::lock_guard lock(g_matcherMutex);
    return g_matcher;
}

void ensureTables(SQLite::Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS paper_watch(id TEXT PRIMARY KEY, terms TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS paper_watch_list(entries TEXT NOT NULL)");
}

namespace {
std::string joinTerms(const std::vector<std::string_view> &terms)
{
    std::string out;
    for (std::string_view t : terms) {
        if (!out.empty())
            out += ", ";
        out += t;
    }
    return out;
}

std::string listText(const QStringList &entries)
{
    return QJsonDocument(QJsonArray::fromStringList(entries)).toJson(QJsonDocument::Compact).toStdString();
}
} // namespace

void paperStored(SQLite::Database &db, const QString &id, const QString &title, const QString &abstract)
{
    const std::shared_ptr<const Matcher> matcher = currentMatcher();
    if (!matcher) {
        g_storedUnmatched = true;
        return;
    }
    if (matcher->isEmpty())
        return;
    const std::string t = fold(title);
    const std::string a = fold(abstract);
    const auto matched = matcher->match(t, a);
    if (matched.empty())
        return;
    ensureTables(db);
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO paper_watch(id, terms) VALUES(?, ?)");
    insert.bind(1, id.toStdString());
    insert.bind(2, joinTerms(matched));
    insert.exec();
}

int rematch(SQLite::Database &db, const Matcher &matcher, bool force)
{
    ensureTables(db);
    const std::string list = listText(matcher.entries());
    if (g_storedUnmatched.exchange(false))
        force = true;
    if (!force) {
        SQLite::Statement stored(db, "SELECT entries FROM paper_watch_list");
        if (stored.executeStep() && stored.getColumn(0).getString() == list)
            return -1;
    }
    if (watchindex::exists(db)) {
        // The papers stored or changed since the last match, folded into the index
        // first (WatchWords does most of it beforehand, a chunk per job).
        while (watchindex::indexPending(db, 5000) > 0) {
        }
    }
    SQLite::Transaction tx(db);
    int matchedRows = 0;
    if (watchindex::exists(db)) {
        // Only the rows that change are written: a list change usually touches few.
        std::unordered_map<std::string, std::string> rows;
        {
            SQLite::Statement old(db, "SELECT id, terms FROM paper_watch");
            while (old.executeStep())
                rows.emplace(old.getColumn(0).getString(), old.getColumn(1).getString());
        }
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO paper_watch(id, terms) VALUES(?, ?)");
        if (!matcher.isEmpty()) {
            for (const watchindex::Match &m : watchindex::matchIndexed(db, matcher)) {
                ++matchedRows;
                const auto it = rows.find(m.id);
                if (it != rows.end()) {
                    const bool same = it->second == m.terms;
                    rows.erase(it);
                    if (same)
                        continue;
                }
                insert.reset();
                insert.bind(1, m.id);
                insert.bind(2, m.terms);
                insert.exec();
            }
        }
        SQLite::Statement drop(db, "DELETE FROM paper_watch WHERE id = ?");
        for (const auto &row : rows) {
            drop.reset();
            drop.bind(1, row.first);
            drop.exec();
        }
    } else {
        db.exec("DELETE FROM paper_watch");
    }
    if (!watchindex::exists(db) && !matcher.isEmpty()) {
        // A file without the index: every paper folded and matched.
        SQLite::Statement papers(db, "SELECT id, title, abstract FROM papers");
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO paper_watch(id, terms) VALUES(?, ?)");
        std::string title;
        std::string abstract;
        while (papers.executeStep()) {
            // The raw UTF-8 of the row: no QString per paper.
            auto text = [&papers](int col) {
                const SQLite::Column c = papers.getColumn(col);
                const char *p = c.getText(nullptr);
                return p ? std::string_view(p, size_t(c.getBytes())) : std::string_view();
            };
            title.clear();
            abstract.clear();
            fold(text(1), title);
            fold(text(2), abstract);
            const auto matched = matcher.match(title, abstract);
            if (matched.empty() || papers.getColumn(0).isNull())
                continue;
            insert.reset();
            insert.bind(1, std::string(text(0)));
            insert.bind(2, joinTerms(matched));
            insert.exec();
            ++matchedRows;
        }
    }
    db.exec("DELETE FROM paper_watch_list");
    SQLite::Statement save(db, "INSERT INTO paper_watch_list(entries) VALUES(?)");
    save.bind(1, list);
    save.exec();
    tx.commit();
    ++g_tableVersion;
    return matchedRows;
}

quint64 tableVersion()
{
    return g_tableVersion;
}

void matchAgain(SQLite::Database &db, const std::string &fromTable)
{
    const std::shared_ptr<const Matcher> matcher = currentMatcher();
    if (!matcher || matcher->isEmpty())
        return;
    ensureTables(db);
    SQLite::Statement rows(db, "SELECT id, title, abstract FROM main.papers WHERE id IN (SELECT id FROM " + fromTable
                                   + ") AND id NOT IN (SELECT id FROM paper_watch)");
    while (rows.executeStep())
        paperStored(db, QString::fromUtf8(rows.getColumn(0).getText()), QString::fromUtf8(rows.getColumn(1).getText()),
                    QString::fromUtf8(rows.getColumn(2).getText()));
}

int watchedCount(SQLite::Database &db)
{
    ensureTables(db);
    // CROSS JOIN keeps the matches as the outer loop: they are usually few, while walking the
    // unread papers to probe the matches costs the whole table (1.3 s at 1,000,000).
    return db.execAndGet("SELECT COUNT(*) FROM paper_watch w CROSS JOIN papers p ON p.id = w.id WHERE p.isRead = 0")
        .getInt();
}

QList<Paper> watchedPapers(SQLite::Database &db)
{
    ensureTables(db);
    // From the matches to their papers (see watchedCount), then sorted.
    SQLite::Statement st(db, "SELECT p.* FROM paper_watch w CROSS JOIN papers p ON p.id = w.id WHERE p.isRead = 0 "
                             "ORDER BY p.fdate DESC, p.journal ASC, p.rowid ASC");
    QList<Paper> papers;
    while (st.executeStep())
        papers.append(Paper::fromStatement(st));
    return papers;
}

} // namespace watch

// ---- WatchWords ----

WatchWords *WatchWords::instance()
{
    static WatchWords *words = new WatchWords(); // one for the run
    return words;
}

WatchWords *WatchWords::create(QQmlEngine *, QJSEngine *)
{
    WatchWords *words = instance();
    QJSEngine::setObjectOwnership(words, QJSEngine::CppOwnership);
    if (!words->m_loaded && !words->m_loading)
        words->startLoad();
    return words;
}

QStringList WatchWords::terms() const
{
    const auto matcher = watch::currentMatcher();
    return matcher ? matcher->terms() : QStringList();
}

QCoro::Task<> WatchWords::startLoad()
{
    try {
        auto job = load();
        co_await job;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error loading watch words: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> WatchWords::load()
{
    if (m_loaded)
        co_return;
    if (m_loading) {
        auto done = qCoro(this, &WatchWords::loadedChanged);
        co_await done;
        co_return;
    }
    m_loading = true;
    QStringList stored;
    if (PreferenceStore *prefs = services().preferences) {
        auto ready = prefs->ready();
        co_await ready;
        try {
            stored = prefs->getStringList(QString::fromLatin1(kPreferenceKey)).value_or(QStringList());
        } catch (const PreferenceTypeError &) {
            qInfo().noquote() << QStringLiteral("Watch words: the stored value is not a list of texts");
        }
    }
    auto apply = applyWords(stored, false);
    co_await apply;
    m_loading = false;
    m_loaded = true;
    emit loadedChanged();
}

QCoro::Task<> WatchWords::setWords(QStringList words)
{
    auto job = applyWords(words, true);
    co_await job;
}

namespace {
struct PendingChunk {
    int taken = 0;
    qint64 ms = 0;
    bool finished = false;
};

// A chunk of folding takes about this long on the database thread; other jobs run
// between chunks.
constexpr qint64 kChunkMs = 80;
constexpr int kFirstChunk = 500;

// Folds the pending papers into the watch-word index, a chunk per database job, so
// that the match that follows finds (nearly) nothing left to fold.
QCoro::Task<> indexPendingInChunks()
{
    int rows = kFirstChunk;
    for (;;) {
        auto job = CoreDataStack::instance()->run([rows](SQLite::Database &db) {
            PendingChunk chunk;
            if (!watchindex::exists(db)) {
                chunk.finished = true;
                return chunk;
            }
            QElapsedTimer timer;
            timer.start();
            chunk.taken = watchindex::indexPending(db, rows);
            chunk.ms = timer.elapsed();
            chunk.finished = chunk.taken < rows;
            return chunk;
        });
        const PendingChunk chunk = co_await job;
        if (chunk.finished)
            break;
        // The next chunk as large as fits in the time of one.
        const qint64 perRow = std::max<qint64>(1, chunk.ms * 1000 / std::max(1, chunk.taken));
        rows = int(std::clamp<qint64>(kChunkMs * 1000 / perRow, 200, 20000));
    }
}
} // namespace

QCoro::Task<> WatchWords::applyWords(QStringList words, bool store)
{
    QStringList cleaned;
    for (const QString &w : words) {
        const QString t = w.simplified();
        if (!t.isEmpty() && !cleaned.contains(t))
            cleaned << t;
    }
    const bool changed = cleaned != m_words;
    m_words = cleaned;
    auto matcher = std::make_shared<const watch::Matcher>(cleaned);
    watch::setCurrentMatcher(matcher);
    if (changed)
        emit wordsChanged();
    ++m_busy;
    emit busyChanged();
    bool matched = false;
    try {
        // The matching starts at once, while the preferences are written (which may
        // wait for the end of a burst of changes): the papers pending in the index are
        // folded first, a chunk per job, then one job matches through the index. Also
        // on load: papers stored while the list was unknown are matched then.
        const quint64 read = nextCountRead();
        auto folding = indexPendingInChunks();
        std::exception_ptr saveError;
        if (store && services().preferences) {
            try {
                auto save = services().preferences->setValue(QString::fromLatin1(kPreferenceKey), cleaned);
                co_await save;
            } catch (...) {
                saveError = std::current_exception(); // reported once the matching is done
            }
        }
        co_await folding;
        // Changes close together may end their folding in another order than they
        // began: the match is made with the list current when it runs, so the last one
        // to run leaves the table made for the latest list (the others then find it
        // made already).
        auto job = CoreDataStack::instance()->run([matcher](SQLite::Database &db) {
            const std::shared_ptr<const watch::Matcher> latest = watch::currentMatcher();
            watch::rematch(db, latest ? *latest : *matcher, false);
            return watch::watchedCount(db);
        });
        const int count = co_await job;
        setCount(count, read);
        matched = true;
        if (saveError)
            std::rethrow_exception(saveError);
    } catch (...) {
        --m_busy;
        emit busyChanged();
        if (matched)
            emit matchesChanged();
        throw;
    }
    --m_busy;
    emit busyChanged();
    emit matchesChanged();
}

QCoro::Task<int> WatchWords::reloadCount()
{
    if (!m_loaded) {
        auto loading = load();
        co_await loading;
    }
    const quint64 read = nextCountRead();
    auto job = CoreDataStack::instance()->run([](SQLite::Database &db) { return watch::watchedCount(db); });
    const int count = co_await job;
    setCount(count, read);
    co_return count;
}

QCoro::Task<QList<Paper>> WatchWords::getWatchedPapers()
{
    auto job = CoreDataStack::instance()->run([](SQLite::Database &db) { return watch::watchedPapers(db); });
    co_return co_await job;
}

void WatchWords::setCount(int count, quint64 read)
{
    if (read < m_countShown)
        return; // an older read answering late
    m_countShown = read;
    if (m_watchedCount == count)
        return;
    m_watchedCount = count;
    emit watchedCountChanged();
}

namespace {
QCoro::Task<> quietly(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        qInfo().noquote() << QString::fromLatin1(what) + QString::fromUtf8(e.what());
    }
}
QCoro::Task<> countQuietly(WatchWords *words)
{
    QPointer<WatchWords> self(words);
    try {
        auto job = words->reloadCount();
        co_await job;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error counting watched papers: ") + QString::fromUtf8(e.what());
    }
}
} // namespace

void WatchWords::addWord(const QString &word)
{
    QStringList words = m_words;
    words << word;
    quietly(setWords(words), "Error saving watch words: ");
}

void WatchWords::removeWord(int index)
{
    if (index < 0 || index >= m_words.size())
        return;
    QStringList words = m_words;
    words.removeAt(index);
    quietly(setWords(words), "Error saving watch words: ");
}

void WatchWords::refreshCount()
{
    countQuietly(this);
}

QString WatchWords::marked(const QString &text) const
{
    return watch::markedText(text, terms());
}

bool WatchWords::matches(const QString &title, const QString &abstract) const
{
    const auto matcher = watch::currentMatcher();
    return matcher && !matcher->match(watch::fold(title), watch::fold(abstract)).empty();
}

} // namespace qm
