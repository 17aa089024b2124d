// State of the tier list: the unread papers of one tier, the unread count of every
// tier for the drop-down, and the triage actions (swipe to mark read, mark all,
// delete all, open, the action sheet).
#pragma once

#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

namespace qm {

// The date shown on an entry: a stored "dd MMM yyyy" date as "MM-dd"; any other
// text unchanged.
QString _formatDate(const QString &date);

class ListViewPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedTier READ selectedTier NOTIFY selectedTierChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedTierChanged)
    Q_PROPERTY(qm::PaperListModel *papers READ papers CONSTANT)
    Q_PROPERTY(QVariantMap paperCounts READ paperCounts NOTIFY paperCountsChanged)
    // One drop-down item per tier code: {code, label, count, text}.
    Q_PROPERTY(QVariantList tierItems READ tierItems NOTIFY paperCountsChanged)
    // The text of the selected tier's item ("Top 5 (12)"): what the drop-down shows.
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    // A list has answered (until then the screen shows a loading state, not "empty").
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    // The first reading has answered, with the list or with a failure.
    Q_PROPERTY(bool hasAnswered READ hasAnswered NOTIFY hasAnsweredChanged)

public:
    // The list comes in pages: a screenful first, the rest as the view nears its end.
    static constexpr int kFirstPage = 40;
    static constexpr int kPageSize = 100;

    explicit ListViewPageState(QObject *parent = nullptr);

    // The tier codes of the drop-down, in order, and their labels.
    static QStringList tierCodes();
    static QString tierLabel(const QString &code);

    QString selectedTier() const { return m_selectedTier; }
    int selectedIndex() const { return int(tierCodes().indexOf(m_selectedTier)); }
    PaperListModel *papers() { return &m_papers; }
    QVariantMap paperCounts() const { return m_paperCounts; }
    bool hasLoaded() const { return m_pages.hasLoaded(); }
    bool hasAnswered() const { return m_pages.hasAnswered(); }
    QVariantList tierItems() const;
    QString selectedText() const;

    // First show: the list, then the counts. From then on the screen follows every
    // change to papers by itself: the loaded rows are read again in place, and the
    // counts with them.
    Q_INVOKABLE void start();
    // Reads the list of the selected tier from the top: in place, as many rows as are
    // loaded, when it is the list shown; its first screenful otherwise.
    Q_INVOKABLE void fetchPapers();
    Q_INVOKABLE void fetchPaperCounts();
    Q_INVOKABLE void selectTier(const QString &code);
    // A completed swipe of the paper with this id.
    Q_INVOKABLE void markPaperAsRead(const QString &id);
    Q_INVOKABLE void setAllCurrentPapersAsRead();
    Q_INVOKABLE void deleteAllCurrentPapers();
    Q_INVOKABLE void openPaper(int row);
    Q_INVOKABLE void showActions(int row);
    // The rows come without abstracts: this reads one when its entry is expanded.
    Q_INVOKABLE void loadAbstract(const QString &id);
    // The next page, when the list has more (the model's fetchMore asks for it).
    Q_INVOKABLE void fetchMorePapers();
    Q_INVOKABLE QString formatDate(const QString &date) const { return _formatDate(date); }

signals:
    void selectedTierChanged();
    void paperCountsChanged();
    void selectedTextChanged();
    void papersLoaded();
    void hasLoadedChanged();
    void hasAnsweredChanged();
    // A swipe whose change did not reach the store: the entry goes back in place.
    void swipeRejected(const QString &id);

private:
    QCoro::Task<> fetchPaperCountsTask();
    QCoro::Task<> markPaperAsReadTask(QString id);
    QCoro::Task<> setAllCurrentPapersAsReadTask();
    QCoro::Task<> deleteAllCurrentPapersTask();

    QString m_selectedTier = QStringLiteral("All");
    QVariantMap m_paperCounts;
    PaperListModel m_papers;
    PagedList m_pages; // the pages of m_papers
};

} // namespace qm
