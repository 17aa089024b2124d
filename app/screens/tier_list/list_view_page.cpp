#include "screens/tier_list/list_view_page.h"
#include "shell/console.h"
#include "prefs/app_state.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_actions.h"

#include <QDate>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTierList, "quillmere.tierlist")

namespace qm {

namespace {
void logLine(const QString &text)
{
    console::line(text);
}
} // namespace

QString _formatDate(const QString &date)
{
    // Day (one or two digits), an English month abbreviation and a four-digit year at
    // the start of the text; whatever follows them is ignored.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}) ([A-Za-z]{3}) (\\d{4})"));
    static const QStringList months = {
        QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    const QRegularExpressionMatch m = pattern.match(date);
    if (!m.hasMatch())
        return date;
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    const QDate parsed(m.captured(3).toInt(), month, m.captured(1).toInt());
    if (month < 1 || !parsed.isValid())
        return date;
    return parsed.toString(QStringLiteral("MM-dd"));
}

ListViewPageState::ListViewPageState(QObject *parent)
    : QObject(parent)
{
    // An undone change brings papers back: the list shows them in their place.
    connect(UndoJournal::instance(), &UndoJournal::undone, this, [this] {
        fetchPapers();
        fetchPaperCounts();
    });
    // New watch words mark other papers: the loaded rows are read again.
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, [this] {
        if (m_hasLoaded)
            fetchPapers();
    });
    connect(&m_papers, &PaperListModel::moreWanted, this, &ListViewPageState::fetchMorePapers);
}

QStringList ListViewPageState::tierCodes()
{
    static const QStringList codes = {QStringLiteral("All"), QStringLiteral("T5"), QStringLiteral("AEA"),
                                      QStringLiteral("R3"),  QStringLiteral("F3"), QStringLiteral("A3"),
                                      QStringLiteral("SS")};
    return codes;
}

QString ListViewPageState::tierLabel(const QString &code)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("All"), QStringLiteral("All")},     {QStringLiteral("T5"), QStringLiteral("Top 5")},
        {QStringLiteral("AEA"), QStringLiteral("AEA")},     {QStringLiteral("R3"), QStringLiteral("Review")},
        {QStringLiteral("F3"), QStringLiteral("Finance")},  {QStringLiteral("A3"), QStringLiteral("Accounting")},
        {QStringLiteral("SS"), QStringLiteral("Selected")},
    };
    return labels.value(code, code);
}

QVariantList ListViewPageState::tierItems() const
{
    QVariantList items;
    for (const QString &code : tierCodes()) {
        const qint64 count = m_paperCounts.value(code, 0).toLongLong();
        const QString label = tierLabel(code);
        items.append(QVariantMap{{QStringLiteral("code"), code},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("count"), count},
                                 {QStringLiteral("text"), label + QStringLiteral(" (") + QString::number(count) +
                                                              QStringLiteral(")")}});
    }
    return items;
}

void ListViewPageState::start()
{
    fetchPapers();
    fetchPaperCounts();
}

void ListViewPageState::fetchPapers()
{
    fetchPapersAsync();
}

void ListViewPageState::fetchPaperCounts()
{
    fetchPaperCountsAsync();
}

