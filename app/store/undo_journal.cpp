#include "store/undo_journal.h"
#include "store/core_data_stack.h"
#include "store/folded_keys.h"
#include "store/paper.h"
#include "store/store_job.h"
#include "store/watch_words.h"

#include <QCoroSignal>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <utility>
#include <vector>

namespace qm {

UndoScope UndoScope::paper(const QString &id)
{
    return {QStringLiteral("id = ?"), {id}};
}

UndoScope UndoScope::unread(const QString &tier)
{
    if (tier == QLatin1String("All"))
        return {QStringLiteral("isRead = ?"), {0}};
    return {QStringLiteral("tier = ? AND isRead = ?"), {tier, 0}};
}

UndoScope UndoScope::read()
{
    return {QStringLiteral("isRead = ?"), {1}};
}

UndoScope UndoScope::all()
{
    return {QStringLiteral("1"), {}};
}

namespace undo {

namespace {

std::string quoted(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return ('"' + q + '"').toStdString();
}

// The columns of papers, in table order, quoted for statements.
std::vector<std::string> paperColumns(SQLite::Database &db)
{
    std::vector<std::string> columns;
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info('papers')");
    while (st.executeStep())
        columns.push_back(quoted(QString::fromUtf8(st.getColumn(0).getText())));
    if (columns.empty())
        throw std::runtime_error("the papers table is missing");
    return columns;
}

std::string joined(const std::vector<std::string> &parts, const std::string &prefix = {})
{
    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty())
            out += ", ";
        out += prefix + p;
    }
    return out;
}

bool tableExists(SQLite::Database &db, const QString &table)
{
    SQLite::Statement st(db, "SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, table.toStdString());
    return st.executeStep();
}

// Leaves out of the copy each deleted row for which the duplicate test finds a paper
// stored now (a refresh stored it again meanwhile), so that putting the copy back
// never makes a duplicate, and what follows counts and announces only the rows put
// back. Rows of the copy are not tested against each other: together they were the
// store as it was.
void leaveOutDuplicates(SQLite::Database &db, const std::string &t)
{
    struct Deleted {
        qint64 rowid;
        QString title;
        QString journal;
    };
    std::vector<Deleted> deleted;
    {
        SQLite::Statement st(db, "SELECT u.undo_rowid, u.title, u.journal FROM " + t
                                     + " u WHERE NOT EXISTS (SELECT 1 FROM main.papers p WHERE p.id = u.id)");
        while (st.executeStep())
            deleted.push_back({st.getColumn(0).getInt64(), columnText(st.getColumn(1)), columnText(st.getColumn(2))});
    }
    if (deleted.empty())
        return;
    foldedkeys::foldPending(db); // papers stored or changed by other tools meanwhile
    std::vector<qint64> duplicates;
    for (const Deleted &d : deleted)
        if (foldedkeys::isDuplicate(db, d.title, d.journal))
            duplicates.push_back(d.rowid);
    SQLite::Statement leaveOut(db, "DELETE FROM " + t + " WHERE undo_rowid = ?");
    for (const qint64 rowid : duplicates) {
        leaveOut.reset();
        leaveOut.bind(1, static_cast<int64_t>(rowid));
        leaveOut.exec();
    }
}

} // namespace

int snapshot(SQLite::Database &db, const QString &table, const UndoScope &scope)
{
    const std::string t = quoted(table);
    drop(db, table);
    SQLite::Statement copy(db, "CREATE TEMP TABLE " + t + " AS SELECT rowid AS undo_rowid, * FROM main.papers WHERE "
                                   + scope.where.toStdString());
    int i = 1;
    for (const QVariant &v : scope.values) {
        if (v.metaType().id() == QMetaType::QString)
            copy.bind(i++, v.toString().toStdString());
        else
            copy.bind(i++, static_cast<int64_t>(v.toLongLong()));
    }
    copy.exec();
    db.exec("CREATE INDEX temp." + quoted(table + QStringLiteral("_id")) + " ON " + t + "(id)");
    return db.execAndGet("SELECT COUNT(*) FROM temp." + t).getInt();
}

UndoResult restore(SQLite::Database &db, const QString &table, bool matchWatch)
{
    if (!tableExists(db, table))
        throw std::runtime_error("the copy of the changed rows is gone");
    const std::string t = "temp." + quoted(table);
    const std::vector<std::string> columns = paperColumns(db);
    const std::string list = joined(columns);
    const std::string fromCopy = joined(columns, "u.");

    UndoResult result;
    {
        SQLite::Transaction tx(db);
        // Rows still there: every column back, in place (their rowid stays).
        db.exec("UPDATE main.papers SET (" + list + ") = (SELECT " + fromCopy + " FROM " + t
                + " u WHERE u.id = papers.id) WHERE id IN (SELECT id FROM " + t + ")");
        leaveOutDuplicates(db, t);
        // Deleted rows: back under their old rowid when it is free, so lists without an
        // order show them in their old place; under a new one otherwise.
        db.exec("INSERT INTO main.papers (rowid, " + list + ") SELECT u.undo_rowid, " + fromCopy + " FROM " + t
                + " u WHERE NOT EXISTS (SELECT 1 FROM main.papers p WHERE p.id = u.id)"
                  " AND NOT EXISTS (SELECT 1 FROM main.papers p WHERE p.rowid = u.undo_rowid) ORDER BY u.undo_rowid");
        db.exec("INSERT INTO main.papers (" + list + ") SELECT " + fromCopy + " FROM " + t
                + " u WHERE NOT EXISTS (SELECT 1 FROM main.papers p WHERE p.id = u.id) ORDER BY u.undo_rowid");
        if (matchWatch)
            watch::matchAgain(db, t);
        SQLite::Statement count(db, "SELECT COUNT(*) FROM " + t);
        count.executeStep();
        result.rowCount = count.getColumn(0).getInt();
        if (result.rowCount <= UndoResult::kListedIds) {
            SQLite::Statement ids(db, "SELECT id FROM " + t + " ORDER BY undo_rowid");
            while (ids.executeStep())
                result.ids << columnText(ids.getColumn(0));
        }
        tx.commit();
    }
    drop(db, table);
    return result;
}

void drop(SQLite::Database &db, const QString &table)
{
    db.exec("DROP TABLE IF EXISTS temp." + quoted(table));
}

} // namespace undo

