#include "screens/search/search_view.h"
#include "store/core_data_stack.h"
#include "store/search_rows.h"
#include "store/text_index.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSearch, "quillmere.search")

namespace qm {

SearchViewState::SearchViewState(QObject *parent)
    : QObject(parent), m_results(this), m_pages(kFirstPage, kPageSize, PagedList::hooksFor(&m_results))
{
    connect(&m_results, &PaperListModel::moreWanted, &m_pages, &PagedList::loadMore);
    connect(&m_pages, &PagedList::busyChanged, this, &SearchViewState::searchingChanged);
    connect(&m_pages, &PagedList::reloaded, this, &SearchViewState::searched);
    // The results are not read again after a change to papers (an action of the
    // sheet leaves its entry as it is); pages read later see the store as it is then.
}

SearchViewState::~SearchViewState() = default;

void SearchViewState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void SearchViewState::setUnreadOnly(bool value)
{
    if (value != m_unreadOnly) {
        m_unreadOnly = value;
        emit unreadOnlyChanged();
    }
    searchPapers();
}

void SearchViewState::setIsLoading(bool value)
{
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

void SearchViewState::fetchAllPapers()
{
    fetchAllPapersTask();
}

QCoro::Task<> SearchViewState::fetchAllPapersTask()
{
    QPointer<SearchViewState> self(this);
    TextIndex::instance()->ensureFilled();
    setIsLoading(true);
    try {
        auto count = CoreDataStack::instance()->getPaperCount();
        const qint64 papers = co_await count;
        if (!self)
            co_return;
        m_paperCount = int(std::min<qint64>(papers, std::numeric_limits<int>::max()));
        setIsLoading(false);
        emit papersLoaded();
    } catch (const std::exception &e) {
        // The spinner stays until the next search, as after a failed load.
        if (self)
            qCWarning(lcSearch).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

void SearchViewState::searchPapers()
{
    setIsLoading(false);
    const QString text = m_searchText;
    const bool unreadOnly = m_unreadOnly;
    const bool changed = !m_hasSearched || text != m_shownText || unreadOnly != m_shownUnreadOnly;
    m_hasSearched = true;
    m_shownText = text;
    m_shownUnreadOnly = unreadOnly;
    if (changed)
        emit shownChanged();
    // Each search is a list of its own: its first page replaces the rows shown.
    m_pages.reload(QStringLiteral("search %1").arg(++m_searches), [text, unreadOnly](PagedList::Cursor after, int limit) {
        return SearchRowsQuery::page(text, unreadOnly, std::move(after), limit);
    });
}

} // namespace qm
