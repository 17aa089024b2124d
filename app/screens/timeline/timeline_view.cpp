#include "screens/timeline/timeline_view.h"
#include "shell/console.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "store/watch_words.h"
#include "store/journal_hash.h"
#include "screens/card/card_view.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QSet>

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcTimeline, "quillmere.timeline")

namespace qm {

namespace {
// Day keys run newest first; the undated key "" is the smallest text, so it is last.
bool dayBefore(const QString &a, const QString &b)
{
    return a > b;
}
constexpr int kMarkedMessageMs = 200;
} // namespace

// ---- TimelinePaperModel ----

TimelinePaperModel::TimelinePaperModel(TimelineViewState *state)
    : QAbstractListModel(state), m_state(state)
{
}

QList<int> TimelinePaperModel::dayStartsOf(const QList<Row> &rows)
{
    QList<int> starts;
    for (int i = 0; i < rows.size(); ++i)
        if (i == 0 || rows.at(i - 1).dayKey != rows.at(i).dayKey)
            starts.append(i);
    return starts;
}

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

int TimelinePaperModel::shownFor(int days) const
{
    if (days < 0)
        return 0;
    return days < m_dayStarts.size() ? m_dayStarts.at(days) : int(m_loaded.size());
}

int TimelinePaperModel::shownDayCount() const
{
    return int(std::lower_bound(m_dayStarts.begin(), m_dayStarts.end(), m_shown) - m_dayStarts.begin());
}

QVariant TimelinePaperModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_shown)
        return {};
    const Row &row = m_loaded.at(index.row());
    switch (role) {
    case DayKeyRole: return row.dayKey;
    case HeaderRole: return TimelineViewState::dayHeader(row.dayKey);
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
    map.insert(QStringLiteral("abstract"), m_abstracts.value(m_loaded.at(row).paper.id));
    return map;
}

void TimelinePaperModel::syncShown()
{
    const int target = shownFor(m_state->m_displayedGroupCount);
    if (target == m_shown)
        return;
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
    const int dayEnd = day + 1 < m_dayStarts.size() ? m_dayStarts.at(day + 1) : int(m_loaded.size()) + 1;
    for (qsizetype d = day + 1; d < m_dayStarts.size(); ++d)
        --m_dayStarts[d];
    if (dayEnd - m_dayStarts.at(day) == 1)
        m_dayStarts.removeAt(day);
    m_abstracts.remove(id);
    ++m_generation;
    if (shown && i < m_shown)
        emit dataChanged(index(i), index(i), {FirstOfDayRole, HeaderRole});
    if (shown)
        emit countChanged();
    syncShown(); // the next day may move into the shown range
    return true;
}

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
    const int days = m_state->m_displayedGroupCount;
    // The edits from the rows shown to the rows the new list shows, worked out on a
    // worker thread.
    struct Plan {
        QList<PaperListModel::Step> steps;
        int shown = 0;
    };
    auto job = [from = m_loaded, shownFrom = m_shown, to = rows, days]() {
        QList<Paper> before;
        before.reserve(shownFrom);
        for (int i = 0; i < shownFrom; ++i)
            before.append(from.at(i).paper);
        Plan plan;
        plan.shown = days < to.dayStarts.size() ? to.dayStarts.at(days) : int(to.rows.size());
        QList<Paper> after;
        after.reserve(plan.shown);
        for (int i = 0; i < plan.shown; ++i)
            after.append(to.rows.at(i).paper);
        plan.steps = PaperListModel::diff(before, after);
        return plan;
    };
    QFuture<Plan> future = QtConcurrent::run(std::move(job));
    Plan plan = co_await future;
    if (!self)
        co_return;
    const int before = m_shown;
    if (generation != m_generation) {
        // Changed meanwhile: the edits no longer fit.
        beginResetModel();
        releaseInBackground(std::exchange(m_loaded, std::move(rows.rows)));
        m_dayStarts = std::move(rows.dayStarts);
        m_shown = shownFor(m_state->m_displayedGroupCount);
        endResetModel();
    } else {
        // Inserted and changed rows are the new list's rows at the same place.
        const auto &steps = plan.steps;
        for (qsizetype s = 0; s < steps.size();) {
            const PaperListModel::Step &step = steps.at(s);
            if (step.kind == PaperListModel::Step::Remove) {
                beginRemoveRows({}, step.row, step.row + step.count - 1);
                m_loaded.remove(step.row, step.count);
                m_shown -= step.count;
                endRemoveRows();
                ++s;
            } else if (step.kind == PaperListModel::Step::Change) {
                m_loaded[step.row] = rows.rows.at(step.row);
                emit dataChanged(index(step.row), index(step.row));
                ++s;
            } else {
                // A run of inserts at consecutive rows goes in as one.
                qsizetype end = s + 1;
                while (end < steps.size() && steps.at(end).kind == PaperListModel::Step::Insert
                       && steps.at(end).row == steps.at(end - 1).row + 1)
                    ++end;
                const int n = int(end - s);
                beginInsertRows({}, step.row, step.row + n - 1);
                m_loaded.insert(step.row, n, Row());
                std::copy(rows.rows.begin() + step.row, rows.rows.begin() + step.row + n, m_loaded.begin() + step.row);
                m_shown += n;
                endInsertRows();
                s = end;
            }
        }
        // The shown rows are the new list's now: the rest of it comes in behind them.
        releaseInBackground(std::exchange(m_loaded, std::move(rows.rows)));
        m_dayStarts = std::move(rows.dayStarts);
        m_shown = plan.shown;
        if (m_shown > 0)
            emit dataChanged(index(0), index(m_shown - 1), {FirstOfDayRole, HeaderRole, WatchedRole});
    }
    ++m_generation;
    syncShown();
    if (before != m_shown)
        emit countChanged();
}

