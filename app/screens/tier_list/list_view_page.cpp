/*
 * Drives the tier list screen: the unread papers of one tier, read a page at a time by PagedList
 * into a PaperListModel, plus paper counts per tier for the picker. fetchPapers restarts the
 * reading from the top. It runs on start, on selectTier, and, once started, whenever the store or
 * the watch words announce a change. Each completed reading also asks for fresh counts. Bulk
 * actions go through UndoJournal and reach the list only through the store's change signal. A
 * single mark-as-read also drops its row at once. Every task holds a QPointer and stops touching
 * state once the object is gone.
 */
#include "screens/tier_list/list_view_page.h"
#include "base/console.h"
#include "prefs/app_state.h"
#include "store/core_data_stack.h"
#include "store/paper_pages.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_actions.h"

#include <QDate>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcTierList, "quillmere.tierlist")

namespace qm {

namespace {
void logLine(const QString &text)
{
    console::line(text);
}
} // namespace

// Reduces a leading "day month year" to MM-dd. For example, a day of 7 with "Feb" gives "02-07".
// Text that does not match the pattern, or that names an impossible day, is returned unchanged.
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
    // The month text is lowercased first, so "FEB" and "feb" both match. An unknown abbreviation
    // makes indexOf return -1, so month becomes 0.
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    const QDate parsed(m.captured(3).toInt(), month, m.captured(1).toInt());
    // month < 1 catches the unknown abbreviation. isValid catches days the month lacks: a day of
    // 31 with "Feb" returns the input as is.
    if (month < 1 || !parsed.isValid())
        return date;
    return parsed.toString(QStringLiteral("MM-dd"));
}

ListViewPageState::ListViewPageState(QObject *parent)
    : QObject(parent), m_pages(kFirstPage, kPageSize, PagedList::hooksFor(&m_papers))
{
    connect(&m_pages, &PagedList::hasLoadedChanged, this, &ListViewPageState::hasLoadedChanged);
    connect(&m_pages, &PagedList::hasAnsweredChanged, this, &ListViewPageState::hasAnsweredChanged);
    // selectedText depends on both the counts and the selected tier, so a change to either
    // re-announces it.
    connect(this, &ListViewPageState::paperCountsChanged, this, &ListViewPageState::selectedTextChanged);
    connect(this, &ListViewPageState::selectedTierChanged, this, &ListViewPageState::selectedTextChanged);
    // Each reading of the list brings the counts of the tiers with it.
    connect(&m_pages, &PagedList::reloaded, this, [this] {
        emit papersLoaded();
        fetchPaperCounts();
    });
    connect(&m_papers, &PaperListModel::moreWanted, this, &ListViewPageState::fetchMorePapers);
    // Papers changed (marked, favoured, deleted, put back by an undo, stored by a
    // refresh): the loaded rows are read again and edited in place, so the list keeps
    // its place. A change while a reading is on its way is read after it.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] {
        // Before start() no reading exists, so store changes are ignored until the first reading
        // begins.
        if (m_pages.isStarted())
            fetchPapers();
    });
    // New watch words mark other papers: the loaded rows are read again.
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, [this] {
        if (m_pages.isStarted())
            fetchPapers();
    });
}

QStringList ListViewPageState::tierCodes()
{
    // The order here is the order of the picker's items in tierItems; "All" comes first.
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
    // An unknown code is used as its own label.
    return labels.value(code, code);
}

namespace {
QString itemText(const QString &label, qint64 count)
{
    return label + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
}
} // namespace

QVariantList ListViewPageState::tierItems() const
{
    QVariantList items;
    for (const QString &code : tierCodes()) {
        // A tier missing from the counts shows 0, for example "Finance (0)".
        const qint64 count = m_paperCounts.value(code, 0).toLongLong();
        const QString label = tierLabel(code);
        items.append(QVariantMap{{QStringLiteral("code"), code},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("count"), count},
                                 {QStringLiteral("text"), itemText(label, count)}});
    }
    return items;
}

