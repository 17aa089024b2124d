#include "screens/search/search_view.h"
#include "store/search_rows.h"

#include <QLoggingCategory>
#include <QThreadPool>


#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

Q_LOGGING_CATEGORY(lcSearch, "quillmere.search")

namespace qm {

namespace {
// Frees a large row set on a worker, so closing the screen does not stall a frame.
void releaseOffThread(SharedSearchRows rows)
{
    if (!rows || rows.use_count() > 1)
        return; // someone else still holds it; the last holder comes here too
    QThreadPool::globalInstance()->start([rows = std::move(rows)]() mutable { rows.reset(); });
}
} // namespace


// ---- SearchResultModel ----

SearchResultModel::SearchResultModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

SearchResultModel::~SearchResultModel()
{
    releaseOffThread(std::move(m_rows));
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_positions.size());
}

qsizetype SearchResultModel::loadedRow(int row) const
{
    if (!m_rows || row < 0 || row >= int(m_positions.size()))
        return -1;
    return m_positions[size_t(row)];
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    const qsizetype at = loadedRow(index.row());
    if (at < 0)
        return {};
    const SearchRows &rows = m_rows->rows;
    const size_t r = size_t(at);
    switch (role) {
    case IdRole: return rows.id(r);
    case JournalRole: return rows.journal(r);
    case TitleRole:
    case Qt::DisplayRole: return rows.title(r);
    case AuthorRole: return rows.author(r);
    case DateRole: return rows.date(r);
    case LinkRole: return rows.link(r);
    case IsReadRole: return rows.isRead(r);
    default: return {};
    }
}

QHash<int, QByteArray> SearchResultModel::roleNames() const
{
    return {{IdRole, "paperId"}, {JournalRole, "journal"}, {TitleRole, "title"}, {AuthorRole, "author"},
            {DateRole, "date"},  {LinkRole, "link"},       {IsReadRole, "isRead"}};
}

QVariantMap SearchResultModel::get(int row) const
{
    const qsizetype at = loadedRow(row);
    if (at < 0)
        return {};
    const SearchRow r = m_rows->rows[size_t(at)];
    return {{QStringLiteral("id"), r.id},         {QStringLiteral("journal"), r.journal},
            {QStringLiteral("title"), r.title},   {QStringLiteral("author"), r.author},
            {QStringLiteral("date"), r.date},     {QStringLiteral("link"), r.link},
            {QStringLiteral("isRead"), r.isRead}};
}

void SearchResultModel::setResults(SharedSearchRows rows, std::vector<int> positions)
{
    const int before = rowCount();
    beginResetModel();
    SharedSearchRows old = std::exchange(m_rows, std::move(rows));
    m_positions = std::move(positions);
    endResetModel();
    releaseOffThread(std::move(old));
    if (before != rowCount())
        emit countChanged();
}

// ---- SearchViewState ----

SearchViewState::SearchViewState(QObject *parent)
    : QObject(parent)
{
}

SearchViewState::~SearchViewState()
{
    releaseOffThread(std::move(m_allPapers));
}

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
    setIsLoading(true);
    try {
        SharedSearchRows rows = co_await SearchRowsQuery::loadAll();
        if (!self) {
            releaseOffThread(std::move(rows));
            co_return;
        }
        releaseOffThread(std::exchange(m_allPapers, std::move(rows)));
        setIsLoading(false);
        emit papersLoaded();
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcSearch).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

void SearchViewState::searchPapers()
{
    setIsLoading(true);
    std::vector<int> positions;
    if (m_allPapers)
        positions = searchRows(*m_allPapers, SearchQuery(m_searchText), m_unreadOnly);
    m_results.setResults(m_allPapers, std::move(positions));
    setIsLoading(false);
}

} // namespace qm
