/*
 * Builds the timeline's list of unread papers grouped by day. TimelineViewState reads the list in
 * pages through PagedList. A reading from the top goes through showReading, which prepares rows on
 * a worker and hands them to TimelinePaperModel::replace. Each later page goes through appendPage
 * into append. The model holds every loaded row in m_loaded, with m_dayStarts marking where each
 * day begins, and shows only the first m_shown rows; that count comes from the state's
 * m_displayedGroupCount, which the model reads as a friend. Every change to the rows bumps
 * m_generation, so replace can tell whether edits worked out on a worker still fit.
 */
#include "screens/timeline/timeline_view.h"
#include "base/console.h"
#include "store/core_data_stack.h"
#include "store/paper_pages.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"
#include "store/journal_hash.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QSet>

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

Q_LOGGING_CATEGORY(lcTimeline, "quillmere.timeline")

namespace qm {

// ---- TimelinePaperModel ----

TimelinePaperModel::TimelinePaperModel(TimelineViewState *state)
    : QAbstractListModel(state), m_state(state)
{
}

// A day begins wherever the key differs from the row before: keys A,A,B,B,B,C give [0,2,5]. No
// rows give no starts. Equal keys that are not adjacent count as two days.
QList<int> TimelinePaperModel::dayStartsOf(const QList<Row> &rows)
{
    QList<int> starts;
    for (int i = 0; i < rows.size(); ++i)
        if (i == 0 || rows.at(i - 1).dayKey != rows.at(i).dayKey)
            starts.append(i);
    return starts;
}

// Keeps the papers' order; each row gets its day key and whether its id is among the watched ids.
TimelinePaperModel::Rows TimelinePaperModel::prepare(const QList<Paper> &papers, const QSet<QString> &watched)
{
    Rows out;
    out.rows.reserve(papers.size());
    for (const Paper &p : papers)
        out.rows.append({TimelineViewState::dayKey(p.fdate), p, watched.contains(p.id)});
    out.dayStarts = dayStartsOf(out.rows);
    return out;
}

int TimelinePaperModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

// The rows covering the first `days` days end where day `days` begins. With starts [0,2,5] and 8
// loaded rows, 0 gives 0, 2 gives 5, and 3 or more give all 8.
int TimelinePaperModel::shownFor(int days) const
{
    if (days < 0)
        return 0;
    return days < m_dayStarts.size() ? m_dayStarts.at(days) : int(m_loaded.size());
}

// The same count over prepared rows that are not loaded yet; replace uses it for the new list.
int TimelinePaperModel::shownFor(const Rows &rows, int days)
{
    if (days < 0)
        return 0;
    return days < rows.dayStarts.size() ? rows.dayStarts.at(days) : int(rows.rows.size());
}

// Counts the day starts below m_shown: with starts [0,2,5] and 5 shown, two days.
int TimelinePaperModel::shownDayCount() const
{
    return int(std::lower_bound(m_dayStarts.begin(), m_dayStarts.end(), m_shown) - m_dayStarts.begin());
}

QVariant TimelinePaperModel::data(const QModelIndex &index, int role) const
{
    // Loaded rows past m_shown are hidden and answer nothing.
    if (index.row() < 0 || index.row() >= m_shown)
        return {};
    const Row &row = m_loaded.at(index.row());
    switch (role) {
    case DayKeyRole: return row.dayKey;
    case HeaderRole: return TimelineViewState::dayHeader(row.dayKey);
    // Compared with the previous loaded row, so a day that began on an earlier page still has one
    // header.
    case FirstOfDayRole: return index.row() == 0 || m_loaded.at(index.row() - 1).dayKey != row.dayKey;
    case PaperIdRole: return row.paper.id;
    case Qt::DisplayRole: return row.paper.title;
    case WatchedRole: return row.watched;
    case AbstractRole: return m_abstracts.value(row.paper.id);
    case PaperRole: {
        const Paper &p = row.paper;
        return QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("title"), p.title},
                           {QStringLiteral("journal"), p.journal},
                           {QStringLiteral("author"), p.author},
                           {QStringLiteral("date"), p.date},
                           {QStringLiteral("link"), p.link},
                           {QStringLiteral("dotColor"), colorForJournal(p.journal)}};
    }
    default: return {};
    }
}

QHash<int, QByteArray> TimelinePaperModel::roleNames() const
{
    return {{DayKeyRole, "dayKey"},   {HeaderRole, "header"},   {FirstOfDayRole, "firstOfDay"},
            {PaperIdRole, "paperId"}, {PaperRole, "paper"},     {WatchedRole, "watched"},
            {AbstractRole, "paperAbstract"}};
}

