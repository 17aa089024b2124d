#include "screens/search/search_view.h"
#include "store/core_data_stack.h"
#include "store/search_rows.h"
#include "store/text_index.h"
#include "base/start_marks.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSearch, "quillmere.search")

namespace qm {

namespace {
// A search's page, marked when it has been read (QM_START_MARKS).
QCoro::Task<PaperPages::PaperPage> markedPage(QString text, bool unreadOnly, PagedList::Cursor after, int limit)
{
    auto reading = SearchRowsQuery::page(std::move(text), unreadOnly, std::move(after), limit);
    PaperPages::PaperPage page = co_await reading;
    startMark("search-read");
    co_return page;
}
} // namespace

SearchViewState::SearchViewState(QObject *parent)
    : QObject(parent), m_results(this), m_pages(kFirstPage, kPageSize, PagedList::hooksFor(&m_results))
{
    connect(&m_results, &PaperListModel::moreWanted, &m_pages, &PagedList::loadMore);
    connect(&m_pages, &PagedList::busyChanged, this, &SearchViewState::searchingChanged);
    connect(&m_pages, &PagedList::reloaded, this, &SearchViewState::searched);
    // With QM_START_MARKS set, a search marks when it is asked for, when its first page
    // is in the model and when the next frame has been drawn.
    if (startMarksEnabled()) {
        connect(&m_pages, &PagedList::reloaded, this, [] {
            startMark("search-shown");
            for (QWindow *w : QGuiApplication::topLevelWindows()) {
                if (auto *quick = qobject_cast<QQuickWindow *>(w)) {
                    auto once = std::make_shared<QMetaObject::Connection>();
                    *once = QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [once] {
                        startMark("search-painted");
                        QObject::disconnect(*once);
                    }, Qt::QueuedConnection);
                }
            }
        });
    }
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
    startMark("search-asked");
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
        if (startMarksEnabled())
            return markedPage(text, unreadOnly, std::move(after), limit);
        return SearchRowsQuery::page(text, unreadOnly, std::move(after), limit);
    });
}

} // namespace qm
