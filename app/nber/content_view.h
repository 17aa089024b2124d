// State of the random NBER screen: draws paper numbers from the user's range, looks
// each one up and appends the records as pages, in the order the lookups complete.
#pragma once

#include "nber/nber_client.h"

#include <QElapsedTimer>
#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

#include <utility>

namespace qm {

class AppState;

class ContentViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PaperInfoModel *papers READ papers CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)
    // Shown instead of the pages when the range holds no number to draw.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // When callable, replaces the network lookup: called with (numberText, reply).
    Q_PROPERTY(QJSValue lookup READ lookup WRITE setLookup NOTIFY lookupChanged)
    // When callable, replaces the monotonic clock of the swipe throttle: called with no
    // arguments, it answers milliseconds. The throttle counts from its first reading.
    Q_PROPERTY(QJSValue clock READ clock WRITE setClock NOTIFY clockChanged)
    // How many lookups this screen has started (for the screen's tests and logs).
    Q_PROPERTY(int fetchesStarted READ fetchesStarted NOTIFY fetchesStartedChanged)

public:
    static constexpr qint64 kSwipeThrottleMs = 500;
    static constexpr int kInitialPapers = 5;

    explicit ContentViewState(QObject *parent = nullptr);

    // The numbers a draw may give for the user's bounds: lower..upper-1, both kept
    // within the paper numbers 1..99999 so that no stored value, however extreme,
    // can overflow the draw. Empty (first >= second) when nothing can be drawn.
    static std::pair<qint64, qint64> drawRange(qint64 lowerBound, qint64 upperBound);

    PaperInfoModel *papers() { return &m_papers; }
    bool loading() const { return m_loading; }
    bool closed() const { return m_closed; }
    QString message() const { return m_message; }
    QJSValue lookup() const { return m_lookup; }
    void setLookup(const QJSValue &lookup);
    QJSValue clock() const { return m_clock; }
    void setClock(const QJSValue &clock);
    int fetchesStarted() const { return m_fetchesStarted; }

    // Starts the first load (once; later calls do nothing).
    Q_INVOKABLE void start();
    // The screen is leaving: records still on their way are dropped.
    Q_INVOKABLE void close();
    // A page became current; reaching the last page fetches one more paper.
    Q_INVOKABLE void pageBecameCurrent(int index);
    // End of a horizontal drag over the pages.
    Q_INVOKABLE void _onSwipe();
    Q_INVOKABLE void openPage(const QString &id);
    Q_INVOKABLE void openSettings();

    // Draws one number, looks it up and appends the record; completes when the record
    // was appended or dropped.
    QCoro::Task<> fetchRandomPaperInfo();

signals:
    void loadingChanged();
    void closedChanged();
    void messageChanged();
    void lookupChanged();
    void clockChanged();
    void fetchesStartedChanged();

private:
    AppState *appState() const;
    void showMessage(const QString &text);
    QCoro::Task<> _fetchInitialData();
    void _fetchRandomPaperIfNeeded();
    QCoro::Task<nber::RandomLookupResult> runLookup(QString numberText);
    bool rangeIsEmpty() const;
    void setMessage(const QString &text);
    qint64 now() const;

    PaperInfoModel m_papers;
    bool m_loading = true;
    bool m_closed = false;
    bool m_started = false;
    bool m_waitingForRange = false;
    QString m_message;
    QJSValue m_lookup;
    int m_fetchesStarted = 0;
    int m_currentPage = 0;
    QJSValue m_clock;
    QElapsedTimer m_monotonic; // started at creation
    qint64 m_lastFetchMs = 0;  // now() at the last throttled fetch, or at creation
};

} // namespace qm
