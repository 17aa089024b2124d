/*
 * Reads NBER working-paper records from the NBER site, falls back to EconPapers, reads the newest
 * paper number from the EconPapers listing, and also holds the paper list model and the
 * QML-scripted lookup. Each network lookup builds its request with pageRequest, awaits httpGet,
 * then decodes and parses the body on pageReaderPool through readOffThread. Every field passes
 * through makeRecord, so capField bounds it. Failures are caught inside the coroutines and become
 * fixed failure records or nullopt. PaperInfoModel gives each row a key from a counter that no
 * shown code resets, so replace can find a row after prepends or resets. runScriptedLookup lets a
 * QML function answer in place of the network, either by returning a value or by calling resolve
 * later.
 */
#include "nber/nber_client.h"
#include "base/console.h"
#include "base/config.h"
#include "net/html_document.h"
#include "net/http_client.h"

#include <QCoroSignal>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <stdexcept>

// Category of the warning written when a scripted lookup's function returns an error.
Q_LOGGING_CATEGORY(lcNber, "quillmere.nber")

namespace qm::nber {

namespace {

// Record keys. makeRecord always writes all five, so toVariantMap, fromVariant and the model's
// roles can rely on them being present.
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kDate = QStringLiteral("date");
const QString kAuthors = QStringLiteral("authors");
const QString kAbstract = QStringLiteral("abstract");

// Only the first element this selector matches supplies the NBER abstract; when nothing matches,
// the caller's fallback text is used.
const QString kAbstractSelector = QStringLiteral("div.page-header__intro-inner p");

// Thrown for a non-200 EconPapers answer so that it lands in the same catch as transport errors,
// and its message becomes the failure text.
class LookupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Limits shared by every lookup: bodies over kMaxPageBytes and chains over five redirects fail the
// request, which the callers' catch blocks absorb.
HttpRequest pageRequest(const QUrl &url, const QPointer<QObject> &owner)
{
    HttpRequest request;
    request.url = url;
    request.maxBodyBytes = kMaxPageBytes;
    request.maxRedirects = 5;
    request.owner = owner; // a closed screen abandons its requests
    return request;
}

// Decodes and reads a page on a worker thread: a large page must not stall the
// interface. Exceptions of `read` reach the awaiting caller. (A plain function, not a
// coroutine: GCC 12 destroys lambda arguments of coroutines twice.)
template<typename Read>
auto readOffThread(const HttpResponse &response, Read read) -> QFuture<std::invoke_result_t<Read, const QByteArray &>>
{
    // The lambda copies the body and content type, so the worker never reads `response` itself.
    // Converting the decoded text back to UTF-8 gives each parser one encoding whatever charset
    // the page declared.
    return QtConcurrent::run(pageReaderPool(), [body = response.body, contentType = response.contentType, read]() {
        const QByteArray utf8 = decodeBody(body, contentType, CharsetFallback::Utf8ThenLatin1).toUtf8();
        return read(utf8);
    });
}

// The exception text is taken as UTF-8, which gives the failure string handed to the console line.
QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Created on the first call; C++ makes this static initialisation thread-safe. With two threads,
// at most two pages are decoded at once and further reads queue.
QThreadPool *pageReaderPool()
{
    // Deliberately never destroyed: QCoreApplication waits for the global pool when
    // it goes, and a pool destroyed at exit waits for its threads too. A page being
    // read when the window closes is simply dropped with the process.
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(2);
        return created;
    }();
    return pool;
}

QString capField(const QString &text)
{
    if (text.size() <= kMaxFieldChars)
        return text;
    // Example: a 25000-unit text keeps 19999 units plus "…", giving 20000. If unit 19998 is a high
    // surrogate, keeping it would separate it from its low half, so 19998 units are kept and the
    // result is 19999.
    qsizetype keep = kMaxFieldChars - 1; // room for the ellipsis
    if (text.at(keep - 1).isHighSurrogate())
        --keep; // never split a character
    return text.left(keep) + QChar(0x2026);
}

PaperInfo makeRecord(const QString &id, const QString &title, const QString &date, const QString &authors,
                     const QString &abstract)
{
    // Every field is capped here, including the id, so records built from page, script or failure
    // texts obey the same limit.
    return PaperInfo{{kId, capField(id)},
                     {kTitle, capField(title)},
                     {kDate, capField(date)},
                     {kAuthors, capField(authors)},
                     {kAbstract, capField(abstract)}};
}

// Converts each QString value to a QVariant, keeping the keys, for QML's `get` and the scripted
// paths.
QVariantMap toVariantMap(const PaperInfo &record)
{
    QVariantMap map;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

PaperInfo fromVariant(const QVariant &value)
{
    // A value that is not a map gives an empty map, and every field becomes "". Going through
    // makeRecord caps fields that a script supplies too.
    const QVariantMap map = value.toMap();
    auto get = [&](const QString &key) { return map.value(key).toString(); };
    return makeRecord(get(kId), get(kTitle), get(kDate), get(kAuthors), get(kAbstract));
}

QString numberText(qint64 number)
{
    // Examples: 7 gives "0007", 123 gives "0123", 12345 gives "12345" (longer numbers are not
    // cut).
    return QString::number(number).rightJustified(4, QLatin1Char('0'));
}

const std::array<const char *, 9> kPrimaryUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36 Edg/117.0.2045.47",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/116.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/118.0",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/118.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.6 Safari/605.1.15",
};

const std::array<const char *, 9> kFallbackUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/129.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/127.0.0.0 Safari/537.36 Edg/117.0.2045.47",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/114.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/118.0",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/118.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.6 Safari/605.1.15",
};

