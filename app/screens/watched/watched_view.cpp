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
    connect(UndoJournal::instance(), &UndoJournal::undone, this, [this] { fetchPapers(); });
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, [this] { fetchPapers(); });
}

void WatchedViewState::fetchPapers()
{
    fetchPapersTask();
}

QCoro::Task<> WatchedViewState::fetchPapersTask()
{
    QPointer<WatchedViewState> self(this);
    m_isLoading = true;
    emit isLoadingChanged();
    try {
        auto job = CoreDataStack::instance()->run([](SQLite::Database &db) { return watch::watchedPapers(db); });
        QList<Paper> papers = co_await job;
        if (!self)
            co_return;
        m_papers.setPapers(std::move(papers));
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_isLoading = false;
    emit isLoadingChanged();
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
