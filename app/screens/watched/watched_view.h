// State of the watched list: the unread papers that match a watch word, newest
// first, read a page of light rows at a time (the expanded entry's abstract is read
// when it is shown) as the list is scrolled to its end. Swipe (or r) marks one read,
// with undo.
#pragma once

#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class WatchedViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::PaperListModel *papers READ papers CONSTANT)
    // The first reading has not answered yet (until then the screen does not say
    // that nothing is watched).
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr int kFirstPage = 50;
    static constexpr int kPageSize = 50;

    explicit WatchedViewState(QObject *parent = nullptr);

    PaperListModel *papers() { return &m_papers; }
    bool isLoading() const { return !m_pages.hasAnswered(); }

    // The first page when the screen opens; after that the loaded part again.
    Q_INVOKABLE void fetchPapers();
    // The next page, when the view nears the end of the loaded rows.
    Q_INVOKABLE void fetchMorePapers();
    // Reads the abstract of a paper whose entry is expanded.
    Q_INVOKABLE void loadAbstract(const QString &id);
    Q_INVOKABLE void markPaperAsRead(const QString &id);

signals:
    void isLoadingChanged();
    void papersLoaded();
    void swipeRejected(const QString &id);

private:
    static QCoro::Task<PagedList::Page> readPage(PagedList::Cursor after, int limit);
    QCoro::Task<> markPaperAsReadTask(QString id);
    PaperListModel m_papers;
    PagedList m_pages;
};

} // namespace qm