QString pickUserAgent(const std::array<const char *, 9> &list, QRandomGenerator &random)
{
    // bounded(9) returns 0..8, so every index lands inside the nine-entry list.
    return QString::fromLatin1(list[random.bounded(quint32(list.size()))]);
}

QString _getRandomUserAgent()
{
    // Uses the fallback list and the process-wide generator; only the EconPapers request calls it.
    return pickUserAgent(kFallbackUserAgents, *QRandomGenerator::global());
}

QUrl nberPaperUrl(const QString &numberText)
{
    // The text is appended as is, so it must already be padded: "0042" gives the base followed by
    // "/papers/w0042".
    return QUrl(config::nberUrl() + QStringLiteral("/papers/w") + numberText);
}

QUrl econPapersPaperUrl(const QString &numberText)
{
    return QUrl(config::econPapersUrl() + QStringLiteral("/paper/nbrnberwo/") + numberText + QStringLiteral(".htm"));
}

QUrl econPapersListingUrl()
{
    return QUrl(config::econPapersUrl() + QStringLiteral("/paper/nbrnberwo/"));
}

std::optional<QUrl> recordPageUrl(const QString &id)
{
    // Anchored, so the whole id must be "w" and 1 to 9 digits. "w31234" passes; the failure
    // records' "Error" and the placeholder's empty id do not, so those pages cannot be opened.
    static const QRegularExpression validId(QStringLiteral("^w\\d{1,9}$"));
    if (!validId.match(id).hasMatch())
        return std::nullopt;
    // Parsed strictly, and refused when the configured base yields an invalid address, a scheme
    // other than http or https, or no host.
    const QUrl url(config::nberUrl() + QStringLiteral("/papers/") + id, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

PaperInfo econPapersFailureRecord()
{
    // isEconPapersFailure compares against exactly these five values, so changing a text here
    // changes what counts as that failure.
    return makeRecord(QStringLiteral("Error"), QStringLiteral("Error loading paper"), QString(), QString(),
                      QStringLiteral("There was an error fetching the paper data."));
}

PaperInfo sequentialFailureRecord()
{
    return makeRecord(QStringLiteral("Error"), QStringLiteral("Failed to load paper"), QString(), QString(),
                      QStringLiteral("Unable to fetch data at this time."));
}

PaperInfo placeholderRecord()
{
    // Only the authors field says "Loading"; the other four are empty strings.
    return makeRecord(QString(), QString(), QString(), QStringLiteral("Loading"), QString());
}

bool isEconPapersFailure(const PaperInfo &record)
{
    // Whole-map equality: a record that differs in any field, such as the sequential failure
    // record with its other title and abstract, does not count.
    return record == econPapersFailureRecord();
}

// ---------------------------------------------------------------------------
// Reading pages

namespace {

PaperInfo parseNberPage(const HtmlDocument &doc, const QString &id, const QString &noTitle, const QString &noDate,
                        const QString &noAbstract)
{
    // Title, date and authors come from the dcterms meta tags. "Unknown Author" is the one
    // fallback common to both callers; the other fallbacks are passed in.
    const auto abstractElement = doc.selectFirst(kAbstractSelector);
    return makeRecord(id, doc.metaContent(QStringLiteral("dcterms.title")).value_or(noTitle),
                      doc.metaContent(QStringLiteral("dcterms.date")).value_or(noDate),
                      doc.metaContent(QStringLiteral("dcterms.creator")).value_or(QStringLiteral("Unknown Author")),
                      abstractElement ? abstractElement->text() : noAbstract);
}

} // namespace

PaperInfo parseNberPageForRandom(const QByteArray &utf8Html, const QString &numberText)
{
    const HtmlDocument doc(utf8Html);
    // The random screen prefers the report number the page declares and uses "w" + numberText only
    // when that meta tag is absent.
    const QString id = doc.metaContent(QStringLiteral("citation_technical_report_number"))
                           .value_or(QStringLiteral("w") + numberText);
    return parseNberPage(doc, id, QStringLiteral("Error from NBER"), QStringLiteral("NBER"),
                         QStringLiteral("No abstract available."));
}

PaperInfo parseNberPageForSequential(const QByteArray &utf8Html, const QString &numberText)
{
    const HtmlDocument doc(utf8Html);
    // The sequential form always builds its id from the requested number, whatever the page
    // declares.
    return parseNberPage(doc, QStringLiteral("w") + numberText, QStringLiteral("No Title"), QStringLiteral("No Date"),
                         QStringLiteral("No abstract available"));
}

PaperInfo parseEconPapersPage(const QByteArray &utf8Html, const QString &numberText)
{
    const HtmlDocument doc(utf8Html);
    const auto title = doc.selectFirst(QStringLiteral("h1.colored"));
    // The label stays in the text: the first outermost paragraph containing "Abstract:" is taken
    // whole.
    QString abstract = QStringLiteral("No abstract available.");
    // Outermost matches only: the text of a nested match is already part of its
    // container's, and taking it again is quadratic on deeply nested pages.
    for (const HtmlElement &p : doc.selectOutermost(QStringLiteral("p"))) {
        const QString text = p.text();
        if (text.contains(QStringLiteral("Abstract:"))) {
            abstract = text;
            break;
        }
    }
    QStringList authors;
    // Running length of the joined list: each name plus two for the ", " separator. The name that
    // crosses the limit is still appended, so capField sees at least the full limit.
    qsizetype authorsSize = 0;
    for (const HtmlElement &i : doc.selectOutermost(QStringLiteral("p i"))) {
        authors.append(i.text());
        authorsSize += authors.constLast().size() + 2;
        if (authorsSize > kMaxFieldChars)
            break; // the record keeps no more than that anyway
    }
    return makeRecord(QStringLiteral("w") + numberText, title ? title->text() : QStringLiteral("Error from RePEc"),
                      doc.metaContent(QStringLiteral("EPDATE")).value_or(QStringLiteral("NBER")),
                      authors.join(QStringLiteral(", ")), abstract);
}

std::optional<qint64> parseLatestNumber(const QString &listingText)
{
    // Matches the first run of exactly five digits, at a word boundary, that is directly followed
    // by ':'. The lookahead keeps the colon out of the capture, so "31234: Title" gives 31234.
    // Only the first match is used.
    static const QRegularExpression latest(QStringLiteral("\\b\\d{5}(?=\\:)"));
    const QRegularExpressionMatch m = latest.match(listingText);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(0).toLongLong();
}

// ---------------------------------------------------------------------------
// Lookups

QCoro::Task<RandomLookupResult> fetchRandomPaperInfo(QString n, QPointer<QObject> owner)
{
    // Recorded before any await: a pointer that was null from the start means no owner, while one
    // that turns null later means the owner was destroyed during the lookup.
    const bool owned = !owner.isNull();
    try {
        HttpRequest request = pageRequest(nberPaperUrl(n), owner);
        request.headers = {
            {QByteArrayLiteral("User-Agent"), pickUserAgent(kPrimaryUserAgents, *QRandomGenerator::global()).toUtf8()},
            {QByteArrayLiteral("Accept-Language"), QByteArrayLiteral("en-US,en;q=0.9")},
            {QByteArrayLiteral("Referer"), config::referrerUrl().toUtf8()},
        };
        HttpResponse response = co_await httpGet(std::move(request));
        // A non-200 answer leaves the try block without throwing and reaches the EconPapers
        // fallback, just as a thrown failure does.
        if (response.status == 200) {
            auto reading = readOffThread(response, [n](const QByteArray &utf8) { return parseNberPageForRandom(utf8, n); });
            PaperInfo record = co_await reading;
            co_return RandomLookupResult{record, QString()};
        }
    } catch (const std::exception &) {
        // Any failure of the NBER page leads to the EconPapers page.
    }
    // Once the owner is gone, no second request is made; the failure record is returned with
    // "request abandoned", for the caller to drop.
    if (owned && !owner)
        co_return RandomLookupResult{econPapersFailureRecord(), QStringLiteral("request abandoned")};
    co_return co_await _fetchPaperInfoFromSecondarySource(n, owner);
}

QCoro::Task<RandomLookupResult> _fetchPaperInfoFromSecondarySource(QString n, QPointer<QObject> owner)
{
    QString failure;
    try {
        HttpRequest request = pageRequest(econPapersPaperUrl(n), owner);
        request.headers = {{QByteArrayLiteral("User-Agent"), _getRandomUserAgent().toUtf8()}};
        HttpResponse response = co_await httpGet(std::move(request));
        // Thrown rather than returned so that every EconPapers failure takes the single path below
        // and carries a message.
        if (response.status != 200)
            throw LookupFailure("Failed to load paper");
        auto reading = readOffThread(response, [n](const QByteArray &utf8) { return parseEconPapersPage(utf8, n); });
        PaperInfo record = co_await reading;
        co_return RandomLookupResult{record, QString()};
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    // The failure text is the caught exception's message, for the console line the caller writes.
    co_return RandomLookupResult{econPapersFailureRecord(), failure};
}

QCoro::Task<std::optional<PaperInfo>> fetchPaperInfo(qint64 number, QPointer<QObject> owner)
{
    // Out-of-range numbers such as 0 or 100000 give nullopt without any request.
    if (number < 1 || number > kHighestSequentialNumber)
        co_return std::nullopt;
    const QString n = numberText(number);
    try {
        HttpResponse response = co_await httpGet(pageRequest(nberPaperUrl(n), owner));
        // Two distinct outcomes: a non-200 answer gives nullopt, while a thrown failure gives the
        // sequential failure record below.
        if (response.status != 200)
            co_return std::nullopt;
        auto reading = readOffThread(response, [n](const QByteArray &utf8) { return parseNberPageForSequential(utf8, n); });
        PaperInfo record = co_await reading;
        co_return record;
    } catch (const std::exception &) {
        // No answer or an unreadable page: the failure record, nothing logged.
    }
    co_return sequentialFailureRecord();
}

QCoro::Task<std::optional<qint64>> fetchUpToDateNumber(QPointer<QObject> owner)
{
    // Used so the console line is skipped when an owner was given and has since been destroyed;
    // unowned lookups still log.
    const bool owned = !owner.isNull();
    try {
        HttpResponse response = co_await httpGet(pageRequest(econPapersListingUrl(), owner));
        if (response.status != 200)
            co_return std::nullopt;
        // Parsing runs on the worker too; a listing with no match yields nullopt through
        // parseLatestNumber.
        auto reading = readOffThread(response, [](const QByteArray &utf8) { return parseLatestNumber(QString::fromUtf8(utf8)); });
        const std::optional<qint64> latest = co_await reading;
        co_return latest;
    } catch (const std::exception &e) {
        if (!(owned && !owner))
            console::line(QStringLiteral("Error fetching up-to-date number: ") + describe(e));
    }
    co_return std::nullopt;
}

} // namespace qm::nber

// ---------------------------------------------------------------------------
// The paper list model

namespace qm {

int PaperInfoModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PaperInfoModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        // These literal keys match kId and the other key constants, which makeRecord guarantees
        // are present.
        return row.record.value(QStringLiteral("id"));
    case TitleRole:
        return row.record.value(QStringLiteral("title"));
    case DateRole:
        return row.record.value(QStringLiteral("date"));
    case AuthorsRole:
        return row.record.value(QStringLiteral("authors"));
    case AbstractRole:
        return row.record.value(QStringLiteral("abstract"));
    case NumberRole:
        return row.number;
    case KeyRole:
        return row.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> PaperInfoModel::roleNames() const
{
    // QML delegates read these names: the id role is exposed as "paperId" and the abstract role as
    // "abstractText".
    return {{IdRole, "paperId"},       {TitleRole, "title"},   {DateRole, "date"}, {AuthorsRole, "authors"},
            {AbstractRole, "abstractText"}, {NumberRole, "number"}, {KeyRole, "key"}};
}

quint64 PaperInfoModel::append(const nber::PaperInfo &record, qint64 number)
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append({record, number, m_nextKey});
    endInsertRows();
    emit countChanged();
    // Returns the key just stored, then advances the counter. Keys start at 1, so the first append
    // returns 1 and the next returns 2, and 0 is never a row's key.
    return m_nextKey++;
}

quint64 PaperInfoModel::prepend(const nber::PaperInfo &record, qint64 number)
{
    beginInsertRows({}, 0, 0);
    // Prepending shifts every row index by one, but keys stay with their rows, which is why
    // replace looks rows up by key.
    m_rows.prepend({record, number, m_nextKey});
    endInsertRows();
    emit countChanged();
    return m_nextKey++;
}

bool PaperInfoModel::replace(quint64 key, const nber::PaperInfo &record)
{
    // Linear search; the first row carrying the key is replaced.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].key != key)
            continue;
        m_rows[row].record = record;
        // Only this row's roles change; the count stays the same, so countChanged is not emitted.
        emit dataChanged(index(row), index(row));
        return true;
    }
    return false;
}

void PaperInfoModel::reset(const QList<QPair<nber::PaperInfo, qint64>> &rows)
{
    // Keys keep counting from m_nextKey, so a key from before the reset never matches a new row
    // and replace returns false for it.
    beginResetModel();
    m_rows.clear();
    for (const auto &[record, number] : rows)
        m_rows.append({record, number, m_nextKey++});
    endResetModel();
    emit countChanged();
}

QVariantMap PaperInfoModel::get(int row) const
{
    // An out-of-range row gives an empty map rather than failing.
    if (row < 0 || row >= m_rows.size())
        return {};
    QVariantMap map = nber::toVariantMap(m_rows.at(row).record);
    // The paper number is added beside the five record fields.
    map.insert(QStringLiteral("number"), m_rows.at(row).number);
    return map;
}

} // namespace qm

