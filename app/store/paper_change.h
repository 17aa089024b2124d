// What one change to the stored papers touched, as the store announces it: the ids of
// the papers, or "many" when a change touched more than is worth listing (a bulk
// action, a refresh that stored a page of papers, an undo of one). Every open screen
// follows the announcement and brings what it shows up to date in place.
#pragma once

#include <QMetaType>
#include <QStringList>

namespace qm {

struct PaperChange {
    QStringList ids;
    bool many = false;

    // Changes of more papers than this are announced as many.
    static constexpr int kListedIds = 500;

    static PaperChange of(QStringList ids)
    {
        if (ids.size() > kListedIds)
            return ofMany();
        return PaperChange{std::move(ids), false};
    }
    static PaperChange ofMany() { return PaperChange{{}, true}; }

    // Whether the paper with this id may have changed.
    bool touches(const QString &id) const { return many || ids.contains(id); }
    bool isEmpty() const { return !many && ids.isEmpty(); }
};

} // namespace qm

Q_DECLARE_METATYPE(qm::PaperChange)
