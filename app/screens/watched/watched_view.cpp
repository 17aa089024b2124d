/*
 * Drives the watched list. A PagedList fills the PaperListModel through readPage, and any
 * papersChanged or matchesChanged signal reloads the loaded rows once the first reading has
 * started. Marking a paper read runs as a coroutine through UndoJournal. On success it removes the
 * row, refreshes the watch count and offers undo. On failure it emits swipeRejected.
 */
#include "screens/watched/watched_view.h"
#include "shell/notifier.h"
#include "store/core_data_stack.h"
#include "store/paper_pages.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcWatched, "quillmere.watched")

namespace qm {

// m_pages is declared after m_papers, so it is built second and the hooks it takes from m_papers
// refer to a constructed model.
WatchedViewState::WatchedViewState(QObject *parent)
    : QObject(parent), m_papers(this), m_pages(kFirstPage, kPageSize, PagedList::hooksFor(&m_papers))
{
    connect(&m_pages, &PagedList::hasAnsweredChanged, this, &WatchedViewState::isLoadingChanged);
    connect(&m_pages, &PagedList::reloaded, this, &WatchedViewState::papersLoaded);
    // Any change to papers (here or on another screen, an undo, a refresh) and new
    // matches: the loaded part of the list is read again and updated in place.
    const auto again = [this] {
        // Before the screen's first fetchPapers nothing is loaded, so a change elsewhere must not
        // start the reading by itself.
        if (m_pages.isStarted())
            fetchPapers();
    };
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, again);
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, again);
}

void WatchedViewState::fetchPapers()
{
    m_pages.reload(QStringLiteral("watched"),
                   [](PagedList::Cursor after, int limit) { return readPage(std::move(after), limit); });
}

void WatchedViewState::fetchMorePapers()
{
    // Ignored before the first page has loaded and once the end of the list is reached.
    if (m_pages.hasLoaded() && !m_pages.atEnd())
        m_pages.loadMore();
}

QCoro::Task<PagedList::Page> WatchedViewState::readPage(PagedList::Cursor after, int limit)
{
    try {
        auto job = PaperPages::getWatchedPapersPage(std::move(after), limit);
        co_return co_await job;
    } catch (const std::exception &e) {
        qCWarning(lcWatched).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
        // Rethrown after logging, so the paged list still receives the failure.
        throw;
    }
}

void WatchedViewState::loadAbstract(const QString &id)
{
    m_papers.loadAbstract(id, lcWatched());
}

void WatchedViewState::markPaperAsRead(const QString &id)
{
    markPaperAsReadTask(id);
}

QCoro::Task<> WatchedViewState::markPaperAsReadTask(QString id)
{
    // The object may be destroyed while the journal call is suspended; self is null then, and
    // nothing after the await touches members.
    QPointer<WatchedViewState> self(this);
    bool ok = false;
    try {
        auto job = UndoJournal::instance()->markPaperAsRead(id);
        ok = co_await job;
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self)
        co_return;
    if (!ok) {
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        emit swipeRejected(id);
        co_return;
    }
    // The row is removed only after the journal reports success, so a failed swipe leaves the
    // model unchanged.
    m_papers.removeAt(m_papers.indexOfId(id));
    WatchWords::instance()->refreshCount();
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
}

} // namespace qm
