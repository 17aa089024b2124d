// The papers an export writes: favourites, the read bin, the unread papers, or the
// results of a search, read on the database thread.
#pragma once

#include "store/paper.h"

#include <QList>
#include <QString>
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
};

} // namespace qm
