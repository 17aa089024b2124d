/*
 * Reads the papers an export writes, on the database thread through CoreDataStack::run. The papers
 * come either all at once (papersForExport) or as a list of ids followed by pages looked up by id
 * (idsForExport, then keyColumns or wholePapers). Fixed selections filter on tier and isRead and
 * order by the length of id, then id. A search selection pages through search::searchStep exactly
 * as the search screen does, until a step reports its end. The page readers skip ids that are no
 * longer stored, so a later page can shrink but keeps the order of the ids it was given.
 */
#include "store/export_query.h"
#include "store/search_rows.h"
#include "store/store_job.h"
#include "text/search_query.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <limits>
#include <stdexcept>

namespace qm {

std::optional<ExportSelection> exportSelectionFromName(const QString &name)
{
    // Trimmed and lower-cased first, so " Read " matches. Search has no name here, so it is never
    // the answer.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("favorites") || n == QLatin1String("favourites"))
        return ExportSelection::Favorites;
    if (n == QLatin1String("read"))
        return ExportSelection::Read;
    if (n == QLatin1String("unread"))
        return ExportSelection::Unread;
    return std::nullopt;
}

namespace {
// The results of a search exactly as the search screen lists them (same rules, same
// order: unread-only keeps favourites), each read whole.
QList<Paper> searchResults(SQLite::Database &db, const ExportRequest &request)
{
    const SearchQuery query(request.searchText);
    // One statement prepared once; reset before each id makes it reusable.
    SQLite::Statement whole(db, "SELECT * FROM papers WHERE id = ?");
    QList<Paper> papers;
    search::Cursor cursor;
    for (;;) {
        // Each step answers one page of light rows plus a cursor that resumes the search in the
        // next step. The loop ends only when a step reports atEnd.
        const search::Step step = search::searchStep(db, query, request.unreadOnly, cursor, 1000,
                                                     std::numeric_limits<int>::max());
        for (const Paper &light : step.papers) {
            whole.reset();
            whole.bind(1, light.id.toStdString());
            // A row deleted between the search step and this read is skipped.
            if (whole.executeStep())
                papers.append(Paper::fromStatement(whole));
        }
        if (step.atEnd)
            return papers;
        cursor = step.next;
    }
}

QList<Paper> readPapers(SQLite::Database &db, const ExportRequest &request)
{
    if (request.selection == ExportSelection::Search)
        return searchResults(db, request);
    // Ids are decimal millisecond times: ordering by length, then text, is storage order.
    const char *sql = nullptr;
    // Example of the ordering: the ids "999" and "1000" have lengths 3 and 4, so "999" comes
    // first, while text order alone would put "1000" first.
    switch (request.selection) {
    case ExportSelection::Favorites:
        sql = "SELECT * FROM papers WHERE tier = 'TF' AND isRead = 2 ORDER BY length(id), id";
        break;
    case ExportSelection::Read:
        sql = "SELECT * FROM papers WHERE isRead = 1 ORDER BY length(id), id";
        break;
    case ExportSelection::Unread:
        sql = "SELECT * FROM papers WHERE isRead = 0 ORDER BY length(id), id";
        break;
    case ExportSelection::Search:
        break; // above
    }
    // Search returned above, so sql is always set by this point.
    SQLite::Statement st(db, sql);
    QList<Paper> papers;
    while (st.executeStep())
        papers.append(Paper::fromStatement(st));
    return papers;
}

// The WHERE text of each fixed selection, the same conditions readPapers uses. Search gives null;
// exportIds handles Search before it would use this.
const char *selectionWhere(ExportSelection selection)
{
    switch (selection) {
    case ExportSelection::Favorites: return "tier = 'TF' AND isRead = 2";
    case ExportSelection::Read: return "isRead = 1";
    case ExportSelection::Unread: return "isRead = 0";
    case ExportSelection::Search: break;
    }
    return nullptr;
}

QStringList exportIds(SQLite::Database &db, const ExportRequest &request)
{
    QStringList ids;
    // Keeps only the ids of the search pages, in the order the search screen lists them.
    if (request.selection == ExportSelection::Search) {
        const SearchQuery query(request.searchText);
        search::Cursor cursor;
        for (;;) {
            const search::Step step = search::searchStep(db, query, request.unreadOnly, cursor, 1000,
                                                         std::numeric_limits<int>::max());
            for (const Paper &light : step.papers)
                ids.append(light.id);
            if (step.atEnd)
                return ids;
            cursor = step.next;
        }
    }
    // Ids are decimal millisecond times: ordering by length, then text, is storage order.
    SQLite::Statement st(db, std::string("SELECT id FROM papers WHERE ") + selectionWhere(request.selection)
                                 + " ORDER BY length(id), id");
    while (st.executeStep())
        ids.append(columnText(st.getColumn(0)));
    return ids;
}

// A text column, which a whole paper must have (as Paper::fromStatement requires).
QString requiredText(SQLite::Statement &st, int index)
{
    // Throws, naming the column, when the value is NULL or not text, so a damaged row fails the
    // page instead of giving an empty field.
    const SQLite::Column c = st.getColumn(index);
    if (!c.isText())
        throw std::invalid_argument(std::string("paper row lacks the text column ") + c.getName());
    return columnText(c);
}

// The rows of the ids, in their order, read by the primary key one at a time.
QList<Paper> papersByIds(SQLite::Database &db, const QStringList &ids, bool whole)
{
    // With whole false only the key columns are read. id, title, author and date must be text, and
    // fdate may be NULL, in which case it is left as the Paper p was made with it.
    SQLite::Statement st(db, whole ? "SELECT * FROM papers WHERE id = ?"
                                   : "SELECT id, title, author, date, fdate FROM papers WHERE id = ?");
    QList<Paper> papers;
    papers.reserve(ids.size());
    for (const QString &id : ids) {
        st.reset();
        st.bind(1, id.toStdString());
        // An id no longer stored is skipped, so a page may hold fewer papers than it was given
        // ids.
        if (!st.executeStep())
            continue;
        if (whole) {
            papers.append(Paper::fromStatement(st));
        } else {
            Paper p;
            p.id = requiredText(st, 0);
            p.title = requiredText(st, 1);
            p.author = requiredText(st, 2);
            p.date = requiredText(st, 3);
            const SQLite::Column fdate = st.getColumn(4);
            if (!fdate.isNull())
                p.fdate = columnText(fdate);
            papers.append(std::move(p));
        }
    }
    return papers;
}

} // namespace

QCoro::Task<QStringList> ExportQuery::idsForExport(ExportRequest request)
{
    // Hands back run()'s task directly, with the request copied into the job.
    return CoreDataStack::instance()->run([request](SQLite::Database &db) { return exportIds(db, request); });
}

QCoro::Task<QList<Paper>> ExportQuery::keyColumns(QStringList ids)
{
    return CoreDataStack::instance()->run(
        [ids = std::move(ids)](SQLite::Database &db) { return papersByIds(db, ids, false); });
}

QCoro::Task<QList<Paper>> ExportQuery::wholePapers(QStringList ids)
{
    return CoreDataStack::instance()->run(
        [ids = std::move(ids)](SQLite::Database &db) { return papersByIds(db, ids, true); });
}

QCoro::Task<QList<Paper>> ExportQuery::papersForExport(ExportRequest request)
{
    auto job = CoreDataStack::instance()->run([request](SQLite::Database &db) { return readPapers(db, request); });
    co_return co_await job;
}

} // namespace qm