QCoro::Task<> ListViewPageState::fetchPapersAsync()
{
    QPointer<ListViewPageState> self(this);
    const bool byDate = AppState::instance()->isDatePriority();
    const QString tier = m_selectedTier;
    const auto order = byDate ? CoreDataStack::PaperOrder::ByDate : CoreDataStack::PaperOrder::ByJournal;
    const QString shown = tier + (byDate ? QStringLiteral("/date") : QStringLiteral("/journal"));
    // A reload of the list on screen reads as many rows as are loaded, so the view
    // keeps its place; another list starts with its first screenful.
    const bool sameList = m_hasLoaded && shown == m_shownList;
    const int limit = sameList ? std::max(kFirstPage, m_papers.count()) : kFirstPage;
    const quint64 generation = ++m_listGeneration;
    ++m_reloads;
    CoreDataStack::PaperPage page;
    try {
        auto job = CoreDataStack::instance()->getUnreadPapersPage(tier, order, {}, limit);
        page = co_await job;
    } catch (const std::exception &e) {
        qCWarning(lcTierList).noquote() << "Loading the papers failed:" << e.what();
        if (self && --m_reloads == 0)
            morePapersLoaded();
        co_return; // the previous list stays
    }
    if (!self)
        co_return;
    if (generation == m_listGeneration) {
        if (sameList) {
            // Changed rows only, so the list keeps its place.
            auto job = m_papers.update(std::move(page.papers));
            co_await job;
            if (!self)
                co_return;
        } else {
            m_papers.setPapers(std::move(page.papers));
        }
        if (generation == m_listGeneration) { // no later load answered meanwhile
            m_papers.setWatched(std::move(page.watched));
            m_listTier = tier;
            m_listOrder = order;
            m_cursor = page.next;
            m_atEnd = page.atEnd;
            m_papers.setHasMore(!m_atEnd);
            m_shownList = shown;
            if (!m_hasLoaded) {
                m_hasLoaded = true;
                emit hasLoadedChanged();
            }
            emit papersLoaded();
            fetchPaperCounts();
        }
    }
    if (--m_reloads == 0)
        morePapersLoaded();
}

void ListViewPageState::fetchMorePapers()
{
    fetchMorePapersAsync();
}

QCoro::Task<> ListViewPageState::fetchMorePapersAsync()
{
    if (!m_hasLoaded || m_atEnd)
        co_return;
    if (m_loadingMore || m_reloads > 0) {
        m_moreWanted = true; // asked again once the load under way has answered
        co_return;
    }
    QPointer<ListViewPageState> self(this);
    m_loadingMore = true;
    const quint64 generation = m_listGeneration;
    CoreDataStack::PaperPage page;
    try {
        auto job = CoreDataStack::instance()->getUnreadPapersPage(m_listTier, m_listOrder, m_cursor, kPageSize);
        page = co_await job;
    } catch (const std::exception &e) {
        qCWarning(lcTierList).noquote() << "Loading more papers failed:" << e.what();
        if (self)
            m_loadingMore = false; // the view asks again when it next reaches the end
        co_return;
    }
    if (!self)
        co_return;
    m_loadingMore = false;
    if (generation != m_listGeneration) {
        // The list was read again from the top meanwhile: this page may not follow it.
        m_moreWanted = true;
        morePapersLoaded();
        co_return;
    }
    m_papers.addWatched(page.watched);
    m_papers.append(page.papers);
    m_cursor = page.next;
    m_atEnd = page.atEnd;
    m_papers.setHasMore(!m_atEnd);
    morePapersLoaded();
}

// A load has answered: a page the view asked for in the meantime is read now.
void ListViewPageState::morePapersLoaded()
{
    if (!m_moreWanted || m_loadingMore || m_reloads > 0)
        return;
    m_moreWanted = false;
    fetchMorePapers();
}