// ---- TimelineViewState ----

TimelineViewState::TimelineViewState(QObject *parent)
    : QObject(parent), m_entries(this)
{
    // An undone change brings papers back: the timeline shows them in their place.
    connect(UndoJournal::instance(), &UndoJournal::undone, this, [this] { fetchPapers(); });
    // New watch words mark other papers: the loaded rows are read again.
    connect(WatchWords::instance(), &WatchWords::matchesChanged, this, [this] {
        if (!m_isLoading)
            fetchPapers();
    });
}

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
    return day.isValid() ? day.toString(QStringLiteral("MM-dd")) : key;
}

QColor TimelineViewState::_colorForJournal(const QString &journal)
{
    return colorForJournal(journal);
}

QHash<QString, QList<Paper>> TimelineViewState::group(const QList<Paper> &papers, QStringList *sortedKeys)
{
    QHash<QString, QList<Paper>> groups;
    QStringList keys;
    for (const Paper &paper : papers) {
        const QString key = dayKey(paper.fdate);
        auto it = groups.find(key);
        if (it == groups.end()) {
            it = groups.insert(key, {});
            keys << key;
        }
        it->append(paper);
    }
    std::sort(keys.begin(), keys.end(), dayBefore);
    if (sortedKeys)
        *sortedKeys = keys;
    return groups;
}

void TimelineViewState::fetchPapers()
{
    fetchPapersTask();
}

QCoro::Task<> TimelineViewState::fetchPapersTask()
{
    QPointer<TimelineViewState> self(this);
    // A reload reads as many papers as are loaded, so the list keeps its place.
    const int limit = std::max(kFirstPage, m_entries.loadedCount());
    const quint64 generation = ++m_listGeneration;
    ++m_reloads;
    try {
        auto load = CoreDataStack::instance()->getUnreadPapersPage(QStringLiteral("All"),
                                                                   CoreDataStack::PaperOrder::ByDate, {}, limit);
        CoreDataStack::PaperPage page = co_await load;
        if (self && generation == m_listGeneration) {
            // Parsing the dates of many papers is kept off the UI thread.
            auto job = [papers = std::move(page.papers), watched = std::move(page.watched)]() {
                return TimelinePaperModel::prepare(papers, watched);
            };
            QFuture<TimelinePaperModel::Rows> future = QtConcurrent::run(std::move(job));
            TimelinePaperModel::Rows rows = co_await future;
            if (self && generation == m_listGeneration) {
                auto replace = m_entries.replace(std::move(rows));
                co_await replace;
                if (self && generation == m_listGeneration) {
                    m_cursor = page.next;
                    m_atEnd = page.atEnd;
                    emit daysChanged();
                    if (m_isLoading) {
                        m_isLoading = false;
                        emit isLoadingChanged();
                    }
                    emit pageLoaded();
                }
            }
        }
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcTimeline).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
    if (self && --m_reloads == 0)
        loadsAnswered();
}

void TimelineViewState::fetchMorePapers()
{
    fetchMorePapersTask();
}

QCoro::Task<> TimelineViewState::fetchMorePapersTask()
{
    if (m_isLoading || m_atEnd)
        co_return;
    if (m_loadingMore || m_reloads > 0) {
        m_moreWanted = true; // asked again once the load under way has answered
        co_return;
    }
    QPointer<TimelineViewState> self(this);
    m_loadingMore = true;
    const quint64 generation = m_listGeneration;
    CoreDataStack::PaperPage page;
    try {
        auto load = CoreDataStack::instance()->getUnreadPapersPage(QStringLiteral("All"),
                                                                   CoreDataStack::PaperOrder::ByDate, m_cursor, kPageSize);
        page = co_await load;
    } catch (const std::exception &e) {
        if (self) {
            m_loadingMore = false;
            qCWarning(lcTimeline).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
        }
        co_return;
    }
    if (!self)
        co_return;
    m_loadingMore = false;
    if (generation != m_listGeneration) {
        // Read again from the top meanwhile: this page may not follow the new rows.
        m_moreWanted = true;
        loadsAnswered();
        co_return;
    }
    // One page: few enough dates to read here.
    m_fillBudget -= int(page.papers.size());
    m_entries.append(TimelinePaperModel::prepare(page.papers, page.watched));
    m_cursor = page.next;
    m_atEnd = page.atEnd;
    emit daysChanged();
    emit pageLoaded();
    loadsAnswered();
    fillDays();
}

void TimelineViewState::fillDays()
{
    if (m_fillBudget > 0 && !m_atEnd && m_entries.shownDayCount() < m_displayedGroupCount)
        fetchMorePapers();
    else
        m_fillBudget = 0;
}

void TimelineViewState::loadsAnswered()
{
    if (!m_moreWanted || m_loadingMore || m_reloads > 0)
        return;
    m_moreWanted = false;
    fetchMorePapers();
}

void TimelineViewState::_loadMoreGroups()
{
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
    if (m_isLoading || offset < maxOffset - kLookAhead)
        return;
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
        auto job = CoreDataStack::instance()->getPaperAbstract(id);
        const QString abstract = co_await job;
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
        ok = co_await UndoJournal::instance()->markPaperAsRead(id);
        if (!ok)
            error = QStringLiteral("the paper was not updated");
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return ok;

    if (!ok) {
        console::line(QStringLiteral("Error occurred: ") + error);
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        emit markReadFailed(id);
        co_return false;
    }
    if (m_entries.removePaper(id))
        emit daysChanged();
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
    co_return true;
}

} // namespace qm
