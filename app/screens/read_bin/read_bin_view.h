// State of the read bin: the read papers (isRead 1), loaded 30 at a time as the
// list is scrolled to its end.
#pragma once

#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QObject>
#include <QPointer>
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
    // The first page has answered, with papers or with a failure (then "No read
    // papers found" shows, not a spinner).
    Q_PROPERTY(bool hasAnswered READ hasAnswered NOTIFY isLoadingChanged)

public:
    static constexpr int kPageSize = 30;

    explicit ReadBinViewState(QObject *parent = nullptr);

    PaperListModel *readPapers() { return &m_readPapers; }
    // A page is on its way, or one failed (then no further page is asked for while
    // the screen is open).
    bool isLoading() const { return m_failed || m_pages.isBusy(); }
    int currentPage() const { return m_currentPage; }
    bool hasLoaded() const { return m_pages.hasLoaded(); }
    bool hasAnswered() const { return m_pages.hasAnswered(); }

    // Loads the next page and appends it (the first page when the screen opens).
    Q_INVOKABLE void fetchReadPapers();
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
    // Reads the list from its top (in place once it is shown).
    void readFromTheTop();
    static QCoro::Task<PagedList::Page> readPage(QPointer<ReadBinViewState> self, PagedList::Cursor after, int limit);

    PaperListModel m_readPapers;
    PagedList m_pages;
    int m_currentPage = 0;
    bool m_failed = false; // a page failed to load
};

} // namespace qm
