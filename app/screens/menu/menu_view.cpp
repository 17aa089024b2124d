#include "screens/menu/menu_view.h"
#include "base/console.h"
#include "store/core_data_stack.h"
#include "store/journal_selection.h"
#include "store/watch_words.h"
#include "refresh/paper_refresh.h"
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
}

QVariantList MenuViewState::entries()
{
    auto entry = [](const char *section, const char *text, const char *route, const char *icon) {
        return QVariantMap{{QStringLiteral("section"), QLatin1String(section)},
                           {QStringLiteral("text"), QLatin1String(text)},
                           {QStringLiteral("route"), QLatin1String(route)},
                           {QStringLiteral("icon"), QLatin1String(icon)}};
    };
    static const QVariantList list = {
        entry("NBER", "Random", "/random", "nat"),
        entry("JOURNAL", "List", "/listView", "list"),
        entry("JOURNAL", "Timeline", "/timeline", "timeline"),
        entry("JOURNAL", "Card", "/card", "sports_esports"),
        entry("JOURNAL", "Favorite", "/favorite", "star"),
        entry("JOURNAL", "Search", "/search", "search"),
        entry("JOURNAL", "Read Bin", "/readBin", "archive"),
        entry("JOURNAL", "Watched", "/watched", "star"),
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
    if (!self)
        co_return;
    m_unreadCount = count;
    emit unreadCountChanged();
    try {
        auto read = Journals::getWhiteJournals();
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

QCoro::Task<> MenuViewState::refreshAsync()
{
    if (m_isFetching)
        co_return;
    QPointer<MenuViewState> self(this);
    m_isFetching = true;
    emit isFetchingChanged();

    QString message;
    try {
        auto sync = PaperRefresh::fetchDataFromWhiteJournals();
        const FetchStatus status = co_await std::move(sync);
        switch (status) {
        case FetchStatus::SUCCESS: message = QStringLiteral("Done"); break;
        case FetchStatus::SKIPPED_TOO_SOON:
            message = QStringLiteral("Refresh interval is too short, please try again later.");
            break;
        case FetchStatus::FAILED: message = QStringLiteral("Failed to fetch new data."); break;
        }
    } catch (const std::exception &e) {
        // The selection or the store could not be read: no status came back.
        console::line(QStringLiteral("Refresh failed: ") + QString::fromUtf8(e.what()));
        message = QStringLiteral("Refresh failed.");
    }
    if (!self)
        co_return;
    fetchUnreadPaperCount();
    Notifier::instance()->showMessage(message);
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
    co_await Navigator::instance()->pushAndWait(route);
    if (self)
        fetchUnreadPaperCount();
}

void MenuViewState::openSettings()
{
    Navigator::instance()->push(QStringLiteral("/settings"));
}

} // namespace qm