namespace qm {

void ScriptedLookupReply::resolve(const QVariant &result, const QString &failureText)
{
    // Only the first resolve counts, whether it comes from the script or from the returned value;
    // later calls are ignored.
    if (done)
        return;
    done = true;
    // A null result becomes an invalid QVariant, which ScriptedResult treats as no result.
    value = result.isNull() ? QVariant() : result;
    failure = failureText;
    emit resolved();
}

QCoro::Task<ScriptedResult> runScriptedLookup(QJSValue function, QObject *context, QVariantList arguments)
{
    // Without an engine for `context`, or without a callable function, the task returns an empty
    // result at once.
    QJSEngine *engine = qjsEngine(context);
    if (!engine || !function.isCallable())
        co_return ScriptedResult{};
    auto *reply = new ScriptedLookupReply();
    // Kept under C++ ownership, and set again after newQObject wraps it, so the JS collector does
    // not delete the reply while this task waits; deleteLater below frees it.
    QJSEngine::setObjectOwnership(reply, QJSEngine::CppOwnership);
    QJSValueList jsArguments;
    for (const QVariant &a : arguments)
        jsArguments.append(engine->toScriptValue(a));
    jsArguments.append(engine->newQObject(reply));
    QJSEngine::setObjectOwnership(reply, QJSEngine::CppOwnership);
    // The reply object is passed last, after the caller's arguments.
    const QJSValue returned = function.call(jsArguments);
    // Three outcomes follow. An error logs a warning and gives the reply's current state without
    // waiting. A defined return value resolves the reply unless the script already did. An
    // undefined return waits for the resolved signal.
    if (returned.isError())
        qCWarning(lcNber).noquote() << "Scripted lookup failed:" << returned.toString();
    else if (!returned.isUndefined() && !reply->done)
        reply->resolve(returned.isNull() ? QVariant() : returned.toVariant());
    // A function that returns undefined and never calls resolve leaves this task suspended.
    if (!reply->done && !returned.isError())
        co_await qCoro(reply, &ScriptedLookupReply::resolved);
    ScriptedResult result{reply->value, reply->failure};
    // Deletion is deferred to the event loop rather than done here.
    reply->deleteLater();
    co_return result;
}

} // namespace qm
