// The papers an export writes: favourites, the read bin, the unread papers, or the
// results of a search, read on the database thread.
#pragma once

#include "store/paper.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <optional>

namespace qm {

enum class ExportSelection { Favorites, Read, Unread, Search };

// "favorites" (or "favourites"), "read", "unread"; nullopt for anything else.
std::optional<ExportSelection> exportSelectionFromName(const QString &name);

struct ExportRequest {
    ExportSelection selection = ExportSelection::Favorites;
    QString searchText;      // Search only: the query of the search screen
    bool unreadOnly = false; // Search only: the screen's unread-only switch
};

class ExportQuery {
public:
    // The papers of the request in the order they were stored (oldest first), each
    // once; the results of a search in the order the search screen lists them.
    static QCoro::Task<QList<Paper>> papersForExport(ExportRequest request);

    // The same papers read in parts, so that an export holds only a page at a time:
    // first the ids alone, in the order above; then, a page of ids at a time, the
    // columns citation keys are made of (id, title, author, date, fdate) or the whole
    // papers. A page answers its papers in the order of its ids; an id no longer
    // stored is left out.
    static QCoro::Task<QStringList> idsForExport(ExportRequest request);
    static QCoro::Task<QList<Paper>> keyColumns(QStringList ids);
    static QCoro::Task<QList<Paper>> wholePapers(QStringList ids);
};

} // namespace qm
