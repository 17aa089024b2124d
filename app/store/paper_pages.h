// Pages of the paper lists, read by one keyset reader: each page is a few short
// statements that start right after (or before) the last row the caller was given, one
// per range of the order's index that can follow it, so a page costs the same at the
// start and at the end of a list of any length, and pages never overlap or skip.
//
// The lists: the unread papers of a tier in date or journal order (tier list, timeline,
// card deck, read both ways), the read papers (read bin), the favourites and the
// watched papers. Rows are light: the
// abstract is left empty when it is a text (a non-text abstract still fails the page
// like a full read); getPaperAbstract reads one when it is shown.
#pragma once

#include "store/paper.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QCoroTask>

#include <optional>

namespace qm {

class PaperPages {
public:
    // The orders of the unread lists. ByDate: fdate newest first (undated last), then
    // journal A to Z (NULL first). ByJournal: journal A to Z (NULL first), then the
    // date text in descending text order (NULL last). Equal keys keep the order in
    // which the papers were stored (row id).
    enum class PaperOrder { ByDate, ByJournal };
    using CardOrder = PaperOrder;

    // One value of a sort column as SQLite holds it (the columns have text affinity:
    // NULL, text or blob), compared as SQLite compares it: NULL < text < blob, bytes in
    // code order.
    struct CardKeyValue {
        enum Type { Null, Text, Blob } type = Null;
        QByteArray bytes;
        bool operator==(const CardKeyValue &) const = default;
    };
    // Where a row sits in its order: the sort columns and the row id.
    struct CardKey {
        CardKeyValue first;
        CardKeyValue second;
        qint64 rowId = 0;
        bool operator==(const CardKey &) const = default;
    };
    struct CardRow {
        Paper paper;
        CardKey key;
    };

    // Where a page ended. A default cursor starts at the top.
    struct PageCursor {
        std::optional<CardKey> key;
        bool atStart() const { return !key; }
    };
    struct PaperPage {
        QList<Paper> papers;
        PageCursor next; // where the following page starts
        // The ids of the page's papers that match a watch word (unread lists only).
        QSet<QString> watched;
        // The page ended before `limit`: nothing comes after it.
        bool atEnd = false;
    };

    // The unread papers (isRead 0) of a tier ("All": every tier) after `after`, at
    // most `limit`, in `order`, with the watched ones marked.
    static QCoro::Task<PaperPage> getUnreadPapersPage(QString tier, PaperOrder order, PageCursor after, int limit);
    // The read papers (isRead 1) after `after`, at most `limit`, in the order in which
    // getReadPapersByTier() lists them (the isRead/tier index: tier, NULLs first, then
    // row id).
    static QCoro::Task<PaperPage> getReadPapersPage(PageCursor after, int limit);
    // The favourites (tier "TF", isRead 2) after `after`, at most `limit`, in the
    // order in which getRead2PapersByTier() lists them (the order they were stored).
    static QCoro::Task<PaperPage> getFavoritePapersPage(PageCursor after, int limit);

    // The watched papers: the unread papers that match a watch word (see WatchWords),
    // in the date order of the unread lists, after `after`, at most `limit`.
    static QCoro::Task<PaperPage> getWatchedPapersPage(PageCursor after, int limit);

    // The card deck: the unread papers of every tier after `after` (from the first
    // without a key), or before `before` (from the last, nearest first: the deck read
    // backwards), at most `limit`.
    static QCoro::Task<QList<CardRow>> getCardPageAfter(CardOrder order, std::optional<CardKey> after, int limit);
    static QCoro::Task<QList<CardRow>> getCardPageBefore(CardOrder order, std::optional<CardKey> before, int limit);
    // Whether a comes before b in the order.
    static bool cardKeyBefore(CardOrder order, const CardKey &a, const CardKey &b);

    // The abstract of one paper ("" when there is no such paper or it has none).
    static QCoro::Task<QString> getPaperAbstract(QString id);
};

} // namespace qm