QCoro::Task<> ListViewPageState::fetchPaperCountsAsync()
{
    QPointer<ListViewPageState> self(this);
    QHash<QString, qint64> counts;
    try {
        counts = co_await CoreDataStack::instance()->getPaperCountsByTier();
    } catch (const std::exception &e) {
        qCWarning(lcTierList).noquote() << "Loading the tier counts failed:" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    QVariantMap map;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        map.insert(it.key(), it.value());
    m_paperCounts = map;
    emit paperCountsChanged();
}

void ListViewPageState::selectTier(const QString &code)
{
    m_selectedTier = code.isEmpty() ? QStringLiteral("All") : code;
    emit selectedTierChanged();
    fetchPapers();
    fetchPaperCounts();
}

void ListViewPageState::markPaperAsRead(const QString &id)
{
    markPaperAsReadTask(id);
}

QCoro::Task<> ListViewPageState::markPaperAsReadTask(QString id)
{
    QPointer<ListViewPageState> self(this);
    QString error;
    try {
        if (!co_await UndoJournal::instance()->markPaperAsRead(id))
            error = QStringLiteral("the paper was not marked as read");
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        logLine(QStringLiteral("Error occurred: ") + error);
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        emit swipeRejected(id);
        co_return;
    }
    // The paper is found by its id now, not by where it stood when the swipe began,
    // so a list that changed meanwhile loses the right entry.
    m_papers.removeAt(m_papers.indexOfId(id));
    fetchPaperCounts();
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
}

void ListViewPageState::setAllCurrentPapersAsRead()
{
    setAllCurrentPapersAsReadTask();
}

QCoro::Task<> ListViewPageState::setAllCurrentPapersAsReadTask()
{
    QPointer<ListViewPageState> self(this);
    const QString title = QStringLiteral("Confirm Marking All as Read");
    const QString text = QStringLiteral("Are you sure you want to mark all current papers as read?");
    const QString confirm = QStringLiteral("Confirm");
    const bool yes = co_await Confirmation::instance()->ask(title, text, confirm);
    if (!self || !yes)
        co_return;
    try {
        co_await UndoJournal::instance()->markAllPapersAsRead(m_selectedTier);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Error occurred: ") + QString::fromUtf8(e.what()));
        if (self)
            Notifier::instance()->showMessage(QStringLiteral("Failed to mark papers as read"));
        co_return;
    }
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked all as Read"), QStringLiteral("Undo"));
    if (!self)
        co_return;
    fetchPapers();
    fetchPaperCounts();
}

void ListViewPageState::deleteAllCurrentPapers()
{
    deleteAllCurrentPapersTask();
}

QCoro::Task<> ListViewPageState::deleteAllCurrentPapersTask()
{
    QPointer<ListViewPageState> self(this);
    const QString title = QStringLiteral("Confirm Deletion");
    const QString text =
        QStringLiteral("Are you sure you want to delete all current papers? This action cannot be undone.");
    const QString confirm = QStringLiteral("Delete");
    const bool yes = co_await Confirmation::instance()->ask(title, text, confirm);
    if (!self || !yes)
        co_return;
    try {
        co_await UndoJournal::instance()->deleteAllPapers();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Error occurred: ") + QString::fromUtf8(e.what()));
        if (self)
            Notifier::instance()->showMessage(QStringLiteral("Failed to delete papers"));
        co_return;
    }
    Notifier::instance()->showMessageWithAction(QStringLiteral("Deleted all papers"), QStringLiteral("Undo"));
    if (!self)
        co_return;
    fetchPapers();
    fetchPaperCounts();
}

void ListViewPageState::openPaper(int row)
{
    const QVariantMap paper = m_papers.get(row);
    if (!paper.isEmpty())
        PaperActions::instance()->openPaperLink(this, paper.value(QStringLiteral("link")).toString());
}

void ListViewPageState::loadAbstract(const QString &id)
{
    loadAbstractTask(id);
}

QCoro::Task<> ListViewPageState::loadAbstractTask(QString id)
{
    QPointer<ListViewPageState> self(this);
    try {
        auto job = CoreDataStack::instance()->getPaperAbstract(id);
        const QString abstract = co_await job;
        if (self)
            m_papers.setAbstract(id, abstract);
    } catch (const std::exception &e) {
        qCWarning(lcTierList).noquote() << "Loading the abstract failed:" << e.what();
    }
}

void ListViewPageState::showActions(int row)
{
    const QVariantMap paper = m_papers.get(row);
    if (paper.isEmpty())
        return;
    QPointer<ListViewPageState> self(this);
    PaperActions::instance()->showPaperActions(
        this, paper,
        {QString::fromLatin1(PaperActions::kCopyTitle), QString::fromLatin1(PaperActions::kCopyTitleAndLink),
         QString::fromLatin1(PaperActions::kAddToFavorites)},
        [self] {
            if (self) {
                self->fetchPapers();
                self->fetchPaperCounts();
            }
        });
}

} // namespace qm
