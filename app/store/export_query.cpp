#include "store/export_query.h"
#include "store/search_rows.h"
#include "store/store_job.h"
#include "text/search_query.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <limits>

namespace qm {

std::optional<ExportSelection> exportSelectionFromName(const QString &name)
{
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
    SQLite::Statement whole(db, "SELECT * FROM papers WHERE id = ?");
    QList<Paper> papers;
    search::Cursor cursor;
    for (;;) {
        const search::Step step = search::searchStep(db, query, request.unreadOnly, cursor, 1000,
                                                     std::numeric_limits<int>::max());
        for (const Paper &light : step.papers) {
            whole.reset();
            whole.bind(1, light.id.toStdString());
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
    SQLite::Statement st(db, sql);
    QList<Paper> papers;
    while (st.executeStep())
        papers.append(Paper::fromStatement(st));
    return papers;
}

} // namespace

QCoro::Task<QList<Paper>> ExportQuery::papersForExport(ExportRequest request)
{
    auto job = CoreDataStack::instance()->run([request](SQLite::Database &db) { return readPapers(db, request); });
    co_return co_await job;
}

} // namespace qm
