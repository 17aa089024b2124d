// Lists of papers that a screen reads in pages: the edits that bring the rows on
// screen in line with a new reading of them (listEdits), and the paging itself
// (PagedList): a screenful first, a page more as the view nears the end, the list
// again from the top after a change.
#pragma once

#include "store/paper_pages.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <span>

namespace qm {

class PaperListModel;

// One edit of a list on screen. Edits apply in order, each to the list as the edits
// before it left it. The rows before `row` are final by then, so the rows an Insert
// or a Change puts in are the new list's rows at the same places:
// Remove: rows [row, row + count) go;
// Insert: the new list's rows [row, row + count) come in there;
// Change: rows [row, row + count) stay (same ids) and take the new list's rows.
struct ListEdit {
    enum Kind { Remove, Insert, Change };
    Kind kind;
    int row;
    int count;
    bool operator==(const ListEdit &) const = default;
};

// The edits that turn the rows `from` into the rows `to`, a row being known by
// idOf(row): a row whose id stays keeps its place (a Change when same(old, new) is
// false), the others go or come in; neighbouring rows of one kind make one edit. A
// row that stays is never removed and inserted again, so a view keeps its place.
// Linear in the two lengths: long lists are worked out off the UI thread.
template<typename T, typename IdOf, typename Same>
QList<ListEdit> listEdits(std::span<const T> from, std::span<const T> to, IdOf idOf, Same same)
{
    QList<ListEdit> edits;
    const auto add = [&edits](ListEdit::Kind kind, int row, int count) {
        if (!edits.isEmpty()) {
            ListEdit &last = edits.last();
            const int end = kind == ListEdit::Remove ? last.row : last.row + last.count;
            if (last.kind == kind && end == row) {
                last.count += count;
                return;
            }
        }
        edits.append({kind, row, count});
    };
    QSet<QString> wanted;
    wanted.reserve(qsizetype(to.size()));
    for (const T &row : to)
        wanted.insert(idOf(row));
    QSet<QString> placed;
    placed.reserve(qsizetype(to.size()));
    // Rows before `row` are final; from `row` on, the list holds from[k...].
    size_t k = 0;
    int row = 0;
    for (const T &want : to) {
        const QString &id = idOf(want);
        // Rows in the way go, unless the new list wants them further down.
        size_t gone = 0;
        while (k + gone < from.size()) {
            const QString &have = idOf(from[k + gone]);
            if (have == id || (wanted.contains(have) && !placed.contains(have)))
                break;
            ++gone;
        }
        if (gone > 0)
            add(ListEdit::Remove, row, int(gone));
        k += gone;
        if (k < from.size() && idOf(from[k]) == id) {
            if (!same(from[k], want))
                add(ListEdit::Change, row, 1);
            ++k;
        } else {
            add(ListEdit::Insert, row, 1);
        }
        placed.insert(id);
        ++row;
    }
    if (k < from.size())
        add(ListEdit::Remove, row, int(from.size() - k));
    return edits;
}

// The paging of one list of papers on a screen. The screen names the list it wants
// and gives the function that reads it; PagedList reads the first screenful, a page
// more when the view asks, and the list again from the top when the screen asks
// (after a change to papers, another tier), and hands each reading to the screen's
// hooks:
// - a reading of the list shown reads as many rows as are loaded and is put in place
//   (rows that stay keep their place, so the view keeps its place); another list
//   starts with its first screenful and replaces the rows;
// - one reading from the top runs at a time. Readings asked for while one is on its
//   way become one more reading after it, so the last reading always starts after
//   the last request; a reading of a list no longer wanted is dropped;
// - a page that answers after a reading from the top was asked for is dropped and
//   asked for again once that reading is in; a page the view asks for while a
//   reading or a page is on its way is read once that one is in.
// A reading starts on the next turn of the event loop, so that what the caller does
// right after asking (taking a swiped row out) is counted in it.
class PagedList : public QObject {
    Q_OBJECT

public:
    using Page = PaperPages::PaperPage;
    using Cursor = PaperPages::PageCursor;
    // Reads at most `limit` rows of the list after `after` (a default cursor: from
    // the top). The function is copied for each reading; it hands back the reading's
    // task.
    using Loader = std::function<QCoro::Task<Page>(Cursor after, int limit)>;

    // What the screen does with what is read. Each function is called on the UI
    // thread and only while the PagedList lives.
    struct Hooks {
        // How many rows the screen holds now.
        std::function<int()> loadedCount;
        // A reading from the top: its rows take the place of the loaded ones, in
        // place (rows that stay keep their place) when `inPlace`, whole otherwise
        // (another list). The task ends when the rows are in.
        std::function<QCoro::Task<>(Page page, bool inPlace)> replace;
        // The next page: its rows go after the loaded ones.
        std::function<void(Page page)> append;
    };
    // The hooks of a plain list of rows in a PaperListModel (which must outlive the
    // PagedList): its rows, watch marks and "has more".
    static Hooks hooksFor(PaperListModel *model);

    PagedList(int firstPage, int pageSize, Hooks hooks, QObject *parent = nullptr);

    // Reads `list` from the top through `load` (in place when it is the list shown).
    void reload(const QString &list, Loader load);
    // The next page of the list shown, when it has one.
    void loadMore();

    // A reading from the top has been put in (until then the screen shows that it
    // is loading).
    bool hasLoaded() const { return m_hasLoaded; }
    // The first reading from the top has answered, with rows or with a failure: the
    // screen no longer shows that it is loading.
    bool hasAnswered() const { return m_hasLoaded || m_firstFailed; }
    // A reading from the top is asked for or on its way.
    bool isReloading() const { return m_reloading; }
    // The screen shows its list or is loading it: a change to papers is worth a
    // reading.
    bool isStarted() const { return m_hasLoaded || m_reloading; }
    // A reading from the top or a page is asked for or on its way.
    bool isBusy() const { return m_reloading || m_loadingMore; }
    // Nothing follows the rows read (also before the first reading).
    bool atEnd() const { return m_atEnd; }
    // The list the rows are of (empty before the first reading is in).
    QString list() const { return m_list; }

signals:
    void hasLoadedChanged();
    void hasAnsweredChanged();
    // A reading from the top is in.
    void reloaded();
    // A page has gone in after the rows.
    void pageAdded();
    void busyChanged();

private:
    struct Request {
        QString list;
        Loader load;
    };
    QCoro::Task<> readFromTheTop();
    QCoro::Task<> readNextPage();
    // A reading has answered: the page the view asked for meanwhile is read now.
    void pageAnswered();
    // Sets m_reloading or m_loadingMore, telling when isBusy() changed.
    void setBusy(bool &flag, bool value);

    const int m_firstPage;
    const int m_pageSize;
    Hooks m_hooks;
    std::optional<Request> m_wanted; // the reading from the top to start next
    QString m_list;
    Loader m_load;
    Cursor m_cursor;
    bool m_hasLoaded = false;
    bool m_firstFailed = false; // a reading from the top failed before any was put in
    bool m_atEnd = true;
    bool m_reloading = false;
    bool m_loadingMore = false;
    bool m_moreWanted = false;
    quint64 m_generation = 0; // counts the readings from the top asked for
};

} // namespace qm
