// State of the sequential NBER screen: a run of consecutive paper numbers around the
// stored position, extended by one page at either end as the user reaches it.
#pragma once

#include "nber/nber_client.h"

#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class NberViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PaperInfoModel *papers READ papers CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(qint64 currentPaperNumber READ currentPaperNumber NOTIFY currentPaperNumberChanged)
    // When callable, replaces the network lookup: called with (number, reply); the
    // result is a record map, or null/undefined for "no record".
    Q_PROPERTY(QJSValue lookup READ lookup WRITE setLookup NOTIFY lookupChanged)

public:
    static constexpr qint64 kInitialPaperNumber = 32889;
    static constexpr int kWindowSize = 7;

    explicit NberViewState(QObject *parent = nullptr);

    PaperInfoModel *papers() { return &m_papers; }
    bool loading() const { return m_loading; }
    qint64 currentPaperNumber() const { return m_currentPaperNumber; }
    QJSValue lookup() const { return m_lookup; }
    void setLookup(const QJSValue &lookup);

    // Reads the stored position, then loads the window (once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void close();
    // A page became current; the first page extends the run at the front, the last
    // page at the end.
    Q_INVOKABLE void pageBecameCurrent(int index);
    Q_INVOKABLE void openPage(const QString &id);
    Q_INVOKABLE void openSettings();

    // Looks up `number` and puts the record into the page with this key.
    QCoro::Task<> fetchPaperInfo(qint64 number, quint64 pageKey);

signals:
    void loadingChanged();
    void currentPaperNumberChanged();
    void lookupChanged();
    // A page's lookup finished (with or without a record).
    void pageLookupFinished(qint64 number);

private:
    QCoro::Task<> open();
    QCoro::Task<> _loadPreferences();
    QCoro::Task<> _loadPapersAroundCurrent();
    void _loadNextPaper();
    void _loadPreviousPaper();
    QCoro::Task<std::optional<nber::PaperInfo>> runLookup(qint64 number);
    void setCurrentPaperNumber(qint64 value);

    PaperInfoModel m_papers;
    qint64 m_currentPaperNumber = kInitialPaperNumber;
    bool m_loading = true;
    bool m_closed = false;
    bool m_started = false;
    int m_currentPage = 0;
    QJSValue m_lookup;
};

} // namespace qm
