// State of the watched list: the unread papers that match a watch word, newest
// first. Swipe (or r) marks one read, with undo.
#pragma once

#include "screens/paper_actions/paper_list_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class WatchedViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::PaperListModel *papers READ papers CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    explicit WatchedViewState(QObject *parent = nullptr);

    PaperListModel *papers() { return &m_papers; }
    bool isLoading() const { return m_isLoading; }

    Q_INVOKABLE void fetchPapers();
    QCoro::Task<> fetchPapersTask();
    Q_INVOKABLE void markPaperAsRead(const QString &id);

signals:
    void isLoadingChanged();
    void papersLoaded();
    void swipeRejected(const QString &id);

private:
    QCoro::Task<> markPaperAsReadTask(QString id);
    PaperListModel m_papers;
    bool m_isLoading = false;
    bool m_loaded = false; // a list has answered: later reads update it in place
};

} // namespace qm
