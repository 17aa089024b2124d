#include "screens/search/search_view.h"
#include "store/core_data_stack.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

Q_LOGGING_CATEGORY(lcSearch, "quillmere.search")

namespace qm {

namespace {

// Every column a paper needs as text, without reading the abstract: the screen does
// not show it, and 100,000 abstracts would cost hundreds of megabytes.
constexpr const char *kSearchRowsQuery =
    "SELECT id, journal, title, author, date, link, isRead, "
    "typeof(abstract) = 'text', typeof(tier) = 'text' FROM papers";

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Journal and date texts repeat across thousands of rows: one shared copy each.
class Interner {
public:
    QString get(std::string_view utf8)
    {
        auto it = m_strings.find(utf8);
        if (it != m_strings.end())
            return it->second;
        QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        m_strings.emplace(std::string(utf8), s);
        return s;
    }

private:
    std::unordered_map<std::string, QString, StringHash, std::equal_to<>> m_strings;
};

std::string_view requiredText(SQLite::Statement &st, int column, const char *name)
{
    const SQLite::Column c = st.getColumn(column);
    if (!c.isText())
        throw std::invalid_argument(std::string("paper row lacks the text column ") + name);
    return {static_cast<const char *>(c.getBlob()), size_t(c.getBytes())};
}

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Frees a large row set on a worker, so closing the screen does not stall a frame.
void releaseOffThread(SharedSearchRows rows)
{
    if (!rows || rows.use_count() > 1)
        return; // someone else still holds it; the last holder comes here too
    QThreadPool::globalInstance()->start([rows = std::move(rows)]() mutable { rows.reset(); });
}

} // namespace

SearchData loadSearchRows(SQLite::Database &db)
{
    std::vector<SearchRow> rows;
    Interner journals;
    Interner dates;
    SQLite::Statement st(db, kSearchRowsQuery);
    while (st.executeStep()) {
        SearchRow row;
        row.id = text(requiredText(st, 0, "id"));
        row.journal = journals.get(requiredText(st, 1, "journal"));
        row.title = text(requiredText(st, 2, "title"));
        row.author = text(requiredText(st, 3, "author"));
        row.date = dates.get(requiredText(st, 4, "date"));
        row.link = text(requiredText(st, 5, "link"));
        row.isRead = st.getColumn(6).getInt64() == 1;
        if (st.getColumn(7).getInt() == 0)
            throw std::invalid_argument("paper row lacks the text column abstract");
        if (st.getColumn(8).getInt() == 0)
            throw std::invalid_argument("paper row lacks the text column tier");
        rows.push_back(std::move(row));
    }
    // Journal order by character code, decided once per distinct journal name.
    QStringList names;
    {
        QSet<QString> seen;
        for (const SearchRow &row : rows)
            if (!seen.contains(row.journal)) {
                seen.insert(row.journal);
                names << row.journal;
            }
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    QHash<QString, int> rank;
    for (int i = 0; i < names.size(); ++i)
        rank.insert(names[i], i);
    std::vector<int> order(rows.size());
    std::vector<int> rowRank(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        order[i] = int(i);
        rowRank[i] = rank.value(rows[i].journal);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rowRank[a] < rowRank[b]; });
    SearchData data;
    data.rows.reserve(rows.size());
    qsizetype bytes = 0;
    for (const SearchRow &row : rows)
        bytes += row.title.size() + row.author.size() + row.journal.size() + 3;
    data.index.reserve(bytes + bytes / 8, qsizetype(rows.size()));
    for (int i : order) {
        SearchRow &row = rows[size_t(i)];
        data.index.append(row.title, row.author, row.journal);
        data.rows.push_back(std::move(row));
    }
    data.index.squeeze();
    return data;
}

std::vector<int> searchRows(const SearchData &data, const SearchQuery &query, bool unreadOnly)
{
    const std::vector<char> hits = data.index.match(query);
    std::vector<int> out;
    out.reserve(query.matchesEverything() ? data.rows.size() : data.rows.size() / 8);
    const int n = int(data.rows.size());
    for (int i = 0; i < n; ++i) {
        if (hits[size_t(i)] && !(unreadOnly && data.rows[size_t(i)].isRead))
            out.push_back(i);
    }
    return out;
}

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

const SearchRow *SearchResultModel::rowAt(int row) const
{
    if (!m_rows || row < 0 || row >= int(m_positions.size()))
        return nullptr;
    return &m_rows->rows[size_t(m_positions[size_t(row)])];
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    const SearchRow *r = rowAt(index.row());
    if (!r)
        return {};
    switch (role) {
    case IdRole: return r->id;
    case JournalRole: return r->journal;
    case TitleRole:
    case Qt::DisplayRole: return r->title;
    case AuthorRole: return r->author;
    case DateRole: return r->date;
    case LinkRole: return r->link;
    case IsReadRole: return r->isRead;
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
    const SearchRow *r = rowAt(row);
    if (!r)
        return {};
    return {{QStringLiteral("id"), r->id},         {QStringLiteral("journal"), r->journal},
            {QStringLiteral("title"), r->title},   {QStringLiteral("author"), r->author},
            {QStringLiteral("date"), r->date},     {QStringLiteral("link"), r->link},
            {QStringLiteral("isRead"), r->isRead}};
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
        SharedSearchRows rows = co_await CoreDataStack::instance()->run(
            [](SQLite::Database &db) -> SharedSearchRows { return std::make_shared<const SearchData>(loadSearchRows(db)); });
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
