// What one refresh run tells while it runs and when it ends: which feed it is at, how
// many papers were new, how many of them match a watch word, and where it stopped.
#pragma once

#include <QObject>
#include <QString>

namespace qm {

class RefreshRun : public QObject {
    Q_OBJECT

public:
    explicit RefreshRun(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    // Feeds of this run; 0 until the run has decided to fetch.
    int total() const { return m_total; }
    // The feed being fetched, from 1; 0 before the first.
    int current() const { return m_current; }
    // The journal of the current feed, as the catalogue names it.
    QString currentJournal() const { return m_currentJournal; }

    qint64 newPapers() const { return m_newPapers; }
    qint64 newWatchedPapers() const { return m_newWatched; }

    // The feed at which a failed run stopped, and why; empty when none failed.
    QString failedJournal() const { return m_failedJournal; }
    QString failureReason() const { return m_failureReason; }

    void begin(int total)
    {
        m_total = total;
        m_current = 0;
        m_currentJournal.clear();
        emit progressChanged(m_current, m_total);
    }
    void enterFeed(int index, const QString &journal)
    {
        m_current = index;
        m_currentJournal = journal;
        emit progressChanged(m_current, m_total);
    }
    void leaveFeeds() { m_currentJournal.clear(); }
    void addStored(qint64 papers, qint64 watched)
    {
        m_newPapers += papers;
        m_newWatched += watched;
        if (papers > 0)
            emit papersStored(m_newPapers);
    }
    void fail(const QString &journal, const QString &reason)
    {
        m_failedJournal = journal;
        m_failureReason = reason;
    }

signals:
    void progressChanged(int current, int total);
    void papersStored(qint64 newPapers);

private:
    int m_total = 0;
    int m_current = 0;
    QString m_currentJournal;
    qint64 m_newPapers = 0;
    qint64 m_newWatched = 0;
    QString m_failedJournal;
    QString m_failureReason;
};

} // namespace qm
