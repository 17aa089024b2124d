#include "screens/favorites/favorite_view.h"
#include "base/console.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "shell/notifier.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcFavorite, "quillmere.favorite")

namespace qm {

FavoriteViewState::FavoriteViewState(QObject *parent)
    : QObject(parent), m_favoritePapers(this)
{
    // Any change to papers (a swipe here, a favourite added elsewhere, an undo): the
    // list is read again and updated in place.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] { fetchFavoritePapers(); });
}

void FavoriteViewState::fetchFavoritePapers()
{
    fetchFavoritePapersTask();
}

QCoro::Task<> FavoriteViewState::fetchFavoritePapersTask()
{
    QPointer<FavoriteViewState> self(this);
    try {
        QList<Paper> papers = co_await CoreDataStack::instance()->getRead2PapersByTier();
        if (!self)
            co_return;
        // Changed rows only: the list keeps its place after each swipe's reload.
        auto job = m_favoritePapers.update(std::move(papers));
        co_await job;
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcFavorite).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

void FavoriteViewState::swipeOut(const QString &id)
{
    swipeOutTask(id);
}

QCoro::Task<bool> FavoriteViewState::swipeOutTask(QString id)
{
    QPointer<FavoriteViewState> self(this);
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
        fetchFavoritePapers();
    } else {
        Notifier::instance()->showMessageWithAction(QStringLiteral("Moved to the read bin"), QStringLiteral("Undo"));
    }
    co_return error.isEmpty();
}

} // namespace qm
