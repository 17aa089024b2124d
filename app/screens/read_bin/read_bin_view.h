// State of the read bin: the read papers (isRead 1), loaded 30 at a time as the
// list is scrolled to its end.
#pragma once

#include "screens/paper_actions/paper_list_model.h"
#include "store/paper_pages.h"

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class ReadBinViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::PaperListModel *readPapers READ readPapers CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
    // A page has answered (until then the screen shows a loading state, not "empty").
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY isLoadingChanged)

public:
    static constexpr int kPageSize = 30;

    explicit ReadBinViewState(QObject *parent = nullptr);

    PaperListModel *readPapers() { return &m_readPapers; }
    bool isLoading() const { return m_isLoading; }
    int currentPage() const { return m_currentPage; }
    bool hasLoaded() const { return m_hasLoaded; }

    // Loads page currentPage and appends it (the first page when the screen opens).
    Q_INVOKABLE void fetchReadPapers();
    QCoro::Task<> fetchReadPapersTask();
    // A scroll notification: at the very end of the list, with no page loading,
    // asks for the next page. Answers whether it did.
    Q_INVOKABLE bool onScrolled(double offset, double maxOffset);
    // Takes every entry of this paper out of the loaded list at once; nothing is
    // reloaded (the store's change signal brings the list up to date).
    Q_INVOKABLE void removePaper(const QString &id);

signals:
    void isLoadingChanged();
    void currentPageChanged();

private:
    void setIsLoading(bool value);
    QCoro::Task<> reloadTask();

    PaperListModel m_readPapers;
    bool m_isLoading = false;
    int m_currentPage = 0;
    bool m_hasLoaded = false; // a page has answered
    PaperPages::PageCursor m_cursor;
    quint64 m_generation = 0; // counts reads from the top
    bool m_atEnd = false;     // the last read reached the end of the list
};

} // namespace qm
