#include "store/search_rows.h"
#include "store/store_job.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Journal and date texts repeat across thousands of rows: each distinct text once,
// rows hold its number.
class Interner {
public:
    quint32 get(std::string_view utf8)
    {
        auto it = m_numbers.find(utf8);
        if (it != m_numbers.end())
            return it->second;
        const quint32 number = quint32(m_texts.size());
        m_texts << QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        m_numbers.emplace(std::string(utf8), number);
        return number;
    }
    const QStringList &texts() const { return m_texts; }

private:
    std::unordered_map<std::string, quint32, StringHash, std::equal_to<>> m_numbers;
    QStringList m_texts;
};

std::string_view requiredText(SQLite::Statement &st, int column, const char *name)
{
    const SQLite::Column c = st.getColumn(column);
    if (!c.isText())
        throw std::invalid_argument(std::string("paper row lacks the text column ") + name);
    return {static_cast<const char *>(c.getBlob()), size_t(c.getBytes())};
}


} // namespace

SearchData loadSearchRows(SQLite::Database &db)
{
    // First the rows as stored: their four texts end to end, in store order.
    QByteArray text;
    std::vector<quint32> start;
    std::vector<quint32> journalOf;
    std::vector<quint32> dateOf;
    std::vector<char> isRead;
    Interner journals;
    Interner dates;
    SQLite::Statement st(db, kSearchRowsQuery);
    const auto append = [&](std::string_view utf8) {
        start.push_back(quint32(text.size()));
        text.append(utf8.data(), qsizetype(utf8.size()));
    };
    while (st.executeStep()) {
        const std::string_view id = requiredText(st, 0, "id");
        const std::string_view journal = requiredText(st, 1, "journal");
        const std::string_view title = requiredText(st, 2, "title");
        const std::string_view author = requiredText(st, 3, "author");
        const std::string_view date = requiredText(st, 4, "date");
        const std::string_view link = requiredText(st, 5, "link");
        if (st.getColumn(7).getInt() == 0)
            throw std::invalid_argument("paper row lacks the text column abstract");
        if (st.getColumn(8).getInt() == 0)
            throw std::invalid_argument("paper row lacks the text column tier");
        if (quint64(text.size()) + id.size() + title.size() + author.size() + link.size() > 0xFFFFFFF0u)
            throw std::length_error("the papers' texts exceed what the search screen holds");
        append(id);
        append(title);
        append(author);
        append(link);
        journalOf.push_back(journals.get(journal));
        dateOf.push_back(dates.get(date));
        isRead.push_back(st.getColumn(6).getInt64() == 1 ? 1 : 0);
    }
    start.push_back(quint32(text.size()));
    const size_t n = isRead.size();

    // Journal order by character code, decided once per distinct journal name.
    const QStringList &names = journals.texts();
    std::vector<quint32> byName(size_t(names.size()));
    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = quint32(i);
    std::sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) {
        return QString::compare(names[qsizetype(a)], names[qsizetype(b)], Qt::CaseSensitive) < 0;
    });
    std::vector<quint32> rank(byName.size());
    for (size_t i = 0; i < byName.size(); ++i)
        rank[byName[i]] = quint32(i);
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank[journalOf[size_t(a)]] < rank[journalOf[size_t(b)]]; });

    // Then the rows again in journal order, and the index of their searched fields.
    SearchData data;
    SearchRows &rows = data.rows;
    rows.m_text.reserve(text.size());
    rows.m_start.reserve(start.size());
    rows.m_journalOf.reserve(n);
    rows.m_dateOf.reserve(n);
    rows.m_isRead.reserve(n);
    rows.m_journals = names;
    rows.m_dates = dates.texts();
    data.index.reserve(text.size() + text.size() / 8, qsizetype(n));
    const auto piece = [&](size_t row, int f) {
        const quint32 from = start[4 * row + size_t(f)];
        return QByteArrayView(text.constData() + from, qsizetype(start[4 * row + size_t(f) + 1] - from));
    };
    for (int i : order) {
        const size_t row = size_t(i);
        for (int f = 0; f < 4; ++f) {
            rows.m_start.push_back(quint32(rows.m_text.size()));
            rows.m_text.append(piece(row, f));
        }
        rows.m_journalOf.push_back(journalOf[row]);
        rows.m_dateOf.push_back(dateOf[row]);
        rows.m_isRead.push_back(isRead[row]);
        data.index.append(QString::fromUtf8(piece(row, 1)), QString::fromUtf8(piece(row, 2)),
                          names[qsizetype(journalOf[row])]);
    }
    rows.m_start.push_back(quint32(rows.m_text.size()));
    data.index.squeeze();
    return data;
}

// ---- SearchRows ----

QString SearchRows::field(size_t row, int f) const
{
    const quint32 from = m_start[4 * row + size_t(f)];
    return QString::fromUtf8(m_text.constData() + from, qsizetype(m_start[4 * row + size_t(f) + 1] - from));
}

SearchRow SearchRows::operator[](size_t row) const
{
    return {id(row), journal(row), title(row), author(row), date(row), link(row), isRead(row)};
}

qsizetype SearchRows::bytes() const
{
    qsizetype out = m_text.capacity() + qsizetype(m_start.capacity() * sizeof(quint32))
        + qsizetype((m_journalOf.capacity() + m_dateOf.capacity()) * sizeof(quint32)) + qsizetype(m_isRead.capacity());
    for (const QString &s : m_journals)
        out += s.size() * 2;
    for (const QString &s : m_dates)
        out += s.size() * 2;
    return out;
}

std::vector<int> searchRows(const SearchData &data, const SearchQuery &query, bool unreadOnly)
{
    const std::vector<char> hits = data.index.match(query);
    std::vector<int> out;
    out.reserve(query.matchesEverything() ? data.rows.size() : data.rows.size() / 8);
    const int n = int(data.rows.size());
    for (int i = 0; i < n; ++i) {
        if (hits[size_t(i)] && !(unreadOnly && data.rows.isRead(size_t(i))))
            out.push_back(i);
    }
    return out;
}

QCoro::Task<SharedSearchRows> SearchRowsQuery::loadAll()
{
    auto job = CoreDataStack::instance()->run(
        [](SQLite::Database &db) -> SharedSearchRows { return std::make_shared<const SearchData>(loadSearchRows(db)); });
    co_return co_await job;
}

} // namespace qm
