#include "store/export_query.h"
#include "store/store_job.h"
#include "text/search_query.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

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
QList<Paper> readPapers(SQLite::Database &db, const ExportRequest &request)
{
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
        sql = request.unreadOnly ? "SELECT * FROM papers WHERE isRead = 0 ORDER BY journal, length(id), id"
                                 : "SELECT * FROM papers ORDER BY journal, length(id), id";
        break;
    }
    SQLite::Statement st(db, sql);
    QList<Paper> papers;
    const SearchQuery query(request.searchText);
    const bool filter = request.selection == ExportSelection::Search && !query.matchesEverything();
    while (st.executeStep()) {
        Paper paper = Paper::fromStatement(st);
        if (filter && !query.matches(paper.title, paper.author, paper.journal))
            continue;
        papers.append(std::move(paper));
    }
    return papers;
}

} // namespace

QCoro::Task<QList<Paper>> ExportQuery::papersForExport(ExportRequest request)
{
    auto job = CoreDataStack::instance()->run([request](SQLite::Database &db) { return readPapers(db, request); });
    co_return co_await job;
}

} // namespace qm
