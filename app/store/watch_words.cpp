#include "store/watch_words.h"
#include "screens/search/search_query.h"
#include "shell/services.h"
#include "store/core_data_stack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QCoroSignal>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>

namespace qm {

namespace watch {

namespace {

// How one character folds: to letters/digits (possibly several), to nothing (a
// combining mark), or to a word boundary.
struct FoldEntry {
    enum Kind : char { Boundary, Drop, Text } kind = Boundary;
    std::string text;
};

constexpr char32_t kTableSize = 0x3000;

std::string utf8Of(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

FoldEntry foldChar(char32_t cp)
{
    FoldEntry e;
    const QChar::Category cat = QChar::category(cp);
    if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing) {
        e.kind = FoldEntry::Drop;
        return e;
    }
    if (!QChar::isLetterOrNumber(cp))
        return e;
    switch (cp) {
    case 0x00DF: case 0x1E9E: e.text = "ss"; break;
    case 0x00C6: case 0x00E6: e.text = "ae"; break;
    case 0x0152: case 0x0153: e.text = "oe"; break;
    case 0x00D8: case 0x00F8: e.text = "o"; break;
    case 0x0141: case 0x0142: e.text = "l"; break;
    case 0x0110: case 0x0111: case 0x00D0: case 0x00F0: e.text = "d"; break;
    case 0x00DE: case 0x00FE: e.text = "th"; break;
    case 0x0131: e.text = "i"; break;
    default: {
        const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD).toLower();
        QString kept;
        for (QChar c : decomposed)
            if (c.isLetterOrNumber())
                kept.append(c);
        e.text = utf8Of(kept);
    }
    }
    e.kind = e.text.empty() ? FoldEntry::Drop : FoldEntry::Text;
    return e;
}

const std::vector<FoldEntry> &foldTable()
{
    static const std::vector<FoldEntry> table = [] {
        std::vector<FoldEntry> t(kTableSize);
        for (char32_t cp = 0; cp < kTableSize; ++cp)
            t[cp] = foldChar(cp);
        return t;
    }();
    return table;
}

// Decodes one UTF-8 character at s[i]; answers its code point and advances i. An
// invalid sequence answers U+FFFD and advances one byte.
char32_t decode(std::string_view s, size_t &i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        if (!cont(i + k)) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    return cp;
}

// The folded form of one code point, appended (with boundary handling) to out.
// onByte is told, for every byte appended, nothing; the position mapping of
// findTerms uses foldAt below instead.
inline void appendFolded(char32_t cp, std::string_view original, std::string &out)
{
    if (cp < 0x80) {
        const char c = char(cp);
        if (c >= 'a' && c <= 'z') {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if (c >= '0' && c <= '9') {
            out += c;
        } else if (out.back() != ' ') {
            out += ' ';
        }
        return;
    }
    if (cp < kTableSize) {
        const FoldEntry &e = foldTable()[cp];
        if (e.kind == FoldEntry::Text)
            out += e.text;
        else if (e.kind == FoldEntry::Boundary && out.back() != ' ')
            out += ' ';
        return;
    }
    if (QChar::isLetterOrNumber(cp)) {
        const QString lower = QString::fromUcs4(&cp, 1).toLower();
        out += lower == QString::fromUcs4(&cp, 1) ? std::string(original) : utf8Of(lower);
    } else if (out.back() != ' ') {
        out += ' ';
    }
}

std::mutex g_matcherMutex;
std::shared_ptr<const Matcher> g_matcher;
// Set when papers were stored before any list was known: the next rematch runs in full.
std::atomic<bool> g_storedUnmatched{false};
std::atomic<quint64> g_tableVersion{0};

} // namespace

void fold(std::string_view utf8, std::string &out)
{
    // ASCII letters and digits as they fold; 0 for a word boundary.
    static const std::array<char, 128> ascii = [] {
        std::array<char, 128> t{};
        for (char c = 'a'; c <= 'z'; ++c)
            t[size_t(c)] = c;
        for (char c = 'A'; c <= 'Z'; ++c)
            t[size_t(c)] = char(c - 'A' + 'a');
        for (char c = '0'; c <= '9'; ++c)
            t[size_t(c)] = c;
        return t;
    }();
    if (out.empty() || out.back() != ' ')
        out += ' ';
    out.reserve(out.size() + utf8.size() + 1);
    const char *p = utf8.data();
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        // A run of ASCII, folded in place (most text of most papers).
        size_t j = i;
        while (j < n && static_cast<unsigned char>(p[j]) < 0x80)
            ++j;
        if (j > i) {
            const size_t at = out.size();
            out.resize(at + (j - i));
            char *w = out.data() + at;
            char last = out[at - 1];
            for (size_t k = i; k < j; ++k) {
                const char f = ascii[static_cast<unsigned char>(p[k])];
                if (f)
                    *w++ = last = f;
                else if (last != ' ')
                    *w++ = last = ' ';
            }
            out.resize(size_t(w - out.data()));
            i = j;
            continue;
        }
        const size_t start = i;
        const char32_t cp = decode(utf8, i);
        appendFolded(cp, utf8.substr(start, i - start), out);
    }
    if (out.back() != ' ')
        out += ' ';
}

std::string fold(const QString &text)
{
    std::string out;
    fold(utf8Of(text), out);
    return out;
}

Matcher::Matcher(const QStringList &entries)
    : m_entries(entries)
{
    for (const QString &entry : entries) {
        const SearchQuery query(entry);
        for (const QStringList &alternative : query.alternatives()) {
            std::vector<std::string> terms;
            for (const QString &term : alternative) {
                std::string folded = fold(term);
                if (folded.size() > 1) // more than the one space of an empty text
                    terms.push_back(std::move(folded));
            }
            if (!terms.empty())
                m_alternatives.push_back(std::move(terms));
        }
    }
}

namespace {
// Whether folded text holds the term " w ... ": its words are looked for from the
// first letter on (a space would stop at every word), then the space before checked.
bool holds(std::string_view text, const std::string &term)
{
    const std::string_view words(term.data() + 1, term.size() - 1);
    for (size_t at = text.find(words, 1); at != std::string_view::npos; at = text.find(words, at + 1))
        if (text[at - 1] == ' ')
            return true;
    return false;
}
} // namespace

std::vector<std::string_view> Matcher::match(std::string_view title, std::string_view abstract) const
{
    std::vector<std::string_view> matched;
    for (const auto &alternative : m_alternatives) {
        bool all = true;
        for (const std::string &term : alternative) {
            if (!holds(title, term) && !holds(abstract, term)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        for (const std::string &term : alternative) {
            const std::string_view t = std::string_view(term).substr(1, term.size() - 2);
            if (std::find(matched.begin(), matched.end(), t) == matched.end())
                matched.push_back(t);
        }
    }
    return matched;
}

QStringList Matcher::terms() const
{
    QStringList out;
    for (const auto &alternative : m_alternatives)
        for (const std::string &term : alternative) {
            const QString t = QString::fromUtf8(term.data() + 1, qsizetype(term.size()) - 2);
            if (!out.contains(t))
                out << t;
        }
    return out;
}

void setCurrentMatcher(std::shared_ptr<const Matcher> matcher)
{
    std::lock_guard lock(g_matcherMutex);
    g_matcher = std::move(matcher);
}

std::shared_ptr<const Matcher> currentMatcher()
{
    std::lock_guard lock(g_matcherMutex);
    return g_matcher;
}

void ensureTables(SQLite::Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS paper_watch(id TEXT PRIMARY KEY, terms TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS paper_watch_list(entries TEXT NOT NULL)");
}

namespace {
std::string joinTerms(const std::vector<std::string_view> &terms)
{
    std::string out;
    for (std::string_view t : terms) {
        if (!out.empty())
            out += ", ";
        out += t;
    }
    return out;
}

std::string listText(const QStringList &entries)
{
    return QJsonDocument(QJsonArray::fromStringList(entries)).toJson(QJsonDocument::Compact).toStdString();
}
} // namespace

void paperStored(SQLite::Database &db, const QString &id, const QString &title, const QString &abstract)
{
    const std::shared_ptr<const Matcher> matcher = currentMatcher();
    if (!matcher) {
        g_storedUnmatched = true;
        return;
    }
    if (matcher->isEmpty())
        return;
    const std::string t = fold(title);
    const std::string a = fold(abstract);
    const auto matched = matcher->match(t, a);
    if (matched.empty())
        return;
    ensureTables(db);
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO paper_watch(id, terms) VALUES(?, ?)");
    insert.bind(1, id.toStdString());
    insert.bind(2, joinTerms(matched));
    insert.exec();
}

int rematch(SQLite::Database &db, const Matcher &matcher, bool force)
{
    ensureTables(db);
    const std::string list = listText(matcher.entries());
    if (g_storedUnmatched.exchange(false))
        force = true;
    if (!force) {
        SQLite::Statement stored(db, "SELECT entries FROM paper_watch_list");
        if (stored.executeStep() && stored.getColumn(0).getString() == list)
            return -1;
    }
    SQLite::Transaction tx(db);
    db.exec("DELETE FROM paper_watch");
    int matchedRows = 0;
    if (!matcher.isEmpty()) {
        SQLite::Statement papers(db, "SELECT id, title, abstract FROM papers");
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO paper_watch(id, terms) VALUES(?, ?)");
        std::string title;
        std::string abstract;
        while (papers.executeStep()) {
            // The raw UTF-8 of the row: no QString per paper.
            auto text = [&papers](int col) {
                const SQLite::Column c = papers.getColumn(col);
                const char *p = c.getText(nullptr);
                return p ? std::string_view(p, size_t(c.getBytes())) : std::string_view();
            };
            title.clear();
            abstract.clear();
            fold(text(1), title);
            fold(text(2), abstract);
            const auto matched = matcher.match(title, abstract);
            if (matched.empty() || papers.getColumn(0).isNull())
                continue;
            insert.reset();
            insert.bind(1, std::string(text(0)));
            insert.bind(2, joinTerms(matched));
            insert.exec();
            ++matchedRows;
        }
    }
    db.exec("DELETE FROM paper_watch_list");
    SQLite::Statement save(db, "INSERT INTO paper_watch_list(entries) VALUES(?)");
    save.bind(1, list);
    save.exec();
    tx.commit();
    ++g_tableVersion;
    return matchedRows;
}

quint64 tableVersion()
{
    return g_tableVersion;
}

void matchAgain(SQLite::Database &db, const std::string &fromTable)
{
    const std::shared_ptr<const Matcher> matcher = currentMatcher();
    if (!matcher || matcher->isEmpty())
        return;
    ensureTables(db);
    SQLite::Statement rows(db, "SELECT id, title, abstract FROM main.papers WHERE id IN (SELECT id FROM " + fromTable
                                   + ") AND id NOT IN (SELECT id FROM paper_watch)");
    while (rows.executeStep())
        paperStored(db, QString::fromUtf8(rows.getColumn(0).getText()), QString::fromUtf8(rows.getColumn(1).getText()),
                    QString::fromUtf8(rows.getColumn(2).getText()));
}

int watchedCount(SQLite::Database &db)
{
    ensureTables(db);
    // CROSS JOIN keeps the matches as the outer loop: they are usually few, while walking the
    // unread papers to probe the matches costs the whole table (1.3 s at 1,000,000).
    return db.execAndGet("SELECT COUNT(*) FROM paper_watch w CROSS JOIN papers p ON p.id = w.id WHERE p.isRead = 0")
        .getInt();
}

QList<Paper> watchedPapers(SQLite::Database &db)
{
    ensureTables(db);
    // From the matches to their papers (see watchedCount), then sorted.
    SQLite::Statement st(db, "SELECT p.* FROM paper_watch w CROSS JOIN papers p ON p.id = w.id WHERE p.isRead = 0 "
                             "ORDER BY p.fdate DESC, p.journal ASC, p.rowid ASC");
    QList<Paper> papers;
    while (st.executeStep())
        papers.append(Paper::fromStatement(st));
    return papers;
}

QList<QPair<int, int>> findTerms(const QString &text, const QStringList &terms)
{
    // Fold the text character by character, remembering for every folded byte the
    // range of the original character it came from.
    std::string folded = " ";
    std::vector<int> from{0}, to{0};
    const QList<uint> ucs = text.toUcs4();
    int pos = 0;
    for (uint cp : ucs) {
        const int len = cp > 0xFFFF ? 2 : 1;
        const size_t before = folded.size();
        const std::string original = utf8Of(text.mid(pos, len));
        appendFolded(char32_t(cp), original, folded);
        for (size_t k = before; k < folded.size(); ++k) {
            from.push_back(pos);
            to.push_back(pos + len);
        }
        pos += len;
    }
    if (folded.back() != ' ') {
        folded += ' ';
        from.push_back(pos);
        to.push_back(pos);
    }
    QList<QPair<int, int>> ranges;
    for (const QString &term : terms) {
        const std::string t = fold(term);
        if (t.size() <= 1)
            continue;
        for (size_t at = folded.find(t); at != std::string::npos; at = folded.find(t, at + 1))
            ranges.append({from[at + 1], to[at + t.size() - 2]});
    }
    std::sort(ranges.begin(), ranges.end());
    QList<QPair<int, int>> merged;
    for (const auto &r : ranges) {
        if (!merged.isEmpty() && r.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, r.second);
        else
            merged.append(r);
    }
    return merged;
}

QString markedText(const QString &text, const QStringList &terms)
{
    QString out;
    int pos = 0;
    for (const auto &r : findTerms(text, terms)) {
        out += text.mid(pos, r.first - pos).toHtmlEscaped();
        // Bold, and underlined so that the words stand out in a title that is bold already.
        out += QStringLiteral("<b><u>") + text.mid(r.first, r.second - r.first).toHtmlEscaped() + QStringLiteral("</u></b>");
        pos = r.second;
    }
    out += text.mid(pos).toHtmlEscaped();
    return out;
}

} // namespace watch

// ---- WatchWords ----

WatchWords *WatchWords::instance()
{
    static WatchWords *words = new WatchWords(); // one for the run
    return words;
}

WatchWords *WatchWords::create(QQmlEngine *, QJSEngine *)
{
    WatchWords *words = instance();
    QJSEngine::setObjectOwnership(words, QJSEngine::CppOwnership);
    if (!words->m_loaded && !words->m_loading)
        words->startLoad();
    return words;
}

QStringList WatchWords::terms() const
{
    const auto matcher = watch::currentMatcher();
    return matcher ? matcher->terms() : QStringList();
}

QCoro::Task<> WatchWords::startLoad()
{
    try {
        auto job = load();
        co_await job;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error loading watch words: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> WatchWords::load()
{
    if (m_loaded)
        co_return;
    if (m_loading) {
        auto done = qCoro(this, &WatchWords::loadedChanged);
        co_await done;
        co_return;
    }
    m_loading = true;
    QStringList stored;
    if (PreferenceStore *prefs = services().preferences) {
        auto ready = prefs->ready();
        co_await ready;
        try {
            stored = prefs->getStringList(QString::fromLatin1(kPreferenceKey)).value_or(QStringList());
        } catch (const PreferenceTypeError &) {
            qInfo().noquote() << QStringLiteral("Watch words: the stored value is not a list of texts");
        }
    }
    auto apply = applyWords(stored, false);
    co_await apply;
    m_loading = false;
    m_loaded = true;
    emit loadedChanged();
}

QCoro::Task<> WatchWords::setWords(QStringList words)
{
    auto job = applyWords(words, true);
    co_await job;
}

QCoro::Task<> WatchWords::applyWords(QStringList words, bool store)
{
    QStringList cleaned;
    for (const QString &w : words) {
        const QString t = w.simplified();
        if (!t.isEmpty() && !cleaned.contains(t))
            cleaned << t;
    }
    const bool changed = cleaned != m_words;
    m_words = cleaned;
    auto matcher = std::make_shared<const watch::Matcher>(cleaned);
    watch::setCurrentMatcher(matcher);
    if (changed)
        emit wordsChanged();
    ++m_busy;
    emit busyChanged();
    bool matched = false;
    try {
        // The matching starts at once, in the order of the changes, while the
        // preferences are written (which may wait for the end of a burst of changes).
        // Also on load: papers stored while the list was unknown are matched then.
        const quint64 read = nextCountRead();
        auto job = CoreDataStack::instance()->run([matcher](SQLite::Database &db) {
            watch::rematch(db, *matcher, false);
            return watch::watchedCount(db);
        });
        std::exception_ptr saveError;
        if (store && services().preferences) {
            try {
                auto save = services().preferences->setValue(QString::fromLatin1(kPreferenceKey), cleaned);
                co_await save;
            } catch (...) {
                saveError = std::current_exception(); // reported once the matching is done
            }
        }
        const int count = co_await job;
        setCount(count, read);
        matched = true;
        if (saveError)
            std::rethrow_exception(saveError);
    } catch (...) {
        --m_busy;
        emit busyChanged();
        if (matched)
            emit matchesChanged();
        throw;
    }
    --m_busy;
    emit busyChanged();
    emit matchesChanged();
}

QCoro::Task<int> WatchWords::reloadCount()
{
    if (!m_loaded) {
        auto loading = load();
        co_await loading;
    }
    const quint64 read = nextCountRead();
    auto job = CoreDataStack::instance()->run([](SQLite::Database &db) { return watch::watchedCount(db); });
    const int count = co_await job;
    setCount(count, read);
    co_return count;
}

void WatchWords::setCount(int count, quint64 read)
{
    if (read < m_countShown)
        return; // an older read answering late
    m_countShown = read;
    if (m_watchedCount == count)
        return;
    m_watchedCount = count;
    emit watchedCountChanged();
}

namespace {
QCoro::Task<> quietly(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        qInfo().noquote() << QString::fromLatin1(what) + QString::fromUtf8(e.what());
    }
}
QCoro::Task<> countQuietly(WatchWords *words)
{
    QPointer<WatchWords> self(words);
    try {
        auto job = words->reloadCount();
        co_await job;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error counting watched papers: ") + QString::fromUtf8(e.what());
    }
}
} // namespace

void WatchWords::addWord(const QString &word)
{
    QStringList words = m_words;
    words << word;
    quietly(setWords(words), "Error saving watch words: ");
}

void WatchWords::removeWord(int index)
{
    if (index < 0 || index >= m_words.size())
        return;
    QStringList words = m_words;
    words.removeAt(index);
    quietly(setWords(words), "Error saving watch words: ");
}

void WatchWords::refreshCount()
{
    countQuietly(this);
}

QString WatchWords::marked(const QString &text) const
{
    return watch::markedText(text, terms());
}

bool WatchWords::matches(const QString &title, const QString &abstract) const
{
    const auto matcher = watch::currentMatcher();
    return matcher && !matcher->match(watch::fold(title), watch::fold(abstract)).empty();
}

} // namespace qm
