/*
 * Helpers for fetching papers from a feed service. They build the request URL with percent-encoded
 * journal names, choose a refresh interval, parse the JSON answer into PaperInput records with
 * strict type checks, and read the dates papers carry. Three date shapes are tried in turn, each
 * by a small scanner that moves a position forward through the text. ISO date-times are read with
 * one regular expression and converted to local time. Malformed answers raise FeedFormatError
 * naming the paper's index and the member; no state is kept between calls.
 */
#include "store/feed_sync.h"
#include "shell/config.h"
#include "store/core_data_stack.h"
#include "net/http_client.h"
#include "shell/services.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QCoroTimer>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace qm {

namespace feed {

namespace {
// Lower-case and in calendar order: readMonth answers the index plus 1 as the month number.
const char *const kShortMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
const char *const kLongMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads between min and max digits at pos; -1 when fewer than min.
int readNumber(const QString &s, qsizetype &pos, int min, int max)
{
    // pos moves past every digit read, even when too few were read and -1 is answered. Reading
    // stops at max digits: with min and max both 4, "20201" gives 2020 and leaves pos on the final
    // 1.
    int value = 0, n = 0;
    while (n < max && pos < s.size() && isAsciiDigit(s[pos])) {
        value = value * 10 + (s[pos].unicode() - '0');
        ++pos;
        ++n;
    }
    return n >= min ? value : -1;
}

bool readBlanks(const QString &s, qsizetype &pos)
{
    // Only spaces count, not tabs. The answer is true when at least one space was skipped.
    const qsizetype start = pos;
    while (pos < s.size() && s[pos] == QLatin1Char(' '))
        ++pos;
    return pos > start;
}

// Matches one of the names (lower-case ASCII) case-insensitively at pos; the
// month number 1..12, or 0.
int readMonth(const QString &s, qsizetype &pos, const char *const names[12])
{
    for (int m = 0; m < 12; ++m) {
        const QLatin1StringView name(names[m]);
        // The first name in list order that matches wins. Near the end of the text, mid gives a
        // shorter string, which cannot equal the name.
        if (s.mid(pos, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            pos += name.size();
            return m + 1;
        }
    }
    return 0;
}

std::optional<QDate> dayMonthYear(const QString &s, qsizetype pos)
{
    // The shape is "D Mon YYYY": one or two day digits, spaces, a three-letter month, spaces, then
    // four year digits. "5 Mar 2021" gives 2021-03-05, and any text after the year is ignored.
    const int day = readNumber(s, pos, 1, 2);
    if (day < 0 || !readBlanks(s, pos))
        return std::nullopt;
    const int month = readMonth(s, pos, kShortMonths);
    if (month == 0 || !readBlanks(s, pos))
        return std::nullopt;
    const int year = readNumber(s, pos, 4, 4);
    const QDate date(year, month, day);
    // readNumber answers -1 for too few digits, and -1 would still make a valid QDate, so it is
    // checked separately. QDate itself rejects impossible days such as 31 Feb.
    if (year < 0 || !date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDate> yearOnly(const QString &s, qsizetype pos)
{
    // Four digits at pos: "2020 abc" gives 2020-01-01.
    const int year = readNumber(s, pos, 4, 4);
    const QDate date(year, 1, 1);
    if (year < 0 || !date.isValid()) // year 0 is no year
        return std::nullopt;
    return date;
}

std::optional<QDate> monthYear(const QString &s, qsizetype pos)
{
    // The full month name, spaces, then a four-digit year: "March 2021" gives 2021-03-01, while
    // "Mar 2021" is refused here.
    const int month = readMonth(s, pos, kLongMonths);
    if (month == 0 || !readBlanks(s, pos))
        return std::nullopt;
    const int year = readNumber(s, pos, 4, 4);
    const QDate date(year, month, 1);
    if (year < 0 || !date.isValid())
        return std::nullopt;
    return date;
}

bool isUnreservedAscii(char c)
{
    // Only ASCII letters and digits qualify. Bytes of multi-byte UTF-8 are negative as char, so
    // they fall outside every range and are escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void appendEscaped(QByteArray &out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    // A percent sign followed by the byte's two upper-case hex digits: 0xE9 becomes %E9.
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

std::string memberPath(qsizetype index, const char *member)
{
    // Example: index 3 and "title" give paper 3: "title".
    return "paper " + std::to_string(index) + ": \"" + member + "\"";
}
} // namespace

std::chrono::minutes refreshInterval(qint64 n)
{
    using std::chrono::minutes;
    // Minutes by n: 0 for n <= 0, 10 up to 4, 15 up to 19, 20 up to 29, 35 up to 59 and 60 up to
    // 99. Exactly 133 gives 600, and any other n of 100 or more gives 20. Example: n = 25 gives 20
    // minutes.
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
    // A name containing '&' is component-encoded as a whole, so "A&B" becomes "A%26B". queryEncode
    // keeps an existing %XX escape, so encoding that result again does not double it.
    if (name.contains(QLatin1Char('&')))
        return QString::fromLatin1(componentEncode(name));
    return name;
}

QByteArray queryEncode(const QString &text)
{
    // Letters, digits and these query characters pass through unchanged, '&' among them; every
    // other UTF-8 byte is escaped. Example: "Ann Phys" becomes "Ann%20Phys", and "é" (bytes C3 A9)
    // becomes "%C3%A9".
    static const QByteArray allowed = "-._~!$&'()*+,;=:@/?";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // A '%' followed by two hex digits is kept as it is, while a lone '%' becomes %25.
        // Example: "a%2Fb" stays as it is, and "50%" becomes "50%25".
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
    // Stricter than queryEncode: & = + / ? : ; , @ $ and % are all escaped as well, and only
    // letters, digits and -_.!~*'() are kept.
    static const QByteArray marks = "-_.!~*'()";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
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
    // Trailing slashes are dropped so that the path gains exactly one slash. Example: a base
    // ending in "/api//" with the names "A" and "B b" gives
    // ".../api/get-papers?journal=A&journal=B%20b". An empty list leaves nothing after the '?'.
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
        root = nlohmann::json::parse(json.toStdString());
    } catch (const nlohmann::json::exception &e) {
        throw FeedFormatError(std::string("answer is not JSON: ") + e.what());
    }
    if (!root.is_object())
        throw FeedFormatError("answer is not a JSON object");
    QList<PaperInput> papers;
    const auto list = root.find("papers");
    // A missing or null "papers" member is not an error; it answers an empty list.
    if (list == root.end() || list->is_null())
        return papers;
    if (!list->is_array())
        throw FeedFormatError("\"papers\" is not an array");
    papers.reserve(qsizetype(list->size()));
    qsizetype index = 0;
    // Each element must be an object with every text member present as a string. One bad element
    // throws, and the whole answer is refused.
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
        // isRead is optional: when it is absent or null, PaperInput keeps its default.
        if (isRead != element.end() && !isRead->is_null()) {
            if (!isRead->is_number_integer())
                throw FeedFormatError(memberPath(index, "isRead") + " is not an integer");
            // nlohmann stores large non-negative integers as unsigned, and values above INT64_MAX
            // would not fit in int64, so they are refused.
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
    // The body is decoded to text first and then parsed by parseAnswer.
    return parseAnswer(decodeBody(body, contentType, CharsetFallback::Utf8ThenLatin1));
}

QString cleanTitle(const QString &title)
{
    // Drops one trailing '*' and the blanks around it: "  Title * " gives "Title", while "Title**"
    // keeps one star.
    QString t = title.trimmed();
    if (t.endsWith(QLatin1Char('*'))) {
        t.chop(1);
        t = t.trimmed();
    }
    return t;
}

std::optional<QDate> parsePaperDate(const QString &text)
{
    qsizetype start = 0;
    // Leading whitespace of any kind is skipped. The shapes are then tried in this order from the
    // same start, and the first one that reads wins: "15 Jan 2020" is read as day-month-year and
    // "2021" as a year only.
    while (start < text.size() && text[start].isSpace())
        ++start;
    if (auto d = dayMonthYear(text, start))
        return d;
    if (auto d = yearOnly(text, start))
        return d;
    return monthYear(text, start);
}

QString fdateText(QDate date)
{
    // Midnight, written with zero-padded fields: 2021-03-05 gives "2021-03-05T00:00:00.000".
    return QStringLiteral("%1-%2-%3T00:00:00.000")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString formatLocalDateTime(const QDateTime &local)
{
    // Converted to local time first, whatever the input's time spec; milliseconds always get three
    // digits.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime parseIsoDateTime(const QString &text)
{
    // Accepts a date alone, or a date with hours and minutes, optional seconds and a fraction
    // after '.' or ','. A 'T' or a space separates the date from the time, and an optional Z or
    // ±HH, ±HHMM or ±HH:MM offset may follow.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        throw std::runtime_error("not an ISO 8601 date-time: " + text.toStdString());
    // For a date alone the time captures are empty and toInt answers 0 for them, so the time is
    // midnight.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    if (!m.captured(7).isEmpty())
        ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt(); // fraction to milliseconds
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // Checked after the match, so 2021-02-30 or 25:00 throw even though their shape matched.
    if (!date.isValid() || !time.isValid())
        throw std::runtime_error("not an ISO 8601 date-time: " + text.toStdString());
    const QString zone = m.captured(8);
    // With no zone, the time is taken as local time.
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        // Example: "+05:30" gives the digits "0530" and (5*60+30)*60 = 19800 seconds, while "-08"
        // gives -28800.
        offset = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

} // namespace feed

} // namespace qm
