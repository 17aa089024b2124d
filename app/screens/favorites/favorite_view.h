// State of the favourites screen: the papers with tier "TF" and isRead 2, read a page
// of light rows at a time (no abstracts: the screen shows none) as the list is
// scrolled to its end. Swiping one away makes it read (it moves to the read bin); the
// loaded part of the list is then read again from the top and updated in place.
#pragma once

#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class FavoriteViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::PaperListModel *favoritePapers READ favoritePapers CONSTANT)
    // A page is on its way.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The first page has answered, with papers or with a failure (until then the
    // screen does not say that it has no favourites).
    Q_PROPERTY(bool hasAnswered READ hasAnswered NOTIFY isLoadingChanged)

public:
    static constexpr int kFirstPage = 50;
    static constexpr int kPageSize = 50;

    explicit FavoriteViewState(QObject *parent = nullptr);

    PaperListModel *favoritePapers() { return &m_favoritePapers; }
    bool isLoading() const { return m_pages.isBusy(); }
    bool hasAnswered() const { return m_pages.hasAnswered(); }

    // The first page when the screen opens; after that the next page.
    Q_INVOKABLE void fetchFavoritePapers();
    // A scroll notification: near the end of the loaded rows, asks for the next page.
    // Answers whether it did.
    Q_INVOKABLE bool onScrolled(double offset, double maxOffset);
    // The swipe on an entry: the entry leaves the list at once; the paper is marked
    // read and the list read again from the store.
    Q_INVOKABLE void swipeOut(const QString &id);
    QCoro::Task<bool> swipeOutTask(QString id);

signals:
    void isLoadingChanged();

private:
    // Reads the loaded part of the list again from its top (in place once shown).
    void readFromTheTop();
    static QCoro::Task<PagedList::Page> readPage(PagedList::Cursor after, int limit);

    PaperListModel m_favoritePapers;
    PagedList m_pages;
};

} // namespace qm
