/*
 * Feeds the favourites screen's list model through a PagedList that reads pages of favourite
 * papers from PaperPages. The first fetchFavoritePapers call, and every papers change in the store
 * after that, reads the list from the top; later fetch calls and scrolls near the end ask for the
 * next page. A swipe removes the entry from the model at once, then marks the paper read through
 * UndoJournal. On failure the list is read again so the entry comes back; on success a message
 * with an Undo action is shown.
 */
#include "screens/favorites/favorite_view.h"
#include "base/console.h"
#include "store/core_data_stack.h"
#include "store/paper_pages.h"
#include "store/undo_journal.h"
#include "shell/notifier.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcFavorite, "quillmere.favorite")

namespace qm {

FavoriteViewState::FavoriteViewState(QObject *parent)
    : QObject(parent), m_favoritePapers(this), m_pages(kFirstPage, kPageSize, PagedList::hooksFor(&m_favoritePapers))
{
    // Both PagedList signals map to isLoadingChanged because it is the notify signal of both
    // isLoading and hasAnswered.
    connect(&m_pages, &PagedList::busyChanged, this, &FavoriteViewState::isLoadingChanged);
    connect(&m_pages, &PagedList::hasAnsweredChanged, this, &FavoriteViewState::isLoadingChanged);
    // Any change to papers (a swipe here, a favourite added elsewhere, an undo): the
    // loaded part of the list is read again and updated in place.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] {
        // Store changes are ignored until the screen has asked for its first page, since that
        // first fetch reads from the top anyway.
        if (m_pages.isStarted())
            readFromTheTop();
    });
}

void FavoriteViewState::fetchFavoritePapers()
{
    if (m_pages.isStarted())
        m_pages.loadMore();
    else
        readFromTheTop();
}

void FavoriteViewState::readFromTheTop()
{
    m_pages.reload(QStringLiteral("favorites"),
                   [](PagedList::Cursor after, int limit) { return readPage(std::move(after), limit); });
}

// A failed read is logged and rethrown, so the PagedList that called this still sees the failure.
QCoro::Task<PagedList::Page> FavoriteViewState::readPage(PagedList::Cursor after, int limit)
{
    try {
        auto job = PaperPages::getFavoritePapersPage(std::move(after), limit);
        co_return co_await job;
    } catch (const std::exception &e) {
        qCWarning(lcFavorite).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
        throw;
    }
}

bool FavoriteViewState::onScrolled(double offset, double maxOffset)
{
    // The 0.5 allows for rounding: an offset of 999.6 with a maxOffset of 1000 counts as the end,
    // and 999.4 does not. No page is asked for while one is loading, after the last page, or
    // before any page has loaded.
    if (m_pages.isBusy() || m_pages.atEnd() || !m_pages.hasLoaded() || offset + 0.5 < maxOffset)
        return false;
    fetchFavoritePapers();
    return true;
}

void FavoriteViewState::swipeOut(const QString &id)
{
    swipeOutTask(id);
}

QCoro::Task<bool> FavoriteViewState::swipeOutTask(QString id)
{
    // The state may be destroyed while the store call is awaited; in that case only the outcome is
    // returned.
    QPointer<FavoriteViewState> self(this);
    // The row leaves the model before the store call, so the swipe shows at once whatever the
    // store answers.
    m_favoritePapers.removeById(id);
    QString error;
    try {
        co_await UndoJournal::instance()->readTFPaperById(id);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return error.isEmpty();
    if (!error.isEmpty()) {
        // The paper is still a favourite: say so, and read the list again to bring it back.
        console::line(QStringLiteral("Error occurred: ") + error);
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        readFromTheTop();
    } else {
        Notifier::instance()->showMessageWithAction(QStringLiteral("Moved to the read bin"), QStringLiteral("Undo"));
    }
    co_return error.isEmpty();
}

} // namespace qm
