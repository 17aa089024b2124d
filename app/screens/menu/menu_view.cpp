/*
 * Keeps the home menu's figures and drives refreshes. The unread count and the followsNoJournal
 * flag are reloaded when the store reports changed papers, after each refresh, and when an opened
 * entry's screen answers. A refresh runs PaperRefresh with a RefreshRun whose progress signal
 * feeds the progress properties, and it ends with a message from endMessage. A timer starts
 * automatic refreshes while the AppState setting is on. Each coroutine keeps a QPointer to the
 * menu and stops after any await that finds the menu gone.
 */
#include "screens/menu/menu_view.h"
#include "base/console.h"
#include "store/core_data_stack.h"
#include "store/journal_selection.h"
#include "store/watch_words.h"
#include "prefs/app_state.h"
#include "refresh/paper_refresh.h"
#include "refresh/refresh_run.h"
#include "shell/desktop_notifier.h"
#include "shell/navigator.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_actions.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcMenu, "quillmere.menu")

namespace qm {

MenuViewState::MenuViewState(QObject *parent)
    : QObject(parent)
{
    // Papers marked, put back by an undo or stored by a refresh under way: the count
    // follows.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] { fetchUnreadPaperCount(); });

    // The timer is 3 hours; each timeout asks for an automatic refresh, which refreshAsync drops
    // while another one is running.
    m_autoTimer.setInterval(kAutoRefreshEvery);
    connect(&m_autoTimer, &QTimer::timeout, this, [this] { refreshAsync(true); });
    connect(AppState::instance(), &AppState::autoRefreshChanged, this, &MenuViewState::followAutoRefreshSetting);
    // From the event loop: the run at start can end without waiting for anything, and
    // whoever listens to this menu from its creation on hears it.
    QMetaObject::invokeMethod(this, [this] { startAutoRefresh(); }, Qt::QueuedConnection);
}

// The setting is followed only after AppState's whenLoaded has answered, so the timer is not
// started or stopped before that.
QCoro::Task<> MenuViewState::startAutoRefresh()
{
    QPointer<MenuViewState> self(this);
    co_await AppState::instance()->whenLoaded();
    if (!self)
        co_return;
    followAutoRefreshSetting();
    // A run starts at once only when the setting turned the timer on, because the timer's first
    // timeout comes a full interval later.
    if (m_autoTimer.isActive())
        refreshAsync(true); // the run at start
}

void MenuViewState::followAutoRefreshSetting()
{
    const bool on = AppState::instance()->autoRefresh();
    // autoRefreshActiveChanged is emitted only when the timer's state really changes.
    if (on == m_autoTimer.isActive())
        return;
    if (on)
        m_autoTimer.start();
    else
        m_autoTimer.stop();
    emit autoRefreshActiveChanged();
}

QString MenuViewState::refreshProgressText() const
{
    // For example, current 12 of total 133 gives "Refreshing 12 of 133 journals"; a zero in either
    // value gives the empty text.
    if (m_refreshCurrent <= 0 || m_refreshTotal <= 0)
        return {};
    return QStringLiteral("Refreshing %1 of %2 journals").arg(m_refreshCurrent).arg(m_refreshTotal);
}

void MenuViewState::setProgress(int current, int total)
{
    // Unchanged values emit nothing, so repeated progress reports do not redraw the view.
    if (current == m_refreshCurrent && total == m_refreshTotal)
        return;
    m_refreshCurrent = current;
    m_refreshTotal = total;
    emit refreshProgressChanged();
}

QString MenuViewState::newPapersText(qint64 count)
{
    if (count <= 0)
        return QStringLiteral("No new papers");
    if (count == 1)
        return QStringLiteral("1 new paper");
    return QStringLiteral("%1 new papers").arg(count);
}

// For example, FAILED with journal X, reason R and 3 new papers gives "Failed to fetch new data.
// Stopped at X: R (3 new papers before it)". The reason is added only when a journal is named.
QString MenuViewState::endMessage(FetchStatus status, const RefreshRun &run)
{
    switch (status) {
    case FetchStatus::SUCCESS:
        return QStringLiteral("Done. ") + newPapersText(run.newPapers());
    case FetchStatus::SKIPPED_TOO_SOON:
        return QStringLiteral("Refresh interval is too short, please try again later.");
    case FetchStatus::FAILED:
        break;
    }
    QString message = QStringLiteral("Failed to fetch new data.");
    if (!run.failedJournal().isEmpty()) {
        message += QStringLiteral(" Stopped at ") + run.failedJournal();
        if (!run.failureReason().isEmpty())
            message += QStringLiteral(": ") + run.failureReason();
    }
    if (run.newPapers() > 0)
        message += QStringLiteral(" (") + newPapersText(run.newPapers()) + QStringLiteral(" before it)");
    return message;
}

QVariantList MenuViewState::entries()
{
    auto entry = [](const char *section, const char *text, const char *route, const char *icon) {
        return QVariantMap{{QStringLiteral("section"), QLatin1String(section)},
                           {QStringLiteral("text"), QLatin1String(text)},
                           {QStringLiteral("route"), QLatin1String(route)},
                           {QStringLiteral("icon"), QLatin1String(icon)}};
    };
    // The list is built on the first call and the same list is returned on every call after that.
    static const QVariantList list = {
        entry("NBER", "Random", "/random", "nat"),
        entry("JOURNAL", "List", "/listView", "list"),
        entry("JOURNAL", "Timeline", "/timeline", "timeline"),
        entry("JOURNAL", "Card", "/card", "sports_esports"),
        entry("JOURNAL", "Favorite", "/favorite", "star"),
        entry("JOURNAL", "Search", "/search", "search"),
        entry("JOURNAL", "Read Bin", "/readBin", "archive"),
        entry("JOURNAL", "Watched", "/watched", "eye"),
        entry("JOURNAL", "Database", "/database", "casino"),
    };
    return list;
}

void MenuViewState::fetchUnreadPaperCount()
{
    fetchUnreadPaperCountAsync();
    WatchWords::instance()->refreshCount(); // the "Watched (n)" entry
}

QCoro::Task<> MenuViewState::fetchUnreadPaperCountAsync()
{
    QPointer<MenuViewState> self(this);
    qint64 count = 0;
    try {
        count = co_await CoreDataStack::instance()->getUnReadPaperCount();
    } catch (const std::exception &e) {
        qCWarning(lcMenu).noquote() << "Loading the unread count failed:" << e.what();
        co_return; // the count shown stays
    }
    // The count is stored only if the menu outlived the await; a failed count read returns earlier
    // and leaves the whole update undone.
    if (!self)
        co_return;
    m_unreadCount = count;
    emit unreadCountChanged();
    try {
        auto read = Journals::getWhiteJournals();
        // followsNoJournal is true when no feed is followed, and it is signalled only on a change.
        // A failed read keeps the old flag but keeps the new count.
        const bool none = (co_await read).followedCount() == 0;
        if (self && none != m_followsNoJournal) {
            m_followsNoJournal = none;
            emit followsNoJournalChanged();
        }
    } catch (const std::exception &e) {
        qCWarning(lcMenu).noquote() << "Reading the journal selection failed:" << e.what();
    }
}

void MenuViewState::refresh()
{
    refreshAsync();
}

QCoro::Task<> MenuViewState::refreshAsync(bool automatic)
{
    // A call made while a refresh started here is running returns at once; calls are not queued.
    if (m_isFetching)
        co_return;
    QPointer<MenuViewState> self(this);
    m_isFetching = true;
    emit isFetchingChanged();

    // The run is shared with PaperRefresh, and its new watched papers are still read after the
    // refresh answers.
    auto run = std::make_shared<RefreshRun>();
    connect(run.get(), &RefreshRun::progressChanged, this, &MenuViewState::setProgress);

    QString message;
    bool skipped = false;
    try {
        auto sync = PaperRefresh::fetchDataFromWhiteJournals(run);
        const FetchStatus status = co_await std::move(sync);
        // skipped stays false when the refresh throws, so even an automatic run then shows its
        // failure message.
        skipped = status == FetchStatus::SKIPPED_TOO_SOON;
        message = endMessage(status, *run);
    } catch (const std::exception &e) {
        // The selection or the store could not be read: no status came back.
        console::line(QStringLiteral("Refresh failed: ") + QString::fromUtf8(e.what()));
        message = QStringLiteral("Refresh failed.");
    }
    // Papers matching a watch word are told on the desktop when the reader is in
    // another window, also when the run stopped later on.
    DesktopNotifier::instance()->announceWatchedPapers(run->newWatchedPapers());
    // If the menu is gone, the watched papers are still announced, but nothing is reset or
    // signalled.
    if (!self)
        co_return;
    fetchUnreadPaperCount();
    // An automatic run skipped as too soon stays silent, but it still ends the fetch and emits
    // refreshFinished.
    if (!(automatic && skipped))
        Notifier::instance()->showMessage(message);
    // Setting 0 and 0 empties the progress text once the run is over.
    setProgress(0, 0);
    m_isFetching = false;
    emit isFetchingChanged();
    emit refreshFinished(message);
}

void MenuViewState::openEntry(const QString &route)
{
    openEntryTask(route);
}

QCoro::Task<> MenuViewState::openEntryTask(QString route)
{
    QPointer<MenuViewState> self(this);
    // The count is reloaded only after pushAndWait answers, and only if the menu still exists.
    co_await Navigator::instance()->pushAndWait(route);
    if (self)
        fetchUnreadPaperCount();
}

void MenuViewState::openSettings()
{
    Navigator::instance()->push(QStringLiteral("/settings"));
}

} // namespace qm
