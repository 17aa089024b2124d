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
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace qm {

namespace watch {

namespace {
std::mutex g_matcherMutex;
std::shared_ptr<const Matcher> g_matcher;
// Set when papers were stored before any list was known: the next rematch runs in full.
std::atomic<bool> g_storedUnmatched{false};
std::atomic<quint64> g_tableVersion{0};
// The list text of the current matcher, kept with it (made once per list).
std::string g_matcherList;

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

void setCurrentMatcher(std::shared_ptr<const Matcher> matcher)
{
    std::string list = matcher ? listText(matcher->entries()) : std::string();
    std::lock_guard lock(g_matcherMutex);
    g_matcher = std::move(matcher);
    g_matcherList = std::move(list);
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
// Notes in paper_watch_list that rows may now be made for `list`, unless the lists
// the table is made for are unknown (no row: the next pass matches in full anyway).
void noteListInTable(SQLite::Database &db, const std::string &list)
{
    SQLite::Statement note(db, "INSERT INTO paper_watch_list(entries) SELECT ?1 WHERE EXISTS "
                               "(SELECT 1 FROM paper_watch_list) AND NOT EXISTS "
                               "(SELECT 1 FROM paper_watch_list WHERE entries = ?1)");
    note.bind(1, list);
    note.exec();
}
} // namespace

namespace {
// The row of one paper after matching it: written, or dropped when nothing matched
// (a row left by a deleted paper of the same id must not mark this one).
class RowWriter {
public:
    explicit RowWriter(SQLite::Database &db)
        : m_write(db, "INSERT OR REPLACE INTO paper_watch(id, terms) VALUES(?, ?)")
        , m_drop(db, "DELETE FROM paper_watch WHERE id = ?")
    {
    }
    void put(const std::string &id, const std::vector<std::string_view> &matched)
    {
        SQLite::Statement &st = matched.empty() ? m_drop : m_write;
        st.reset();
        st.bind(1, id);
        if (!matched.empty())
            st.bind(2, joinTerms(matched));
        st.exec();
    }

private:
    SQLite::Statement m_write;
    SQLite::Statement m_drop;
};

// A paper matched anew with the current list while a pass is under way (see Pass).
void paperRematched(std::int64_t rowid, std::string_view id);

std::pair<std::shared_ptr<const Matcher>, std::string> matcherAndList()
{
    std::lock_guard lock(g_matcherMutex);
    return {g_matcher, g_matcherList};
}
} // namespace

void paperStored(SQLite::Database &db, const QString &id, const QString &title, const QString &abstract)
{
    const auto [matcher, list] = matcherAndList();
    if (!matcher) {
        g_storedUnmatched = true;
        return;
    }
    ensureTables(db);
    noteListInTable(db, list);
    std::vector<std::string_view> matched;
    std::string t;
    std::string a;
    if (!matcher->isEmpty()) {
        t = fold(title);
        a = fold(abstract);
        matched = matcher->match(t, a);
    }
    RowWriter(db).put(id.toStdString(), matched);
}

int foldPending(SQLite::Database &db, int rows)
{
    if (!watchindex::exists(db))
        return 0;
    const auto [matcher, list] = matcherAndList();
    if (!matcher)
        return watchindex::indexPending(db, rows, [](std::int64_t, std::string_view, std::string_view, std::string_view) {
            g_storedUnmatched = true; // folded, but not matched
        });
    // Papers written by other tools were never matched: each is matched as it is folded.
    ensureTables(db);
    RowWriter writer(db);
    bool noted = false;
    return watchindex::indexPending(db, rows, [&](std::int64_t rowid, std::string_view id, std::string_view title,
                                                  std::string_view abstract) {
        if (!noted) {
            noteListInTable(db, list);
            noted = true;
        }
        writer.put(std::string(id), matcher->match(title, abstract));
        paperRematched(rowid, id);
    });
}

// ---- Matching the table anew ----
//
// paper_watch_list holds every list that rows of paper_watch may have been made for
// (one when the table is made for one list; none when that is not known). A list
// change is matched as the difference between those lists and the new one: an
// alternative in all of them and in the new list ("kept") matches a paper exactly when
// all its terms are among the terms of the paper's row, since a row lists the terms of
// every alternative of its list that matched. Only the papers that the index finds for
// the other alternatives (added, or no longer in the list) can change; each gets its
// terms anew from the kept alternatives its row shows and the others the index finds.
// The rows are matched a range of row ids at a time, each range in its own
// transaction, so a pass is spread over many short database jobs; every moment, each
// row is made for one of the lists in paper_watch_list or for the current one.

namespace {
using Alternative = std::vector<std::string>; // terms as " a b "

std::string_view bare(const std::string &term)
{
    return std::string_view(term).substr(1, term.size() - 2);
}

// The alternatives of a list in the order of their first occurrence: a repeated one
// adds no terms, so a list matches as its distinct alternatives do.
std::vector<Alternative> distinctAlternatives(const Matcher &matcher)
{
    std::vector<Alternative> out;
    for (const Alternative &a : matcher.alternatives())
        if (std::find(out.begin(), out.end(), a) == out.end())
            out.push_back(a);
    return out;
}

struct Pass {
    const void *database = nullptr; // the connection it runs on
    std::shared_ptr<const Matcher> target;
    std::string list;
    bool full = false; // rows of unknown lists: every row is matched anew
    std::vector<Alternative> alternatives; // the target's, distinct, in list order
    std::vector<bool> kept;                // per alternative: read from the rows
    std::vector<Alternative> queried;      // found through the index
    std::vector<int> queriedTarget;        // per queried: its target alternative, or -1
    std::unordered_map<std::string_view, std::vector<int>> keptByTerm; // bare term -> kept alternatives
    // The papers each queried alternative matches, found first (a job holds as many
    // alternatives' queries as fit in it), then taken a range at a time.
    std::vector<std::vector<std::int64_t>> hits;
    std::vector<size_t> taken; // per queried: its hits taken so far
    // Papers folded since their hits were found: their rows were made for the current
    // list as they were folded, and the hits may be stale. By id too: a paper stored
    // anew under the id of one deleted since the ids below were read.
    std::unordered_set<std::int64_t> rematched;
    std::unordered_set<std::string> rematchedIds;
    // When the hits are many, their papers' ids are read once from the id index (dense
    // and small) rather than a row of papers (with its abstract) per hit. Sorted by row
    // id; ids are slices of idText.
    bool idsRead = false;
    std::string idsAfter; // the id index is read in chunks, in id order
    std::vector<std::pair<std::int64_t, std::pair<std::uint32_t, std::uint32_t>>> ids;
    std::string idText;
    std::int64_t next = 0; // the first row id not matched yet
    std::int64_t end = 0;  // past the last row id when the pass began
    std::int64_t span = 4096;
};

// The pass under way on the database thread (only that thread reads or writes it).
std::unique_ptr<Pass> g_pass;

void paperRematched(std::int64_t rowid, std::string_view id)
{
    if (g_pass) {
        g_pass->rematched.insert(rowid);
        g_pass->rematchedIds.emplace(id);
    }
}

// Starts matching the table for `target`; null when it is made for that list already.
std::unique_ptr<Pass> beginPass(SQLite::Database &db, std::shared_ptr<const Matcher> target, bool force)
{
    ensureTables(db);
    auto pass = std::make_unique<Pass>();
    pass->database = db.getHandle();
    pass->list = listText(target->entries());
    std::vector<std::string> stored;
    {
        SQLite::Statement lists(db, "SELECT entries FROM paper_watch_list");
        while (lists.executeStep())
            stored.push_back(lists.getColumn(0).getString());
    }
    if (g_storedUnmatched.exchange(false))
        force = true;
    if (!force && stored.size() == 1 && stored.front() == pass->list)
        return nullptr;
    pass->target = std::move(target);
    pass->alternatives = distinctAlternatives(*pass->target);
    pass->kept.assign(pass->alternatives.size(), false);
    pass->full = force || stored.empty();
    std::vector<std::vector<Alternative>> olds;
    for (const std::string &text : stored) {
        if (pass->full)
            break;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        if (!doc.isArray()) {
            pass->full = true;
            break;
        }
        QStringList entries;
        for (const QJsonValue &v : doc.array()) {
            if (!v.isString()) {
                pass->full = true;
                break;
            }
            entries << v.toString();
        }
        olds.push_back(distinctAlternatives(Matcher(entries)));
    }
    if (!pass->full) {
        std::vector<Alternative> keptInOrder;
        for (size_t k = 0; k < pass->alternatives.size(); ++k) {
            pass->kept[k] = std::all_of(olds.begin(), olds.end(), [&](const std::vector<Alternative> &old) {
                return std::find(old.begin(), old.end(), pass->alternatives[k]) != old.end();
            });
            if (pass->kept[k])
                keptInOrder.push_back(pass->alternatives[k]);
        }
        // The terms of a row follow its list's order: kept alternatives in another
        // order in some list would reorder rows the index does not find.
        for (const std::vector<Alternative> &old : olds) {
            std::vector<Alternative> order;
            for (const Alternative &a : old)
                if (std::find(keptInOrder.begin(), keptInOrder.end(), a) != keptInOrder.end())
                    order.push_back(a);
            if (order != keptInOrder)
                pass->full = true;
        }
    }
    if (pass->full)
        pass->kept.assign(pass->alternatives.size(), false);
    for (size_t k = 0; k < pass->alternatives.size(); ++k) {
        if (pass->kept[k]) {
            for (const std::string &term : pass->alternatives[k])
                pass->keptByTerm[bare(term)].push_back(int(k));
        } else {
            pass->queried.push_back(pass->alternatives[k]);
            pass->queriedTarget.push_back(int(k));
        }
    }
    for (const std::vector<Alternative> &old : olds)
        for (const Alternative &a : old)
            if (std::find(pass->alternatives.begin(), pass->alternatives.end(), a) == pass->alternatives.end()
                && std::find(pass->queried.begin(), pass->queried.end(), a) == pass->queried.end()) {
                pass->queried.push_back(a);
                pass->queriedTarget.push_back(-1);
            }
    pass->next = db.execAndGet("SELECT coalesce(min(rowid), 0) FROM papers").getInt64();
    pass->end = db.execAndGet("SELECT coalesce(max(rowid), -1) + 1 FROM papers").getInt64();

    SQLite::Transaction tx(db);
    if (pass->full)
        db.exec("DELETE FROM paper_watch_list"); // rows of unknown lists until the pass ends
    else
        noteListInTable(db, pass->list);
    tx.commit();
    ++g_tableVersion; // rows restored by an undo are matched again
    return pass;
}

// Finds the papers of the queried alternatives, as many alternatives as fit in the
// budget; answers whether all are found.
bool findHits(SQLite::Database &db, Pass &pass, const QElapsedTimer &timer, qint64 budgetMs)
{
    watchindex::HitFinder finder(db);
    for (bool first = true; pass.hits.size() < pass.queried.size(); first = false) {
        if (!first && timer.elapsed() >= budgetMs)
            return false;
        std::vector<std::int64_t> found;
        finder.find(pass.queried[pass.hits.size()], found);
        std::sort(found.begin(), found.end());
        pass.hits.push_back(std::move(found));
    }
    if (pass.taken.size() != pass.hits.size())
        pass.taken.assign(pass.hits.size(), 0);
    return true;
}

// Reads the ids of the hits' papers from the id index when the hits are more than one
// paper in eight, as many chunks as fit in the budget; answers whether all are read.
bool readHitIds(SQLite::Database &db, Pass &pass, const QElapsedTimer &timer, qint64 budgetMs)
{
    if (pass.idsRead)
        return true;
    const std::int64_t papers = pass.end - pass.next;
    size_t hitCount = 0;
    for (const std::vector<std::int64_t> &found : pass.hits)
        hitCount += found.size();
    if (papers <= 0 || std::int64_t(hitCount) * 8 < papers) {
        pass.idsRead = true;
        return true;
    }
    std::vector<std::int64_t> hit;
    hit.reserve(hitCount);
    for (const std::vector<std::int64_t> &found : pass.hits)
        hit.insert(hit.end(), found.begin(), found.end());
    std::sort(hit.begin(), hit.end());
    hit.erase(std::unique(hit.begin(), hit.end()), hit.end());
    // "id > ?" keeps the scan on the covering index of the primary key, in id order.
    // Text ids only (the program's); a paper with another id is read by its row.
    SQLite::Statement scan(db, "SELECT rowid, id FROM papers WHERE id > ? AND typeof(id) = 'text' ORDER BY id "
                               "LIMIT 20000");
    for (bool first = true;; first = false) {
        if (!first && timer.elapsed() >= budgetMs)
            return false;
        scan.reset();
        scan.bind(1, pass.idsAfter);
        int rows = 0;
        while (scan.executeStep()) {
            ++rows;
            const std::int64_t rowid = scan.getColumn(0).getInt64();
            const SQLite::Column id = scan.getColumn(1);
            const char *text = id.getText(nullptr);
            const size_t size = size_t(id.getBytes());
            pass.idsAfter.assign(text, size);
            if (!std::binary_search(hit.begin(), hit.end(), rowid))
                continue;
            pass.ids.push_back({rowid, {std::uint32_t(pass.idText.size()), std::uint32_t(size)}});
            pass.idText.append(text, size);
        }
        if (rows < 20000)
            break;
    }
    std::sort(pass.ids.begin(), pass.ids.end());
    pass.idsRead = true;
    return true;
}

// Matches the rows of the next range of row ids, in one transaction.
void matchRange(SQLite::Database &db, Pass &pass)
{
    const std::int64_t from = pass.next;
    const std::int64_t to = std::min(pass.end, from + pass.span);
    // (row id, queried alternative); -1 for a row that is matched anew in full.
    std::vector<std::pair<std::int64_t, int>> hits;
    for (size_t q = 0; q < pass.hits.size(); ++q) {
        const std::vector<std::int64_t> &found = pass.hits[q];
        size_t &at = pass.taken[q];
        for (; at < found.size() && found[at] < to; ++at)
            if (found[at] >= from)
                hits.emplace_back(found[at], int(q));
    }
    if (pass.full) {
        SQLite::Statement rows(db, "SELECT p.rowid FROM papers p WHERE p.rowid >= ? AND p.rowid < ? "
                                   "AND EXISTS (SELECT 1 FROM paper_watch w WHERE w.id = p.id)");
        rows.bind(1, static_cast<int64_t>(from));
        rows.bind(2, static_cast<int64_t>(to));
        while (rows.executeStep())
            hits.emplace_back(rows.getColumn(0).getInt64(), -1);
    }
    std::sort(hits.begin(), hits.end());

    SQLite::Transaction tx(db);
    SQLite::Statement readId(db, "SELECT id FROM papers WHERE rowid = ?");
    SQLite::Statement read(db, "SELECT terms, rowid FROM paper_watch WHERE id = ?");
    auto known = std::lower_bound(pass.ids.begin(), pass.ids.end(), std::make_pair(from, std::make_pair(0u, 0u)));
    std::string id;
    SQLite::Statement insert(db, "INSERT INTO paper_watch(id, terms) VALUES(?, ?)");
    SQLite::Statement update(db, "UPDATE paper_watch SET terms = ? WHERE rowid = ?");
    SQLite::Statement drop(db, "DELETE FROM paper_watch WHERE rowid = ?");
    std::vector<int> matched;
    std::vector<std::string_view> oldTerms;
    std::vector<std::string_view> terms;
    std::string joined;
    for (size_t i = 0; i < hits.size();) {
        const std::int64_t rowid = hits[i].first;
        matched.clear();
        for (; i < hits.size() && hits[i].first == rowid; ++i)
            if (hits[i].second >= 0 && pass.queriedTarget[size_t(hits[i].second)] >= 0)
                matched.push_back(pass.queriedTarget[size_t(hits[i].second)]);
        if (pass.rematched.count(rowid))
            continue;
        while (known != pass.ids.end() && known->first < rowid)
            ++known;
        if (known != pass.ids.end() && known->first == rowid) {
            id.assign(pass.idText, known->second.first, known->second.second);
            if (pass.rematchedIds.count(id))
                continue;
        } else {
            readId.reset();
            readId.bind(1, static_cast<int64_t>(rowid));
            if (!readId.executeStep() || readId.getColumn(0).isNull())
                continue;
            id = readId.getColumn(0).getString();
        }
        read.reset();
        read.bindNoCopy(1, id);
        const bool hadRow = read.executeStep();
        const std::int64_t watchRow = hadRow ? read.getColumn(1).getInt64() : 0;
        const std::string old = hadRow ? read.getColumn(0).getString() : std::string();
        if (hadRow && !pass.full) {
            // The kept alternatives whose terms are all in the row.
            oldTerms.clear();
            for (size_t at = 0; at <= old.size();) {
                const size_t comma = std::min(old.find(", ", at), old.size());
                oldTerms.emplace_back(old.data() + at, comma - at);
                at = comma + 2;
            }
            for (const std::string_view t : oldTerms) {
                const auto it = pass.keptByTerm.find(t);
                if (it == pass.keptByTerm.end())
                    continue;
                for (const int k : it->second) {
                    const Alternative &a = pass.alternatives[size_t(k)];
                    if (std::all_of(a.begin(), a.end(), [&](const std::string &term) {
                            return std::find(oldTerms.begin(), oldTerms.end(), bare(term)) != oldTerms.end();
                        }))
                        matched.push_back(k);
                }
            }
        }
        std::sort(matched.begin(), matched.end());
        matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
        terms.clear();
        for (const int k : matched)
            for (const std::string &term : pass.alternatives[size_t(k)])
                if (std::find(terms.begin(), terms.end(), bare(term)) == terms.end())
                    terms.push_back(bare(term));
        if (terms.empty()) {
            if (hadRow) {
                drop.reset();
                drop.bind(1, static_cast<int64_t>(watchRow));
                drop.exec();
            }
            continue;
        }
        joined = joinTerms(terms);
        if (hadRow && joined == old)
            continue;
        SQLite::Statement &st = hadRow ? update : insert;
        st.reset();
        // Both strings outlive the statement's run.
        if (hadRow) {
            st.bindNoCopy(1, joined);
            st.bind(2, static_cast<int64_t>(watchRow));
        } else {
            st.bindNoCopy(1, id);
            st.bindNoCopy(2, joined);
        }
        st.exec();
    }
    tx.commit();
    pass.next = to;
}

void finishPass(SQLite::Database &db, const Pass &pass)
{
    SQLite::Transaction tx(db);
    db.exec("DELETE FROM paper_watch_list");
    SQLite::Statement save(db, "INSERT INTO paper_watch_list(entries) VALUES(?)");
    save.bind(1, pass.list);
    save.exec();
    // Rows of papers deleted since, after a pass over every row (a pass over some
    // leaves them: they are never shown, and an undo that puts a paper back after a
    // pass matches it again).
    if (pass.full)
        db.exec("DELETE FROM paper_watch WHERE NOT EXISTS (SELECT 1 FROM papers p WHERE p.id = paper_watch.id)");
    tx.commit();
    ++g_tableVersion;
}

// Folds pending papers into the index until none is left or the budget is spent;
// answers whether none is left.
bool foldAllPending(SQLite::Database &db, const QElapsedTimer &timer, qint64 budgetMs)
{
    constexpr int kRows = 1000;
    while (foldPending(db, kRows) == kRows)
        if (timer.elapsed() >= budgetMs)
            return false;
    return true;
}

// Matches ranges until the pass ends (true) or the budget is spent (false). Each
// range is sized to take about a quarter of the budget, from the last one's time.
bool runPass(SQLite::Database &db, Pass &pass, const QElapsedTimer &timer, qint64 budgetMs)
{
    if (!findHits(db, pass, timer, budgetMs) || !readHitIds(db, pass, timer, budgetMs))
        return false;
    while (pass.next < pass.end) {
        const qint64 before = timer.elapsed();
        const std::int64_t span = std::min(pass.span, pass.end - pass.next);
        matchRange(db, pass);
        const qint64 took = std::max<qint64>(1, timer.elapsed() - before);
        const qint64 aim = std::max<qint64>(1, budgetMs / 4);
        pass.span = std::clamp<std::int64_t>(span * aim / took, 256, std::int64_t(1) << 40);
        if (timer.elapsed() >= budgetMs && pass.next < pass.end)
            return false;
    }
    finishPass(db, pass);
    return true;
}
} // namespace

bool rematchStep(SQLite::Database &db, qint64 budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<const Matcher> target = currentMatcher();
    if (!target) {
        g_pass.reset();
        return true;
    }
    if (!foldAllPending(db, timer, budgetMs))
        return false;
    if (!g_pass || g_pass->target != target || g_pass->database != db.getHandle()) {
        // A newer list: its pass starts from the lists the table holds now.
        g_pass = beginPass(db, target, false);
        if (!g_pass)
            return true;
    }
    if (!runPass(db, *g_pass, timer, budgetMs))
        return false;
    g_pass.reset();
    return true;
}

bool passUnderWay()
{
    return g_pass != nullptr;
}

int rematch(SQLite::Database &db, const Matcher &matcher, bool force)
{
    g_pass.reset();
    QElapsedTimer timer;
    timer.start();
    foldAllPending(db, timer, std::numeric_limits<qint64>::max());
    const std::unique_ptr<Pass> pass = beginPass(db, std::make_shared<const Matcher>(matcher), force);
    if (!pass)
        return -1;
    runPass(db, *pass, timer, std::numeric_limits<qint64>::max());
    return db.execAndGet("SELECT count(*) FROM paper_watch").getInt();
}

quint64 tableVersion()
{
    return g_tableVersion;
}

void matchAgain(SQLite::Database &db, const std::string &fromTable)
{
    if (!currentMatcher())
        return;
    ensureTables(db);
    // Every row put back, matched with the current list (a row of the paper kept
    // since it was deleted may have been made for another list).
    SQLite::Statement rows(db, "SELECT id, title, abstract FROM main.papers WHERE id IN (SELECT id FROM " + fromTable
                                   + ")");
    while (rows.executeStep())
        paperStored(db, columnText(rows.getColumn(0)), columnText(rows.getColumn(1)), columnText(rows.getColumn(2)));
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
// between chunks. A store that gains the index has every paper pending, and the
// screens' reads wait behind a chunk meanwhile: about a frame at most.
constexpr qint64 kChunkMs = 16;
// A step of a list change's match: the reader waits for its end, so steps are longer.
constexpr qint64 kMatchStepMs = 80;
constexpr int kFirstChunk = 200;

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
            chunk.taken = watch::foldPending(db, rows);
            chunk.ms = timer.elapsed();
            chunk.finished = chunk.taken < rows;
            return chunk;
        });
        const PendingChunk chunk = co_await job;
        if (chunk.finished)
            break;
        // The next chunk as large as fits in the time of one.
        const qint64 perRow = std::max<qint64>(1, chunk.ms * 1000 / std::max(1, chunk.taken));
        rows = int(std::clamp<qint64>(kChunkMs * 1000 / perRow, 50, 20000));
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
        // The match is spread over short jobs, each for the list current when it runs:
        // a newer list takes over the pass, and changes close together all end with
        // the table made for the latest list (the later ones find it made already).
        for (;;) {
            auto step = CoreDataStack::instance()->run([](SQLite::Database &db) { return watch::rematchStep(db, kMatchStepMs); });
            if (co_await step)
                break;
        }
        auto counting = CoreDataStack::instance()->run([](SQLite::Database &db) { return watch::watchedCount(db); });
        const int count = co_await counting;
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