int TimelinePaperModel::rowOfPaper(const QString &id) const
{
    // Searches only the shown rows, so a loaded but hidden paper gives -1.
    for (int row = 0; row < m_shown; ++row)
        if (m_loaded.at(row).paper.id == id)
            return row;
    return -1;
}

QVariantMap TimelinePaperModel::get(int row) const
{
    if (row < 0 || row >= m_shown)
        return {};
    QVariantMap map = m_loaded.at(row).paper.toMap();
    // The abstract is the cached one, or an empty string until loadAbstract has read it.
    map.insert(QStringLiteral("abstract"), m_abstracts.value(m_loaded.at(row).paper.id));
    return map;
}

// Brings m_shown to the count for the displayed days and announces only the difference, as rows
// added or taken at the end, so the view keeps its place.
void TimelinePaperModel::syncShown()
{
    const int target = shownFor(m_state->m_displayedGroupCount);
    if (target == m_shown)
        return;
    ++m_generation; // edits worked out for the rows shown before no longer fit
    if (target > m_shown) {
        beginInsertRows({}, m_shown, target - 1);
        m_shown = target;
        endInsertRows();
    } else {
        beginRemoveRows({}, target, m_shown - 1);
        m_shown = target;
        endRemoveRows();
    }
    emit countChanged();
}

void TimelinePaperModel::showDays(int)
{
    syncShown();
}

// The page's day starts count from its own first row, so each is moved by the loaded count. With
// 60 loaded, page starts [0,3] and a first row in the last loaded day, 0 is skipped and 63 is
// added.
void TimelinePaperModel::append(Rows page)
{
    if (page.rows.isEmpty())
        return;
    const int offset = int(m_loaded.size());
    for (int start : std::as_const(page.dayStarts)) {
        // A page that begins inside the last loaded day continues that day.
        if (start == 0 && offset > 0 && m_loaded.last().dayKey == page.rows.first().dayKey)
            continue;
        m_dayStarts.append(offset + start);
    }
    m_loaded.append(std::move(page.rows));
    ++m_generation;
    syncShown();
}

bool TimelinePaperModel::removePaper(const QString &id)
{
    int i = -1;
    // Searches every loaded row; a hidden row goes without any row signals.
    for (int row = 0; row < m_loaded.size(); ++row) {
        if (m_loaded.at(row).paper.id == id) {
            i = row;
            break;
        }
    }
    if (i < 0)
        return false;
    const bool shown = i < m_shown;
    if (shown)
        beginRemoveRows({}, i, i);
    m_loaded.removeAt(i);
    if (shown) {
        --m_shown;
        endRemoveRows();
    }
    // The day of the row loses one paper; a day left empty goes, and the days after it
    // begin one row earlier.
    const qsizetype day = std::upper_bound(m_dayStarts.begin(), m_dayStarts.end(), i) - m_dayStarts.begin() - 1;
    // dayEnd is where the day ended before the removal: the next start is read before it is
    // shifted, and the last day ends at the old size, hence the +1. With starts [0,2,5] and 6
    // rows, taking row 5 gives 6-5=1, so day 2 goes.
    const int dayEnd = day + 1 < m_dayStarts.size() ? m_dayStarts.at(day + 1) : int(m_loaded.size()) + 1;
    for (qsizetype d = day + 1; d < m_dayStarts.size(); ++d)
        --m_dayStarts[d];
    if (dayEnd - m_dayStarts.at(day) == 1)
        m_dayStarts.removeAt(day);
    m_abstracts.remove(id);
    ++m_generation;
    // The row that slid into place may start its day now, or no longer start one, so its header
    // roles are read again.
    if (shown && i < m_shown)
        emit dataChanged(index(i), index(i), {FirstOfDayRole, HeaderRole});
    if (shown)
        emit countChanged();
    syncShown(); // the next day may move into the shown range
    return true;
}

// The abstract is kept for a hidden row too, so it is there once the row is shown; only a shown
// row is announced.
void TimelinePaperModel::setAbstract(const QString &id, const QString &abstract)
{
    m_abstracts.insert(id, abstract);
    const int row = rowOfPaper(id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {AbstractRole});
}

