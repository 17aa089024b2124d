#include "screens/watched/watched_view.h"
#include "shell/notifier.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"

#include <QPointer>

namespace qm {

WatchedViewState::WatchedViewState(QObject *parent)
    : QObject(parent), m_papers(this)
{
    // Any change to papers (here or on another screen, an undo, a refresh) and new
    // matches: the list is read again and updated in place.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] { fetchPapers(); });
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, [this] { fetchPapers(); });
}

void WatchedViewState::fetchPapers()
{
    fetchPapersTask();
}

QCoro::Task<> WatchedViewState::fetchPapersTask()
{
    QPointer<WatchedViewState> self(this);
    const bool first = !m_loaded;
    if (first) {
        m_isLoading = true;
        emit isLoadingChanged();
    }
    try {
        auto job = WatchWords::getWatchedPapers();
        QList<Paper> papers = co_await job;
        if (!self)
            co_return;
        if (m_loaded) {
            // Changed rows only: the list keeps its place.
            auto update = m_papers.update(std::move(papers));
            co_await update;
            if (!self)
                co_return;
        } else {
            m_papers.setPapers(std::move(papers));
            m_loaded = true;
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (m_isLoading) {
        m_isLoading = false;
        emit isLoadingChanged();
    }
    emit papersLoaded();
}

void WatchedViewState::markPaperAsRead(const QString &id)
{
    markPaperAsReadTask(id);
}

QCoro::Task<> WatchedViewState::markPaperAsReadTask(QString id)
{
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
    m_papers.removeAt(m_papers.indexOfId(id));
    WatchWords::instance()->refreshCount();
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
}

} // namespace qm
