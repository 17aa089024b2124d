#include "screens/timeline/timeline_view.h"
#include "shell/console.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "store/journal_hash.h"
#include "screens/card/card_view.h"
#include "shell/notifier.h"
#include "screens/paper_actions/paper_list_model.h"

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

int TimelinePaperModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

bool TimelinePaperModel::firstOfDay(int row) const
{
    return row == 0 || m_rows.at(row - 1).dayKey != m_rows.at(row).dayKey;
}

QVariant TimelinePaperModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case DayKeyRole: return row.dayKey;
    case HeaderRole: return TimelineViewState::dayHeader(row.dayKey);
    case FirstOfDayRole: return firstOfDay(index.row());
    case PaperIdRole: return row.paper.id;
    case Qt::DisplayRole: return row.paper.title;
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
    return {{DayKeyRole, "dayKey"},     {HeaderRole, "header"}, {FirstOfDayRole, "firstOfDay"},
            {PaperIdRole, "paperId"}, {PaperRole, "paper"}};
}

int TimelinePaperModel::rowOfPaper(const QString &id) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).paper.id == id)
            return row;
    return -1;
}

bool TimelinePaperModel::removePaper(const QString &id)
{
    const int row = rowOfPaper(id);
    if (row < 0)
        return false;
    removeRun(row, 1);
    if (row < m_rows.size())
        emit dataChanged(index(row), index(row), {FirstOfDayRole});
    emit countChanged();
    return true;
}

void TimelinePaperModel::removeRun(int first, int count)
{
    if (count <= 0)
        return;
    beginRemoveRows({}, first, first + count - 1);
    m_rows.remove(first, count);
    endRemoveRows();
}

void TimelinePaperModel::sync()
{
    const QStringList &keys = m_state->m_sortedDates;
    const qsizetype days = std::min<qsizetype>(keys.size(), m_state->m_displayedGroupCount);
    QList<Row> target;
    QSet<QString> targetIds;
    for (qsizetype d = 0; d < days; ++d) {
        for (const Paper &p : m_state->m_groupedPapers.value(keys.at(d))) {
            target.append({keys.at(d), p});
            targetIds.insert(p.id);
        }
    }
    const int before = int(m_rows.size());
    // One pass: rows of papers that stay are kept (updated when changed), rows of
    // papers that went are removed in runs, new papers are inserted where they go.
    QSet<QString> placed;
    int i = 0;
    for (const Row &want : target) {
        int gone = 0;
        while (i + gone < m_rows.size()) {
            const QString &id = m_rows.at(i + gone).paper.id;
            if (id == want.paper.id || (targetIds.contains(id) && !placed.contains(id)))
                break;
            ++gone;
        }
        removeRun(i, gone);
        if (i < m_rows.size() && m_rows.at(i).paper.id == want.paper.id) {
            Row &have = m_rows[i];
            if (have.dayKey != want.dayKey || !(have.paper == want.paper)) {
                have = want;
                emit dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, want);
            endInsertRows();
        }
        placed.insert(want.paper.id);
        // The entry after a new or changed one may have stopped (or started) heading
        // its day.
        if (i + 1 < m_rows.size())
            emit dataChanged(index(i + 1), index(i + 1), {FirstOfDayRole});
        ++i;
    }
    removeRun(i, int(m_rows.size()) - i);
    m_dayCount = int(days);
    if (before != m_rows.size())
        emit countChanged();
}

// ---- TimelineViewState ----

TimelineViewState::TimelineViewState(QObject *parent)
    : QObject(parent), m_entries(this)
{
    // An undone change brings papers back: the timeline shows them in their place.
    connect(UndoJournal::instance(), &UndoJournal::undone, this, [this] { fetchPapers(); });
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
    try {
        QList<Paper> papers = co_await CoreDataStack::instance()->getPapersByTier();
        if (!self)
            co_return;
        // Parsing and grouping many papers is kept off the UI thread.
        struct Grouped {
            QHash<QString, QList<Paper>> groups;
            QStringList keys;
        };
        // The job is a named local, awaited through a named future: GCC 12 destroys a
        // lambda temporary with an init-capture twice inside a coroutine.
        auto job = [papers = std::move(papers)]() {
            Grouped g;
            g.groups = group(papers, &g.keys);
            return g;
        };
        QFuture<Grouped> future = QtConcurrent::run(std::move(job));
        Grouped grouped = co_await future;
        if (!self)
            co_return;
        // The previous groups are freed on a worker: at many papers that takes a while.
        releaseInBackground(std::exchange(m_groupedPapers, std::move(grouped.groups)));
        m_sortedDates = std::move(grouped.keys);
        m_entries.sync();
        emit daysChanged();
        if (m_isLoading) {
            m_isLoading = false;
            emit isLoadingChanged();
        }
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcTimeline).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

void TimelineViewState::_loadMoreGroups()
{
    if (m_displayedGroupCount >= m_sortedDates.size())
        return;
    m_displayedGroupCount += kGroupStep;
    emit displayedGroupCountChanged();
    m_entries.sync();
    emit daysChanged();
}

void TimelineViewState::onScrolled(double offset, double maxOffset)
{
    if (m_isLoading)
        return;
    if (offset >= maxOffset - kLookAhead)
        _loadMoreGroups();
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

    QString dayOfPaper;
    bool found = false;
    for (auto it = m_groupedPapers.begin(); it != m_groupedPapers.end() && !found; ++it) {
        for (qsizetype i = 0; i < it->size(); ++i) {
            if (it->at(i).id == id) {
                dayOfPaper = it.key();
                found = true;
                if (ok)
                    it->removeAt(i);
                break;
            }
        }
    }
    if (!ok) {
        console::line(QStringLiteral("Error occurred: ") + error);
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        emit markReadFailed(id);
        co_return false;
    }
    if (found) {
        if (m_groupedPapers.value(dayOfPaper).isEmpty()) {
            // The next day past the shown ones may move into range.
            m_groupedPapers.remove(dayOfPaper);
            m_sortedDates.removeAll(dayOfPaper);
            m_entries.sync();
            emit daysChanged();
        } else {
            m_entries.removePaper(id);
        }
    }
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
    co_return true;
}

} // namespace qm