QCoro::Task<> TimelinePaperModel::replace(Rows rows)
{
    QPointer<TimelinePaperModel> self(this);
    const quint64 generation = m_generation;
    // The new list shows as many rows as the days displayed when the reading arrived allow.
    const int shown = shownFor(rows, m_state->m_displayedGroupCount);
    // The edits from the rows shown to the rows the new list shows, worked out on a
    // worker thread.
    auto job = [from = m_loaded, shownFrom = m_shown, to = rows.rows, shown]() {
        // Only the shown part of each list is compared, keyed by paper id; a row counts as changed
        // when any of its fields differs.
        return listEdits(std::span<const Row>(from.constData(), size_t(shownFrom)),
                         std::span<const Row>(to.constData(), size_t(shown)),
                         [](const Row &row) -> const QString & { return row.paper.id; }, std::equal_to<Row>());
    };
    QFuture<QList<ListEdit>> future = QtConcurrent::run(std::move(job));
    const QList<ListEdit> edits = co_await future;
    // The model may be destroyed while the worker runs.
    if (!self)
        co_return;
    const int before = m_shown;
    // An append, removal, shift of shown days or other replace in the meantime bumped
    // m_generation; the edits then describe rows that are gone, so the model resets to the new
    // rows instead.
    if (generation != m_generation) {
        // Changed meanwhile: the edits no longer fit.
        beginResetModel();
        releaseInBackground(std::exchange(m_loaded, std::move(rows.rows)));
        m_dayStarts = std::move(rows.dayStarts);
        m_shown = shownFor(m_state->m_displayedGroupCount);
        endResetModel();
    } else {
        const QList<Row> &to = rows.rows;
        // The edits are applied to the old rows in order; inserted and changed rows are copied
        // from the new list at the same index.
        for (const ListEdit &edit : edits) {
            const int last = edit.row + edit.count - 1;
            switch (edit.kind) {
            case ListEdit::Remove:
                beginRemoveRows({}, edit.row, last);
                m_loaded.remove(edit.row, edit.count);
                m_shown -= edit.count;
                endRemoveRows();
                break;
            case ListEdit::Insert:
                beginInsertRows({}, edit.row, last);
                m_loaded.insert(edit.row, edit.count, Row());
                std::copy_n(to.cbegin() + edit.row, edit.count, m_loaded.begin() + edit.row);
                m_shown += edit.count;
                endInsertRows();
                break;
            case ListEdit::Change:
                std::copy_n(to.cbegin() + edit.row, edit.count, m_loaded.begin() + edit.row);
                emit dataChanged(index(edit.row), index(last));
                break;
            }
        }
        // The shown rows are the new list's now: the rest of it comes in behind them.
        releaseInBackground(std::exchange(m_loaded, std::move(rows.rows)));
        m_dayStarts = std::move(rows.dayStarts);
        m_shown = shown;
        // A day's first row may be another one now.
        if (m_shown > 0)
            emit dataChanged(index(0), index(m_shown - 1), {FirstOfDayRole, HeaderRole});
    }
    // Bumped so edits from any other replace started before this one are dropped.
    ++m_generation;
    // The days displayed may have changed during the wait.
    syncShown();
    if (before != m_shown)
        emit countChanged();
}

// ---- TimelineViewState ----

TimelineViewState::TimelineViewState(QObject *parent)
    : QObject(parent), m_entries(this),
      m_pages(kFirstPage, kPageSize,
              PagedList::Hooks{[this] { return m_entries.loadedCount(); },
                               [this](PagedList::Page page, bool) { return showReading(std::move(page)); },
                               [this](PagedList::Page page) { appendPage(std::move(page)); }})
{
    // isLoading is the negation of hasLoaded, so both change together.
    connect(&m_pages, &PagedList::hasLoadedChanged, this, &TimelineViewState::isLoadingChanged);
    connect(&m_pages, &PagedList::reloaded, this, [this] {
        emit daysChanged();
        emit pageLoaded();
    });
    // After a page the day filling goes on, if a request for more days is still being served.
    connect(&m_pages, &PagedList::pageAdded, this, [this] {
        emit daysChanged();
        emit pageLoaded();
        fillDays();
    });
    // Papers changed (marked, favoured, put back by an undo, stored by a refresh): the
    // loaded rows are read again and edited in place. A change while a reading is on
    // its way is read after it.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] {
        // Until the screen has asked for its list, changes to papers read nothing.
        if (m_pages.isStarted())
            fetchPapers();
    });
    // New watch words mark other papers: the loaded rows are read again.
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, [this] {
        if (m_pages.isStarted())
            fetchPapers();
    });
}