UndoJournal *UndoJournal::instance()
{
    static UndoJournal *journal = new UndoJournal(); // one for the run
    return journal;
}

UndoJournal *UndoJournal::create(QQmlEngine *, QJSEngine *)
{
    UndoJournal *journal = instance();
    QJSEngine::setObjectOwnership(journal, QJSEngine::CppOwnership);
    return journal;
}

bool UndoJournal::canUndo() const
{
    for (const Entry &e : m_entries)
        if (!e.finished || e.changed)
            return true;
    return false;
}

std::shared_ptr<UndoCopy> UndoJournal::open(QString label, int *number)
{
    const bool could = canUndo();
    Entry entry;
    entry.number = m_next++;
    entry.table = QStringLiteral("undo_%1").arg(entry.number);
    entry.label = std::move(label);
    *number = entry.number;
    auto copy = std::make_shared<UndoCopy>();
    copy->table = entry.table;
    push(entry, could);
    return copy;
}

void UndoJournal::finish(int entry, bool changed, const UndoCopy &copy)
{
    const bool could = canUndo();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->number != entry)
            continue;
        if (changed && copy.rows > 0) {
            it->finished = true;
            it->changed = true;
            it->rows = copy.rows;
            it->watchVersion = copy.watchVersion;
        } else {
            dropTable(it->table);
            m_entries.erase(it);
        }
        break;
    }
    if (canUndo() != could)
        emit canUndoChanged();
    emit entryFinished();
}

// Adds an entry, drops the oldest finished ones beyond the limit, and says when
// undo became possible (could: whether it was before the entry).
void UndoJournal::push(const Entry &entry, bool could)
{
    m_entries.push_back(entry);
    while (int(m_entries.size()) > kMaxEntries && m_entries.front().finished) {
        dropTable(m_entries.front().table);
        m_entries.pop_front();
    }
    if (canUndo() != could)
        emit canUndoChanged();
}

int UndoJournal::recordLocal(QString label, QStringList ids)
{
    const bool could = canUndo();
    Entry entry;
    entry.number = m_next++;
    entry.label = std::move(label);
    entry.finished = true;
    entry.changed = true;
    entry.rows = int(ids.size());
    entry.local = true;
    entry.ids = std::move(ids);
    push(entry, could);
    return entry.number;
}

void UndoJournal::forget(int entry)
{
    const bool could = canUndo();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->number == entry && it->local) {
            m_entries.erase(it);
            break;
        }
    }
    if (canUndo() != could)
        emit canUndoChanged();
}

