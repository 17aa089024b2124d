// State of the search screen: the query language of search_query.h over the papers of
// the store, the results listed by journal.
//
// Nothing is loaded per paper when the screen opens. A search reads its results from
// the store a page at a time (SearchRowsQuery::page: the full-text index narrows the
// candidates, each is checked with the query's rules), and further pages as the list
// is scrolled, like the other lists.
#pragma once

#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"
#include "store/search_rows.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QCoroTask>

namespace qm {

class SearchViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool unreadOnly READ unreadOnly WRITE setUnreadOnly NOTIFY unreadOnlyChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // A search is on its way (its first page has not answered yet).
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(int paperCount READ paperCount NOTIFY papersLoaded)
    // The query and switch of the results shown (what an export of them writes).
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownChanged)
    Q_PROPERTY(bool shownUnreadOnly READ shownUnreadOnly NOTIFY shownChanged)
    Q_PROPERTY(bool hasSearched READ hasSearched NOTIFY shownChanged)
    Q_PROPERTY(qm::PaperListModel *results READ results CONSTANT)

public:
    static constexpr int kFirstPage = 60;
    static constexpr int kPageSize = 60;

    explicit SearchViewState(QObject *parent = nullptr);
    ~SearchViewState() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool unreadOnly() const { return m_unreadOnly; }
    // Stores the switch and searches at once with the current text.
    void setUnreadOnly(bool value);
    bool isLoading() const { return m_isLoading; }
    bool searching() const { return m_pages.isReloading(); }
    // The papers of the store, counted when the screen was first shown.
    int paperCount() const { return m_paperCount; }
    QString shownText() const { return m_shownText; }
    bool shownUnreadOnly() const { return m_shownUnreadOnly; }
    bool hasSearched() const { return m_hasSearched; }
    // The screen holds nothing per paper of the store: only the result rows loaded.
    qsizetype rowBytes() const { return 0; }
    qsizetype indexBytes() const { return 0; }
    PaperListModel *results() { return &m_results; }

    // When the screen is first shown: counts the papers and starts indexing those the
    // full-text index does not hold yet (once per run).
    Q_INVOKABLE void fetchAllPapers();
    QCoro::Task<> fetchAllPapersTask();
    // Replaces the results with the papers matching searchText (and the switch).
    Q_INVOKABLE void searchPapers();

signals:
    void searchTextChanged();
    void unreadOnlyChanged();
    void isLoadingChanged();
    void searchingChanged();
    void papersLoaded();
    void shownChanged();
    // A search's first page is shown.
    void searched();

private:
    void setIsLoading(bool value);

    QString m_searchText;
    bool m_unreadOnly = false;
    bool m_isLoading = false;
    int m_paperCount = 0;
    QString m_shownText;
    bool m_shownUnreadOnly = false;
    bool m_hasSearched = false;
    quint64 m_searches = 0;
    PaperListModel m_results;
    PagedList m_pages;
};

} // namespace qm
