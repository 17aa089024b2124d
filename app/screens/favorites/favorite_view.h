// State of the favourites screen: the papers with tier "TF" and isRead 2. Swiping
// one away makes it read (it moves to the read bin) and reloads the list.
#pragma once

#include "screens/paper_actions/paper_list_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class FavoriteViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::PaperListModel *favoritePapers READ favoritePapers CONSTANT)

public:
    explicit FavoriteViewState(QObject *parent = nullptr);

    PaperListModel *favoritePapers() { return &m_favoritePapers; }

    Q_INVOKABLE void fetchFavoritePapers();
    QCoro::Task<> fetchFavoritePapersTask();
    // The swipe on an entry: the entry leaves the list at once; the paper is marked
    // read and the list reloaded from the store.
    Q_INVOKABLE void swipeOut(const QString &id);
    QCoro::Task<bool> swipeOutTask(QString id);

private:
    PaperListModel m_favoritePapers;
};

} // namespace qm