// A missing or unparsable date gives kUndatedKey, so those papers share one key.
QString TimelineViewState::dayKey(const std::optional<QString> &fdate)
{
    if (!fdate)
        return QString::fromLatin1(kUndatedKey);
    const QDateTime parsed = QDateTime::fromString(*fdate, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return QString::fromLatin1(kUndatedKey);
    return parsed.toString(QStringLiteral("yyyy-MM-dd"));
}

QString TimelineViewState::dayHeader(const QString &key)
{
    if (key.isEmpty())
        return QString::fromLatin1(kUndatedHeader);
    const QDate day = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    // A key that is not a valid yyyy-MM-dd date is shown as it stands.
    return day.isValid() ? day.toString(QStringLiteral("MM-dd")) : key;
}

QColor TimelineViewState::_colorForJournal(const QString &journal)
{
    return colorForJournal(journal);
}

void TimelineViewState::fetchPapers()
{
    // One list: every unread paper, newest first.
    m_pages.reload(QStringLiteral("All/date"), [](PagedList::Cursor after, int limit) {
        return PaperPages::getUnreadPapersPage(QStringLiteral("All"), PaperPages::PaperOrder::ByDate,
                                               std::move(after), limit);
    });
}

// The hook for a reading from the top. Such a reading can hold as many papers as are loaded, so
// its rows are prepared on a worker.
QCoro::Task<> TimelineViewState::showReading(PagedList::Page page)
{
    QPointer<TimelineViewState> self(this);
    // Parsing the dates of many papers is kept off the UI thread.
    auto job = [papers = std::move(page.papers), watched = std::move(page.watched)]() {
        return TimelinePaperModel::prepare(papers, watched);
    };
    QFuture<TimelinePaperModel::Rows> future = QtConcurrent::run(std::move(job));
    TimelinePaperModel::Rows rows = co_await future;
    if (!self)
        co_return;
    // Awaited, so this task ends only once the model holds the new rows.
    auto replace = m_entries.replace(std::move(rows));
    co_await replace;
}

void TimelineViewState::fetchMorePapers()
{
    m_pages.loadMore();
}

void TimelineViewState::appendPage(PagedList::Page page)
{
    // One page: few enough dates to read here.
    m_fillBudget -= int(page.papers.size());
    m_entries.append(TimelinePaperModel::prepare(page.papers, page.watched));
}

void TimelineViewState::fillDays()
{
    // Another page is read while budget is left, the list has more, and fewer days are shown than
    // asked for. Otherwise the budget is cleared, so later pages read by scrolling do not chain
    // further reads.
    if (m_fillBudget > 0 && !m_pages.atEnd() && m_entries.shownDayCount() < m_displayedGroupCount)
        fetchMorePapers();
    else
        m_fillBudget = 0;
}

void TimelineViewState::_loadMoreGroups()
{
    // Shows more only when loaded days are still hidden. With 10 displayed and 14 loaded it
    // becomes 20; then 14 are shown, and pages are read until 20 days are shown or the budget runs
    // out.
    if (m_displayedGroupCount >= m_entries.loadedDayCount())
        return;
    m_displayedGroupCount += kGroupStep;
    emit displayedGroupCountChanged();
    m_entries.showDays(m_displayedGroupCount);
    emit daysChanged();
    // The days asked for that are not loaded yet are read now.
    m_fillBudget = kFillBudget;
    fillDays();
}

void TimelineViewState::onScrolled(double offset, double maxOffset)
{
    // Nothing happens while loading or farther than kLookAhead from the end: with a maxOffset of
    // 1000, an offset of 750 returns and 800 goes on.
    if (isLoading() || offset < maxOffset - kLookAhead)
        return;
    // Loaded rows still hidden are shown before any new page is read.
    if (m_entries.rowCount() < m_entries.loadedCount())
        _loadMoreGroups();
    else
        fetchMorePapers();
}

void TimelineViewState::loadAbstract(const QString &id)
{
    loadAbstractTask(id);
}

QCoro::Task<> TimelineViewState::loadAbstractTask(QString id)
{
    QPointer<TimelineViewState> self(this);
    try {
        auto job = PaperPages::getPaperAbstract(id);
        const QString abstract = co_await job;
        // A failure is only logged; the entry keeps its empty abstract.
        if (self)
            m_entries.setAbstract(id, abstract);
    } catch (const std::exception &e) {
        qCWarning(lcTimeline).noquote() << QStringLiteral("Error loading the abstract: ") + QString::fromUtf8(e.what());
    }
}

void TimelineViewState::markPaperRead(const QString &id)
{
    markPaperReadTask(id);
}

QCoro::Task<bool> TimelineViewState::markPaperReadTask(QString id)
{
    QPointer<TimelineViewState> self(this);
    QString error;
    bool ok = false;
    try {
        // A false answer and an exception both count as failure, each with its own message.
        ok = co_await UndoJournal::instance()->markPaperAsRead(id);
        if (!ok)
            error = QStringLiteral("the paper was not updated");
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // With the screen gone, the result is still returned, without any message or signal.
    if (!self)
        co_return ok;

    if (!ok) {
        console::line(QStringLiteral("Error occurred: ") + error);
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        // The view puts the swiped entry back in place.
        emit markReadFailed(id);
        co_return false;
    }
    // The row goes only after the store has answered; days change only when the paper was loaded.
    if (m_entries.removePaper(id))
        emit daysChanged();
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
    co_return true;
}

} // namespace qm
