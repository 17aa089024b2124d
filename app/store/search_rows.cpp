#include "store/search_rows.h"
#include "store/store_job.h"
#include "store/text_index.h"

#include <QElapsedTimer>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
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

// ---- Searching through the index ----

namespace search {

namespace {

// The light columns of a paper, and whether its abstract and tier are texts.
constexpr const char *kLightColumns =
    "SELECT rowid, id, journal, title, author, date, link, isRead, tier, fdate, "
    "typeof(abstract) = 'text', typeof(tier) = 'text' FROM papers ";

struct Journal {
    QByteArray utf8;
    QString text;
    QString lower;
};

// Every journal of the store once, in character-code order (UTF-16 code units), found
// by one index seek per journal. Throws when a paper's journal is not a text.
std::vector<Journal> sortedJournals(SQLite::Database &db)
{
    std::vector<Journal> out;
    for (const char *edge : {"SELECT typeof(journal) FROM papers ORDER BY journal ASC LIMIT 1",
                             "SELECT typeof(journal) FROM papers ORDER BY journal DESC LIMIT 1"}) {
        SQLite::Statement st(db, edge);
        if (st.executeStep() && st.getColumn(0).getString() != "text")
            throw std::invalid_argument("paper row lacks the text column journal");
    }
    SQLite::Statement first(db, "SELECT journal FROM papers ORDER BY journal LIMIT 1");
    SQLite::Statement next(db, "SELECT journal FROM papers WHERE journal > ? ORDER BY journal LIMIT 1");
    bool found = first.executeStep();
    std::string current = found ? first.getColumn(0).getString() : std::string();
    while (found) {
        Journal j;
        j.utf8 = QByteArray(current.data(), qsizetype(current.size()));
        j.text = QString::fromUtf8(j.utf8);
        j.lower = searchLower(j.text);
        out.push_back(std::move(j));
        next.reset();
        next.bind(1, current);
        found = next.executeStep();
        if (found)
            current = next.getColumn(0).getString();
    }
    std::sort(out.begin(), out.end(), [](const Journal &a, const Journal &b) {
        return QString::compare(a.text, b.text, Qt::CaseSensitive) < 0;
    });
    return out;
}

std::string_view columnText(SQLite::Statement &st, int column, const char *name)
{
    const SQLite::Column c = st.getColumn(column);
    if (!c.isText())
        throw std::invalid_argument(std::string("paper row lacks the text column ") + name);
    return {static_cast<const char *>(c.getBlob()), size_t(c.getBytes())};
}

QString qtext(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Checks the current row of a kLightColumns statement; answers the paper when it is a
// result. The journal's lower case comes with it.
std::optional<Paper> resultOf(SQLite::Statement &st, const SearchQuery &query, bool unreadOnly,
                              const QString &journalLower)
{
    const std::string_view id = columnText(st, 1, "id");
    const std::string_view journal = columnText(st, 2, "journal");
    const std::string_view title = columnText(st, 3, "title");
    const std::string_view author = columnText(st, 4, "author");
    const std::string_view date = columnText(st, 5, "date");
    const std::string_view link = columnText(st, 6, "link");
    if (st.getColumn(10).getInt() == 0)
        throw std::invalid_argument("paper row lacks the text column abstract");
    if (st.getColumn(11).getInt() == 0)
        throw std::invalid_argument("paper row lacks the text column tier");
    const bool isRead = st.getColumn(7).getInt64() == 1;
    if (unreadOnly && isRead)
        return std::nullopt;
    Paper paper;
    paper.title = qtext(title);
    paper.author = qtext(author);
    if (!query.matchesEverything()
        && !query.matchesLowered(searchLower(paper.title), searchLower(paper.author), journalLower))
        return std::nullopt;
    paper.id = qtext(id);
    paper.journal = qtext(journal);
    paper.date = qtext(date);
    paper.link = qtext(link);
    paper.isRead = isRead;
    paper.tier = qtext(columnText(st, 8, "tier"));
    const SQLite::Column fdate = st.getColumn(9);
    if (fdate.isText())
        paper.fdate = QString::fromUtf8(fdate.getText());
    return paper;
}

PaperPages::CardKey keyOf(const QByteArray &journal, qint64 rowId)
{
    PaperPages::CardKey key;
    key.first = {PaperPages::CardKeyValue::Text, journal};
    key.rowId = rowId;
    return key;
}

std::atomic<qint64> g_candidateCap{5000};

struct Candidates {
    std::vector<qint64> rows; // in row id order
    // The rows above this one were not asked for: the index named more than the cap.
    qint64 coveredTo = std::numeric_limits<qint64>::max();
};

// The rows the trigram index names for the query, in row id order; nullopt when the
// query cannot be narrowed. At most the cap are read (the first ones): when a query's
// matches are dense, the walk finds a page among the first rows long before every
// candidate could be read (500,000 for a common word of 1,000,000 papers).
std::optional<Candidates> candidates(SQLite::Database &db, const SearchQuery &query)
{
    const QList<QStringList> alternatives = query.indexTrigrams();
    if (alternatives.isEmpty())
        return std::nullopt;
    // Every trigram a quoted string of its own (quotes doubled): taken as one token,
    // never as query syntax.
    QString match;
    for (const QStringList &trigrams : alternatives) {
        if (!match.isEmpty())
            match += QStringLiteral(" OR ");
        QStringList quoted;
        for (QString t : trigrams)
            quoted << QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        match += QLatin1Char('(') + quoted.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    // The index answers in row id order, so the limit stops it early.
    const qint64 cap = g_candidateCap;
    SQLite::Statement st(db, "SELECT rowid FROM paper_text WHERE paper_text MATCH ? ORDER BY rowid LIMIT ?");
    st.bind(1, match.toStdString());
    st.bind(2, static_cast<int64_t>(cap + 1));
    Candidates found;
    while (st.executeStep())
        found.rows.push_back(st.getColumn(0).getInt64());
    if (qint64(found.rows.size()) > cap) {
        found.rows.pop_back();
        found.coveredTo = found.rows.empty() ? std::numeric_limits<qint64>::min() : found.rows.back();
    }
    return found;
}

} // namespace

void setCandidateCap(qint64 cap)
{
    g_candidateCap = std::max<qint64>(cap, 0);
}

Step searchStep(SQLite::Database &db, const SearchQuery &query, bool unreadOnly, const Cursor &after, int limit,
                int budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    Step step;
    step.next = after;
    limit = std::max(limit, 0);
    const std::vector<Journal> journals = sortedJournals(db);
    const std::int64_t filledTo = textindex::filledTo(db);
    const std::optional<Candidates> cand = candidates(db, query);
    // Rows above this are not covered by the candidates (not indexed yet, or past the cap).
    const qint64 knownTo = cand ? std::min<qint64>(filledTo, cand->coveredTo) : filledTo;
    const std::optional<QString> afterJournal =
        after.key ? std::optional<QString>(QString::fromUtf8(after.key->first.bytes)) : std::nullopt;
    const qint64 afterRow = after.key ? after.key->rowId : 0;
    // Whether (journal, rowid) comes after the cursor.
    const auto isAfter = [&](const QString &journal, qint64 rowId) {
        if (!afterJournal)
            return true;
        const int c = QString::compare(journal, *afterJournal, Qt::CaseSensitive);
        return c > 0 || (c == 0 && rowId > afterRow);
    };

    // Few candidates: read just them and put them in order.
    const qint64 total = db.execAndGet("SELECT coalesce(max(rowid), 0) FROM papers").getInt64();
    const double few = std::sqrt(double(std::max(limit, 1)) * double(std::max<qint64>(total, 1)) / 3.0);
    if (cand && knownTo >= textindex::kAllRows && double(cand->rows.size()) <= few) {
        SQLite::Statement row(db, std::string(kLightColumns) + "WHERE rowid = ?");
        struct Hit {
            QString journal;
            qint64 rowId;
            Paper paper;
        };
        std::vector<Hit> hits;
        QHash<QString, QString> lowered;
        for (qint64 rowId : cand->rows) {
            row.reset();
            row.bind(1, static_cast<int64_t>(rowId));
            if (!row.executeStep())
                continue; // an index entry of a row that is gone
            const QString journal = qtext(columnText(row, 2, "journal"));
            if (!isAfter(journal, rowId))
                continue;
            auto lower = lowered.find(journal);
            if (lower == lowered.end())
                lower = lowered.insert(journal, searchLower(journal));
            if (std::optional<Paper> paper = resultOf(row, query, unreadOnly, *lower))
                hits.push_back({journal, rowId, std::move(*paper)});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            const int c = QString::compare(a.journal, b.journal, Qt::CaseSensitive);
            return c != 0 ? c < 0 : a.rowId < b.rowId;
        });
        const size_t taken = std::min(hits.size(), size_t(limit));
        for (size_t i = 0; i < taken; ++i)
            step.papers.append(std::move(hits[i].paper));
        step.atEnd = taken == hits.size();
        if (taken > 0)
            step.next.key = keyOf(hits[taken - 1].journal.toUtf8(), hits[taken - 1].rowId);
        return step;
    }

    // Otherwise walk the journals in order, each in the order of storing.
    SQLite::Statement walkRows(db, std::string(kLightColumns) + "WHERE journal = ? AND rowid > ? ORDER BY rowid");
    SQLite::Statement walkIds(db, "SELECT rowid FROM papers WHERE journal = ? AND rowid > ? ORDER BY rowid");
    SQLite::Statement row(db, std::string(kLightColumns) + "WHERE rowid = ?");
    const auto isCandidate = [&](qint64 rowId) {
        return rowId > knownTo || std::binary_search(cand->rows.begin(), cand->rows.end(), rowId);
    };
    qint64 looked = 0;
    for (const Journal &journal : journals) {
        if (afterJournal && QString::compare(journal.text, *afterJournal, Qt::CaseSensitive) < 0)
            continue;
        const qint64 from = afterJournal && journal.text == *afterJournal ? afterRow
                                                                           : std::numeric_limits<qint64>::min();
        SQLite::Statement &walk = cand ? walkIds : walkRows;
        walk.reset();
        walk.bind(1, journal.utf8.toStdString());
        walk.bind(2, static_cast<int64_t>(from));
        while (walk.executeStep()) {
            const qint64 rowId = walk.getColumn(0).getInt64();
            step.next.key = keyOf(journal.utf8, rowId);
            std::optional<Paper> paper;
            if (!cand) {
                paper = resultOf(walk, query, unreadOnly, journal.lower);
            } else if (isCandidate(rowId)) {
                row.reset();
                row.bind(1, static_cast<int64_t>(rowId));
                if (row.executeStep())
                    paper = resultOf(row, query, unreadOnly, journal.lower);
            }
            if (paper) {
                step.papers.append(std::move(*paper));
                if (step.papers.size() >= limit)
                    return step; // more may follow: the next step finds out
            }
            if ((++looked & 0xFF) == 0 && timer.elapsed() >= budgetMs)
                return step;
        }
    }
    step.atEnd = true;
    return step;
}

} // namespace search

QCoro::Task<PaperPages::PaperPage> SearchRowsQuery::page(QString searchText, bool unreadOnly, search::Cursor after,
                                                         int limit)
{
    // Each step holds the database thread for about this long at most; other work
    // runs between the steps of a slow search.
    constexpr int kStepMs = 100;
    auto query = std::make_shared<const SearchQuery>(searchText);
    PaperPages::PaperPage page;
    page.next = after;
    for (;;) {
        const int wanted = limit - int(page.papers.size());
        const search::Cursor from = page.next;
        auto job = CoreDataStack::instance()->run([query, unreadOnly, from, wanted](SQLite::Database &db) {
            return search::searchStep(db, *query, unreadOnly, from, wanted, kStepMs);
        });
        search::Step step = co_await job;
        page.papers.append(std::move(step.papers));
        page.next = step.next;
        if (step.atEnd) {
            page.atEnd = true;
            break;
        }
        if (page.papers.size() >= limit)
            break;
    }
    co_return page;
}

QCoro::Task<SharedSearchRows> SearchRowsQuery::loadAll()
{
    auto job = CoreDataStack::instance()->run(
        [](SQLite::Database &db) -> SharedSearchRows { return std::make_shared<const SearchData>(loadSearchRows(db)); });
    co_return co_await job;
}

} // namespace qm
