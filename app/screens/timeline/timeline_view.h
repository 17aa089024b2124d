// State of the timeline screen: the unread papers grouped by day, newest day
// first. The papers are read in pages in date order (a screenful first, the rest as
// the list nears its end) and the list shows the loaded papers of at most
// displayedGroupCount days, ten more days at a time.
#pragma once

#include "screens/paper_actions/paged_list.h"
#include "store/paper.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class TimelineViewState;

// The entries shown, one row per paper: the loaded papers of the first
// displayedGroupCount days, day after day. Rows change one at a time (a swipe, a
// page, a reload) so the list keeps its place; the first entry of a day carries the
// day's header, also when its day began on an earlier page.
class TimelinePaperModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by TimelineViewState")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        DayKeyRole = Qt::UserRole + 1,
        HeaderRole,
        FirstOfDayRole,
        PaperIdRole,
        PaperRole,
        WatchedRole,
        AbstractRole,
    };

    struct Row {
        QString dayKey;
        Paper paper;
        bool watched = false;
        bool operator==(const Row &) const = default;
    };
    // A list of loaded rows with the index where each day begins (worked out off
    // the UI thread for a whole reload).
    struct Rows {
        QList<Row> rows;
        QList<int> dayStarts;
    };
    static Rows prepare(const QList<Paper> &papers, const QSet<QString> &watched);

    explicit TimelinePaperModel(TimelineViewState *state);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Days among the loaded papers, and among those shown.
    int loadedDayCount() const { return int(m_dayStarts.size()); }
    int shownDayCount() const;
    int loadedCount() const { return int(m_loaded.size()); }
    // Adds a page after the loaded rows (shown as far as the days allow).
    void append(Rows page);
    // Replaces the loaded rows with a reading of the same list: rows of papers that
    // stay keep their place (listEdits, worked out off the UI thread).
    QCoro::Task<> replace(Rows rows);
    // Shows the loaded rows of the first `days` days.
    void showDays(int days);
    // Takes one paper's row out; false when it is not loaded.
    bool removePaper(const QString &id);
    void setAbstract(const QString &id, const QString &abstract);
    Q_INVOKABLE int rowOfPaper(const QString &id) const;
    // The paper of a shown row as a map (id, title, link, ...), empty when none.
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    int shownFor(int days) const;
    static int shownFor(const Rows &rows, int days);
    void syncShown();
    static QList<int> dayStartsOf(const QList<Row> &rows);

    TimelineViewState *m_state;
    QList<Row> m_loaded;    // every loaded row in list order; the first m_shown are shown
    QList<int> m_dayStarts; // where each day begins in m_loaded
    int m_shown = 0;
    quint64 m_generation = 0; // counts changes of the rows
    QHash<QString, QString> m_abstracts;
};

class TimelineViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int displayedGroupCount READ displayedGroupCount NOTIFY displayedGroupCountChanged)
    // Days among the papers loaded so far (all days once the list is read to its end).
    Q_PROPERTY(int dayCount READ dayCount NOTIFY daysChanged)
    // How many days the list shows now.
    Q_PROPERTY(int shownDayCount READ shownDayCount NOTIFY daysChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY daysChanged)
    Q_PROPERTY(qm::TimelinePaperModel *entries READ entries CONSTANT)

public:
    static constexpr int kGroupStep = 10;
    static constexpr double kLookAhead = 200.0;
    static constexpr int kFirstPage = 60;
    static constexpr int kPageSize = 200;
    // Ten more days asked for read pages until they are in, up to this many papers
    // (so a day of thousands of papers still comes as the list is scrolled).
    static constexpr int kFillBudget = 1000;
    // The group of papers without a parsed date: it sorts after every day.
    static constexpr const char *kUndatedKey = "";
    static constexpr const char *kUndatedHeader = "Undated";

    explicit TimelineViewState(QObject *parent = nullptr);

    bool isLoading() const { return !m_pages.hasLoaded(); }
    int displayedGroupCount() const { return m_displayedGroupCount; }
    int dayCount() const { return m_entries.loadedDayCount(); }
    int shownDayCount() const { return m_entries.shownDayCount(); }
    bool hasMore() const { return !m_pages.atEnd(); }
    TimelinePaperModel *entries() { return &m_entries; }

    // Reads the list from the top: the first screenful, or on a reload as many papers
    // as are loaded, in place. The screen does so by itself after every change to
    // papers once it has asked for its list.
    Q_INVOKABLE void fetchPapers();
    // The next page of papers, if there is one.
    Q_INVOKABLE void fetchMorePapers();
    // Ten more days, if more are loaded.
    Q_INVOKABLE void _loadMoreGroups();
    // Called on every scroll change (and when the content size changes): within 200
    // units of the largest offset, shows ten more days, or reads the next page when
    // every loaded day is shown.
    Q_INVOKABLE void onScrolled(double offset, double maxOffset);
    // The swipe on an entry: marks the paper read, then takes it out of its day.
    Q_INVOKABLE void markPaperRead(const QString &id);
    QCoro::Task<bool> markPaperReadTask(QString id);
    // The rows come without abstracts: this reads one when its entry is expanded.
    Q_INVOKABLE void loadAbstract(const QString &id);

    Q_INVOKABLE static QColor _colorForJournal(const QString &journal);
    // "yyyy-MM-dd" of fdate read as a local date and time; kUndatedKey without one.
    static QString dayKey(const std::optional<QString> &fdate);
    // The header of a day: "MM-dd", or "Undated".
    Q_INVOKABLE static QString dayHeader(const QString &key);

signals:
    void isLoadingChanged();
    void displayedGroupCountChanged();
    void daysChanged();
    // A page (or a reload) has been added: the view checks its look-ahead again.
    void pageLoaded();
    // A swipe whose paper could not be marked read: its entry goes back in place.
    void markReadFailed(const QString &id);

private:
    friend class TimelinePaperModel;
    QCoro::Task<> loadAbstractTask(QString id);
    // The hooks of the pages: a reading from the top, a page after the rows.
    QCoro::Task<> showReading(PagedList::Page page);
    void appendPage(PagedList::Page page);
    void fillDays();

    int m_displayedGroupCount = kGroupStep;
    int m_fillBudget = 0;
    TimelinePaperModel m_entries;
    PagedList m_pages;
};

} // namespace qm
