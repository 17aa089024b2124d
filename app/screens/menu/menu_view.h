// State of the home menu: the unread count of the journal section and the refresh
// (a synchronisation with the paper service).
#pragma once

#include "refresh/feed_sync.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>
#include <QCoroTask>

#include <chrono>

namespace qm {

class RefreshRun;

class MenuViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool isFetching READ isFetching NOTIFY isFetchingChanged)
    // No feed is followed yet: the menu tells how to get papers.
    Q_PROPERTY(bool followsNoJournal READ followsNoJournal NOTIFY followsNoJournalChanged)
    // The entries of the NBER and JOURNAL sections: {section, text, route, icon}.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
    // How far a refresh is: the feed being fetched (from 1) of the feeds of the run,
    // and the same in words ("Refreshing 12 of 133 journals"); 0 and empty when no
    // feed is being fetched.
    Q_PROPERTY(int refreshCurrent READ refreshCurrent NOTIFY refreshProgressChanged)
    Q_PROPERTY(int refreshTotal READ refreshTotal NOTIFY refreshProgressChanged)
    Q_PROPERTY(QString refreshProgressText READ refreshProgressText NOTIFY refreshProgressChanged)
    // The setting "Refresh automatically" is on and the next automatic run is due in
    // autoRefreshMinutes.
    Q_PROPERTY(bool autoRefreshActive READ autoRefreshActive NOTIFY autoRefreshActiveChanged)
    Q_PROPERTY(int autoRefreshMinutes READ autoRefreshMinutes CONSTANT)

public:
    static constexpr std::chrono::hours kAutoRefreshEvery{3};

    explicit MenuViewState(QObject *parent = nullptr);

    qint64 unreadCount() const { return m_unreadCount; }
    bool isFetching() const { return m_isFetching; }
    bool followsNoJournal() const { return m_followsNoJournal; }
    static QVariantList entries();
    int refreshCurrent() const { return m_refreshCurrent; }
    int refreshTotal() const { return m_refreshTotal; }
    QString refreshProgressText() const;
    bool autoRefreshActive() const { return m_autoTimer.isActive(); }
    static int autoRefreshMinutes() { return int(std::chrono::minutes(kAutoRefreshEvery).count()); }

    // "No new papers", "1 new paper", "214 new papers".
    static QString newPapersText(qint64 count);
    // The message at the end of a refresh: the status's own words, with the count of
    // new papers after a run, or the journal that failed and why.
    static QString endMessage(FetchStatus status, const RefreshRun &run);

    Q_INVOKABLE void fetchUnreadPaperCount();
    // Starts a synchronisation unless one started here is still running.
    Q_INVOKABLE void refresh();
    // Opens the screen of an entry; the count is reloaded when it closes.
    Q_INVOKABLE void openEntry(const QString &route);
    Q_INVOKABLE void openSettings();

    QCoro::Task<> fetchUnreadPaperCountAsync();
    // automatic: started by the setting "Refresh automatically"; a run skipped as too
    // soon then says nothing.
    QCoro::Task<> refreshAsync(bool automatic = false);

signals:
    void unreadCountChanged();
    void isFetchingChanged();
    void followsNoJournalChanged();
    void refreshFinished(const QString &message);
    void refreshProgressChanged();
    void autoRefreshActiveChanged();

private:
    QCoro::Task<> openEntryTask(QString route);
    QCoro::Task<> startAutoRefresh();
    void followAutoRefreshSetting();
    void setProgress(int current, int total);

    qint64 m_unreadCount = 0;
    bool m_isFetching = false;
    bool m_followsNoJournal = false;
    int m_refreshCurrent = 0;
    int m_refreshTotal = 0;
    QTimer m_autoTimer;
};

} // namespace qm
