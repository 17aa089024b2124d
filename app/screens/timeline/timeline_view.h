// State of the timeline screen: the unread papers grouped by day, newest day
// first, handed to the list ten days at a time.
#pragma once

#include "store/paper.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QCoroTask>

namespace qm {

class TimelineViewState;

// The entries shown, one row per paper: the papers of the first
// min(days, displayedGroupCount) keys of sortedDates, day after day. Rows change one
// at a time (a swipe, a reload) so the list keeps its place; the first entry of a
// day carries the day's header.
class TimelinePaperModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by TimelineViewState")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { DayKeyRole = Qt::UserRole + 1, HeaderRole, FirstOfDayRole, PaperIdRole, PaperRole };

    explicit TimelinePaperModel(TimelineViewState *state);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in line with the state's shown days, keeping the rows of
    // papers that stay and updating those whose fields changed.
    void sync();
    int dayCount() const { return m_dayCount; }
    // Takes one paper's row out (its day keeps other papers); false when not shown.
    bool removePaper(const QString &id);
    Q_INVOKABLE int rowOfPaper(const QString &id) const;

signals:
    void countChanged();

private:
    struct Row {
        QString dayKey;
        Paper paper;
    };
    void removeRun(int first, int count);
    bool firstOfDay(int row) const;

    TimelineViewState *m_state;
    QList<Row> m_rows;
    int m_dayCount = 0;
};

class TimelineViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int displayedGroupCount READ displayedGroupCount NOTIFY displayedGroupCountChanged)
    Q_PROPERTY(int dayCount READ dayCount NOTIFY daysChanged)
    // How many days the list shows now.
    Q_PROPERTY(int shownDayCount READ shownDayCount NOTIFY daysChanged)
    Q_PROPERTY(qm::TimelinePaperModel *entries READ entries CONSTANT)

public:
    static constexpr int kGroupStep = 10;
    static constexpr double kLookAhead = 200.0;
    // The group of papers without a parsed date: it sorts after every day.
    static constexpr const char *kUndatedKey = "";
    static constexpr const char *kUndatedHeader = "Undated";

    explicit TimelineViewState(QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    int displayedGroupCount() const { return m_displayedGroupCount; }
    int dayCount() const { return int(m_sortedDates.size()); }
    int shownDayCount() const { return m_entries.dayCount(); }
    TimelinePaperModel *entries() { return &m_entries; }
    const QStringList &sortedDates() const { return m_sortedDates; }
    const QHash<QString, QList<Paper>> &groupedPapers() const { return m_groupedPapers; }

    Q_INVOKABLE void fetchPapers();
    QCoro::Task<> fetchPapersTask();
    // Ten more days, if there are more.
    Q_INVOKABLE void _loadMoreGroups();
    // Called on every scroll change (and when the content size changes): loads more
    // days when the offset is within 200 units of the largest offset.
    Q_INVOKABLE void onScrolled(double offset, double maxOffset);
    // The swipe on an entry: marks the paper read, then takes it out of its day.
    Q_INVOKABLE void markPaperRead(const QString &id);
    QCoro::Task<bool> markPaperReadTask(QString id);

    Q_INVOKABLE static QColor _colorForJournal(const QString &journal);
    // "yyyy-MM-dd" of fdate read as a local date and time; kUndatedKey without one.
    static QString dayKey(const std::optional<QString> &fdate);
    // The header of a day: "MM-dd", or "Undated".
    Q_INVOKABLE static QString dayHeader(const QString &key);

    // Groups papers by day in the order given; answers the keys newest first.
    static QHash<QString, QList<Paper>> group(const QList<Paper> &papers, QStringList *sortedKeys);

signals:
    void isLoadingChanged();
    void displayedGroupCountChanged();
    void daysChanged();
    // A swipe whose paper could not be marked read: its entry goes back in place.
    void markReadFailed(const QString &id);

private:
    friend class TimelinePaperModel;

    QHash<QString, QList<Paper>> m_groupedPapers;
    QStringList m_sortedDates;
    bool m_isLoading = true;
    int m_displayedGroupCount = kGroupStep;
    TimelinePaperModel m_entries;
};

} // namespace qm
