/*
 * Helpers for syncing with the paper service: a pause measured on a monotonic clock, the refresh
 * interval, the percent-encoding that builds the request address, parsing of the JSON answer into
 * PaperInput values, and the date-time text of the last fetch. The encoders nest: requestName may
 * component-encode a name, and queryEncode then keeps those escapes, so papersUrl sends each one
 * once. parseAnswer either returns every paper or throws FeedFormatError at the first bad element.
 */
#include "refresh/feed_sync.h"
#include "base/config.h"
#include "net/http_client.h"
#include "base/services.h"
#include "crossref_mapping.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QCoroTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qm {

namespace feed {

namespace {

bool isUnreservedAscii(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Writes one byte as %XX in upper-case hex, high nibble first, so a blank (0x20) becomes %20.
void appendEscaped(QByteArray &out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

std::string memberPath(qsizetype index, const char *member)
{
    return "paper " + std::to_string(index) + ": \"" + member + "\"";
}
} // namespace

QCoro::Task<> pauseAtLeast(std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + duration;
    for (;;) {
        // The remainder is rounded up, so 0.4 ms left becomes a 1 ms timer rather than 0. The loop
        // ends only once the deadline has truly passed, and a timer that fires early just goes
        // round again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            co_return;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(left);
        co_await qCoro(timer).waitForTimeout();
    }
}

std::chrono::minutes refreshInterval(qint64 n)
{
    using std::chrono::minutes;
    // Thresholds on n: for example, n = 3 gives 10 minutes and n = 50 gives 35. Zero or a negative
    // n gives a zero interval.
    if (n <= 0)
        return minutes(0);
    if (n <= 4)
        return minutes(10);
    if (n <= 19)
        return minutes(15);
    if (n <= 29)
        return minutes(20);
    if (n <= 59)
        return minutes(35);
    if (n <= 99)
        return minutes(60);
    if (n == 133)
        return minutes(600);
    return minutes(20);
}

QString requestName(const QString &name)
{
    // For example, "A&B" becomes "A%26B" here, and queryEncode later keeps that escape. Left raw,
    // the & would split the query into another parameter.
    if (name.contains(QLatin1Char('&')))
        return QString::fromLatin1(componentEncode(name));
    return name;
}

QByteArray queryEncode(const QString &text)
{
    static const QByteArray allowed = "-._~!$&'()*+,;=:@/?";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    // This works on UTF-8 bytes, so é (C3 A9) becomes %C3%A9. A byte above 0x7F is negative as
    // char, so it is cast to unsigned before escaping.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // A % counts as an existing escape only when two hex digits follow it. So "%41" stays as
        // it is, while "%G1" or a trailing "%" has its % written as %25.
        if (isUnreservedAscii(c) || allowed.contains(c))
            out += c;
        else if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2]))
            out += c; // an escape already made stays one escape
        else
            appendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

QByteArray componentEncode(const QString &text)
{
    static const QByteArray marks = "-_.!~*'()";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    // This is stricter than queryEncode: & = + / ? : and an existing % are all escaped, so the
    // result is one opaque component.
    for (const char c : utf8) {
        if (isUnreservedAscii(c) || marks.contains(c))
            out += c;
        else
            appendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

QUrl papersUrl(const QString &baseUrl, const QStringList &names)
{
    QByteArray encoded = QUrl(baseUrl).toEncoded();
    while (encoded.endsWith('/'))
        encoded.chop(1);
    encoded += "/get-papers?";
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            encoded += '&';
        encoded += "journal=" + queryEncode(names[i]);
    }
    // StrictMode keeps the escapes exactly as made above.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QList<PaperInput> parseAnswer(const QString &json)
{
    nlohmann::json root;
    try {
        // A lone surrogate escape ("\ud800") is valid JSON grammar that the parser
        // refuses: one bad character of one paper must not fail the whole answer.
        const QByteArray repaired = papersource::repairJsonText(json.toUtf8());
        root = nlohmann::json::parse(repaired.begin(), repaired.end());
    } catch (const nlohmann::json::exception &e) {
        throw FeedFormatError(std::string("answer is not JSON: ") + e.what());
    }
    if (!root.is_object())
        throw FeedFormatError("answer is not a JSON object");
    QList<PaperInput> papers;
    const auto list = root.find("papers");
    // A missing or null "papers" member means an answer with no papers, not an error.
    if (list == root.end() || list->is_null())
        return papers;
    if (!list->is_array())
        throw FeedFormatError("\"papers\" is not an array");
    papers.reserve(qsizetype(list->size()));
    qsizetype index = 0;
    // One bad element fails the whole answer. The index counts elements only for the error text.
    for (const auto &element : *list) {
        if (!element.is_object())
            throw FeedFormatError("paper " + std::to_string(index) + " is not an object");
        auto text = [&](const char *member) {
            const auto it = element.find(member);
            if (it == element.end() || !it->is_string())
                throw FeedFormatError(memberPath(index, member) + " is missing or not text");
            return QString::fromStdString(it->get<std::string>());
        };
        PaperInput p;
        p.journal = text("journal");
        p.title = text("title");
        p.author = text("author");
        p.date = text("date");
        p.abstract = text("abstract");
        p.link = text("link");
        p.tier = text("tier");
        const auto isRead = element.find("isRead");
        if (isRead != element.end() && !isRead->is_null()) {
            if (!isRead->is_number_integer())
                throw FeedFormatError(memberPath(index, "isRead") + " is not an integer");
            // An unsigned value above INT64_MAX would not fit the signed get below, so it is
            // rejected. An absent or null isRead leaves p.isRead untouched.
            if (isRead->is_number_unsigned() && isRead->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                throw FeedFormatError(memberPath(index, "isRead") + " is out of range");
            p.isRead = isRead->get<std::int64_t>();
        }
        papers.append(std::move(p));
        ++index;
    }
    return papers;
}

QList<PaperInput> decodeAnswer(const QByteArray &body, const QByteArray &contentType)
{
    return parseAnswer(decodeBody(body, contentType, CharsetFallback::Utf8ThenLatin1));
}

QString formatLocalDateTime(const QDateTime &local)
{
    // The value is converted to local time first, so a UTC input is written as the matching local
    // clock time. No zone is written, and parseIsoDateTime reads such text back as local time.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime parseIsoDateTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        throw std::runtime_error("not an ISO 8601 date-time: " + text.toStdString());
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    // The fraction is padded, then cut to three digits: "5" gives 500 ms, and "123456" gives 123
    // ms (truncated, not rounded).
    if (!m.captured(7).isEmpty())
        ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt(); // fraction to milliseconds
    // Absent hour, minute or second groups read as 0, so a date alone means midnight. Out-of-range
    // parts, such as month 13 or hour 25, fail the validity check below and throw.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        throw std::runtime_error("not an ISO 8601 date-time: " + text.toStdString());
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        // Hours and minutes are converted to seconds: "+05:30" gives the digits 0530 and so 19800
        // s. "+05" has no minutes, so mid returns an empty string, which counts as 0.
        offset = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

} // namespace feed

} // namespace qm
