#include "screens/timeline/timeline_view.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "store/journal_hash.h"
#include "screens/card/card_view.h"
#include "shell/notifier.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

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

// ---- TimelineDayModel ----

TimelineDayModel::TimelineDayModel(TimelineViewState *state)
    : QAbstractListModel(state), m_state(state)
{
}

int TimelineDayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant TimelineDayModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_shown.size())
        return {};
    const QString &key = m_shown[index.row()];
    switch (role) {
    case DayKeyRole: return key;
    case HeaderRole:
    case Qt::DisplayRole: return TimelineViewState::dayHeader(key);
    case PapersRole: return m_state->paperMaps(key);
    default: return {};
    }
}

QHash<int, QByteArray> TimelineDayModel::roleNames() const
{
    return {{DayKeyRole, "dayKey"}, {HeaderRole, "header"}, {PapersRole, "papers"}};
}

void TimelineDayModel::dayChanged(int row)
{
    if (row >= 0 && row < m_shown.size())
        emit dataChanged(index(row), index(row));
}

void TimelineDayModel::sync()
{
    const QStringList &all = m_state->m_sortedDates;
    const QStringList target = all.mid(0, std::min<qsizetype>(all.size(), m_state->m_displayedGroupCount));
    const int before = int(m_shown.size());
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < m_shown.size() || j < target.size()) {
        if (j == target.size() || (i < m_shown.size() && dayBefore(m_shown[i], target[j]))) {
            beginRemoveRows({}, int(i), int(i));
            m_shown.removeAt(i);
            endRemoveRows();
        } else if (i == m_shown.size() || dayBefore(target[j], m_shown[i])) {
            beginInsertRows({}, int(i), int(i));
            m_shown.insert(i, target[j]);
            endInsertRows();
            ++i;
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    if (before != m_shown.size())
        emit countChanged();
}

// ---- TimelineViewState ----

TimelineViewState::TimelineViewState(QObject *parent)
    : QObject(parent), m_days(this)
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

QVariantList TimelineViewState::paperMaps(const QString &key) const
{
    QVariantList out;
    const auto it = m_groupedPapers.constFind(key);
    if (it == m_groupedPapers.constEnd())
        return out;
    out.reserve(it->size());
    for (const Paper &p : *it) {
        out << QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("title"), p.title},
                           {QStringLiteral("journal"), p.journal},
                           {QStringLiteral("author"), p.author},
                           {QStringLiteral("date"), p.date},
                           {QStringLiteral("link"), p.link},
                           {QStringLiteral("dotColor"), colorForJournal(p.journal)}};
    }
    return out;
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
        m_groupedPapers = std::move(grouped.groups);
        m_sortedDates = std::move(grouped.keys);
        // Days that stay are rebuilt too: their papers may have changed.
        m_days.sync();
        for (int row = 0; row < m_days.rowCount(); ++row)
            m_days.dayChanged(row);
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
    m_days.sync();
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
        qInfo().noquote() << QStringLiteral("Error occurred: ") + error;
        Notifier::instance()->showMessage(QStringLiteral("Failed to mark paper as read"));
        emit markReadFailed(id);
        co_return false;
    }
    if (found) {
        if (m_groupedPapers.value(dayOfPaper).isEmpty()) {
            m_groupedPapers.remove(dayOfPaper);
            m_sortedDates.removeAll(dayOfPaper);
            m_days.sync();
            emit daysChanged();
        } else {
            m_days.dayChanged(int(m_sortedDates.indexOf(dayOfPaper)));
        }
    }
    Notifier::instance()->showMessageWithAction(QStringLiteral("Marked as Read"), QStringLiteral("Undo"));
    co_return true;
}

} // namespace qm