QString ListViewPageState::selectedText() const
{
    return itemText(tierLabel(m_selectedTier), m_paperCounts.value(m_selectedTier, 0).toLongLong());
}

void ListViewPageState::start()
{
    fetchPapers();
    // Counts are asked for right away, and asked for again when the reading's reloaded signal
    // fires.
    fetchPaperCounts();
}

void ListViewPageState::fetchPapers()
{
    const bool byDate = AppState::instance()->isDatePriority();
    const QString tier = m_selectedTier;
    const auto order = byDate ? PaperPages::PaperOrder::ByDate : PaperPages::PaperOrder::ByJournal;
    // The list name joins the tier and the order, for example "T5/date". The lambda captures the
    // tier and order by value, so later pages of this reading keep them even if the selection
    // changes.
    const QString list = tier + (byDate ? QStringLiteral("/date") : QStringLiteral("/journal"));
    m_pages.reload(list, [tier, order](PagedList::Cursor after, int limit) {
        return PaperPages::getUnreadPapersPage(tier, order, std::move(after), limit);
    });
}

void ListViewPageState::fetchMorePapers()
{
    m_pages.loadMore();
}

void ListViewPageState::fetchPaperCounts()
{
    fetchPaperCountsTask();
}

QCoro::Task<> ListViewPageState::fetchPaperCountsTask()
{
    QPointer<ListViewPageState> self(this);
    // The counts keep the keys the store returns. They are copied into a QVariantMap so QML can
    // read them by tier code.
    QHash<QString, qint64> counts;
    try {
        auto job = CoreDataStack::instance()->getPaperCountsByTier();
        counts = co_await job;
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
    // An empty code selects "All".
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
        // A false result and a thrown exception both end in the same error path below.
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
        // Tells the view that the swipe on this id did not take.
        emit swipeRejected(id);
        co_return;
    }
    // The paper is found by its id now, not by where it stood when the swipe began,
    // so a list that changed meanwhile loses the right entry. It goes at once; the
    // reading that follows the store's announcement finds it gone and brings the
    // counts.
    m_papers.removeAt(m_papers.indexOfId(id));
    // The message offers "Undo", which UndoJournal can reverse since the mark went through it.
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
    // The dialog can stay open for a long time, so the object's survival is checked again before
    // acting.
    if (!self || !yes)
        co_return;
    try {
        // The tier is read after the dialog closes, so a tier chosen while the dialog was open is
        // the one marked.
        co_await UndoJournal::instance()->markAllPapersAsRead(m_selectedTier);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Error occurred: ") + QString::fromUtf8(e.what()));
        // This self check guards the message after the store call.
        if (self)
            Notifier::instance()->showMessage(QStringLiteral("Failed to mark papers as read"));
        co_return;
    }
    // The list and the counts follow the store's announcement of the change.
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked all as Read"), QStringLiteral("Undo"));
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
    // The list and the counts follow the store's announcement of the change.
    Notifier::instance()->showMessageWithAction(QStringLiteral("Deleted all papers"), QStringLiteral("Undo"));
}

void ListViewPageState::openPaper(int row)
{
    // get returns an empty map for a row that does not exist, so an out-of-range row opens
    // nothing.
    const QVariantMap paper = m_papers.get(row);
    if (!paper.isEmpty())
        PaperActions::instance()->openPaperLink(this, paper.value(QStringLiteral("link")).toString());
}

void ListViewPageState::loadAbstract(const QString &id)
{
    // A failure is logged under the tier list category, and the row stays unexpanded.
    m_papers.loadAbstract(id, lcTierList());
}

void ListViewPageState::showActions(int row)
{
    const QVariantMap paper = m_papers.get(row);
    if (paper.isEmpty())
        return;
    // A favourite leaves the list by the store's announcement of the change.
    PaperActions::instance()->showPaperActions(
        this, paper,
        {QString::fromLatin1(PaperActions::kCopyTitle), QString::fromLatin1(PaperActions::kCopyTitleAndLink),
         QString::fromLatin1(PaperActions::kAddToFavorites)});
}

} // namespace qm
