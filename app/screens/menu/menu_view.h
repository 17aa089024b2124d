// State of the home menu: the unread count of the journal section and the refresh
// (a synchronisation with the paper service).
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <QCoroTask>

namespace qm {

class MenuViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool isFetching READ isFetching NOTIFY isFetchingChanged)
    // No feed is followed yet: the menu tells how to get papers.
    Q_PROPERTY(bool followsNoJournal READ followsNoJournal NOTIFY followsNoJournalChanged)
    // The entries of the NBER and JOURNAL sections: {section, text, route, icon}.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    explicit MenuViewState(QObject *parent = nullptr);

    qint64 unreadCount() const { return m_unreadCount; }
    bool isFetching() const { return m_isFetching; }
    bool followsNoJournal() const { return m_followsNoJournal; }
    static QVariantList entries();

    Q_INVOKABLE void fetchUnreadPaperCount();
    // Starts a synchronisation unless one started here is still running.
    Q_INVOKABLE void refresh();
    // Opens the screen of an entry; the count is reloaded when it closes.
    Q_INVOKABLE void openEntry(const QString &route);
    Q_INVOKABLE void openSettings();

    QCoro::Task<> fetchUnreadPaperCountAsync();
    QCoro::Task<> refreshAsync();

signals:
    void unreadCountChanged();
    void isFetchingChanged();
    void followsNoJournalChanged();
    void refreshFinished(const QString &message);

private:
    QCoro::Task<> openEntryTask(QString route);

    qint64 m_unreadCount = 0;
    bool m_isFetching = false;
    bool m_followsNoJournal = false;
};

} // namespace qm