QCoro::Task<UndoResult> UndoJournal::undoLast()
{
    // The last entry that is not known to have failed; a running change is awaited.
    while (!m_entries.empty() && !m_entries.back().finished) {
        auto ended = qCoro(this, &UndoJournal::entryFinished);
        co_await ended;
    }
    if (m_entries.empty())
        co_return UndoResult{};
    const Entry entry = m_entries.back();
    m_entries.pop_back();
    emit canUndoChanged();
    if (entry.local) {
        emit localUndone(entry.number);
        emit undone(int(entry.ids.size()), entry.ids, entry.label);
        co_return UndoResult{int(entry.ids.size()), entry.ids, entry.label};
    }
    const QString table = entry.table;
    const quint64 watchVersion = entry.watchVersion;
    auto job = CoreDataStack::instance()->run([table, watchVersion](SQLite::Database &db) {
        return undo::restore(db, table, watch::tableVersion() != watchVersion || watch::passUnderWay());
    });
    UndoResult result = co_await job;
    result.label = entry.label;
    CoreDataStack::instance()->announce(result.rowCount > UndoResult::kListedIds ? PaperChange::ofMany()
                                                                                  : PaperChange::of(result.ids));
    emit undone(result.rowCount, result.ids, result.label);
    co_return result;
}

// Each change copies its rows for undo in its own job (started by the caller with
// the entry's copy); the store's errors reach the caller unchanged.
QCoro::Task<> UndoJournal::recorded(int entry, std::shared_ptr<UndoCopy> copy, QCoro::Task<> change)
{
    try {
        co_await change;
    } catch (...) {
        finish(entry, false, *copy);
        throw;
    }
    finish(entry, true, *copy);
}

// Not a coroutine: the change's function is called here, in plain code, and only its
// task crosses into the coroutine.
QCoro::Task<> UndoJournal::record(QString label, const std::function<QCoro::Task<>(std::shared_ptr<UndoCopy>)> &change)
{
    int entry = 0;
    std::shared_ptr<UndoCopy> copy = open(std::move(label), &entry);
    return recorded(entry, copy, change(copy));
}

QCoro::Task<bool> UndoJournal::markPaperAsRead(QString id)
{
    int entry = 0;
    const std::shared_ptr<UndoCopy> copy = open(QStringLiteral("Marked as Read"), &entry);
    auto change = CoreDataStack::instance()->markPaperAsRead(id, copy);
    const bool ok = co_await change; // never throws for the update itself
    finish(entry, ok, *copy);
    co_return ok;
}

QCoro::Task<> UndoJournal::addPaperToFavorites(QString id)
{
    return record(QStringLiteral("Added to Favorites"),
                  [id](std::shared_ptr<UndoCopy> copy) { return CoreDataStack::instance()->addPaperToFavorites(id, copy); });
}

QCoro::Task<> UndoJournal::readTFPaperById(QString id)
{
    return record(QStringLiteral("Marked as Read"),
                  [id](std::shared_ptr<UndoCopy> copy) { return CoreDataStack::instance()->readTFPaperById(id, copy); });
}

QCoro::Task<> UndoJournal::deletePaperById(QString id)
{
    return record(QStringLiteral("Paper deleted"),
                  [id](std::shared_ptr<UndoCopy> copy) { return CoreDataStack::instance()->deletePaperById(id, copy); });
}

QCoro::Task<> UndoJournal::markAllPapersAsRead(QString tier)
{
    return record(QStringLiteral("Marked all as Read"),
                  [tier](std::shared_ptr<UndoCopy> copy) { return CoreDataStack::instance()->markAllPapersAsRead(tier, copy); });
}

QCoro::Task<> UndoJournal::deleteAllPapers()
{
    return record(QStringLiteral("Deleted all papers"),
                  [](std::shared_ptr<UndoCopy> copy) { return CoreDataStack::instance()->deleteAllPapers(copy); });
}

QCoro::Task<> UndoJournal::deleteAllReadPapers()
{
    return record(QStringLiteral("Deleted read papers"),
                  [](std::shared_ptr<UndoCopy> copy) { return CoreDataStack::instance()->deleteAllReadPapers(copy); });
}

void UndoJournal::undo()
{
    if (m_undoing)
        return; // one at a time: a second Ctrl+Z waits for the key to be pressed again
    undoFromQml();
}

QCoro::Task<> UndoJournal::undoFromQml()
{
    setUndoing(true);
    try {
        auto job = undoLast();
        co_await job;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error during undo: ") + QString::fromUtf8(e.what());
        emit undoFailed();
    }
    setUndoing(false);
}

void UndoJournal::clear()
{
    for (const Entry &e : m_entries)
        dropTable(e.table);
    m_entries.clear();
    emit canUndoChanged();
}

void UndoJournal::dropTable(const QString &table)
{
    if (table.isEmpty())
        return; // a local entry
    // Queued after every statement before it; nothing waits for it.
    auto job = CoreDataStack::instance()->run([table](SQLite::Database &db) { undo::drop(db, table); });
    Q_UNUSED(job);
}

void UndoJournal::setUndoing(bool undoing)
{
    if (m_undoing == undoing)
        return;
    m_undoing = undoing;
    emit undoingChanged();
}

} // namespace qm
