/*
 * Cleans a paper's title and reads its date text into a QDate, then writes that date as the stored
 * fdate text. parsePaperDate skips leading white space and tries three readers in turn, taking the
 * first that succeeds. Each reader walks a position through the text with readNumber, readBlanks
 * and readMonth, and fails at the first part that does not match.
 */
#include "store/paper_input.h"

namespace qm::feed {

namespace {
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
    int value = 0, n = 0;
    // Stops after max digits even if more follow: "20245" with max 4 reads 2024 and leaves pos at
    // the "5".
    while (n < max && pos < s.size() && isAsciiDigit(s[pos])) {
        value = value * 10 + (s[pos].unicode() - '0');
        ++pos;
        ++n;
    }
    return n >= min ? value : -1;
}

bool readBlanks(const QString &s, qsizetype &pos)
{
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
        // Near the end of the text mid() returns fewer characters, so the compare fails rather
        // than reading past the end.
        if (s.mid(pos, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            pos += name.size();
            return m + 1;
        }
    }
    return 0;
}

std::optional<QDate> dayMonthYear(const QString &s, qsizetype pos)
{
    const int day = readNumber(s, pos, 1, 2);
    // "15 March 2024" fails here: "mar" matches, but the "c" after it is not a blank.
    if (day < 0 || !readBlanks(s, pos))
        return std::nullopt;
    const int month = readMonth(s, pos, kShortMonths);
    if (month == 0 || !readBlanks(s, pos))
        return std::nullopt;
    const int year = readNumber(s, pos, 4, 4);
    const QDate date(year, month, day);
    // The year < 0 test is needed because QDate accepts negative years; QDate rejects impossible
    // days such as 31 Feb.
    if (year < 0 || !date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDate> yearOnly(const QString &s, qsizetype pos)
{
    const int year = readNumber(s, pos, 4, 4);
    const QDate date(year, 1, 1);
    if (year < 0 || !date.isValid()) // year 0 is no year
        return std::nullopt;
    return date;
}

std::optional<QDate> monthYear(const QString &s, qsizetype pos)
{
    const int month = readMonth(s, pos, kLongMonths);
    if (month == 0 || !readBlanks(s, pos))
        return std::nullopt;
    const int year = readNumber(s, pos, 4, 4);
    const QDate date(year, month, 1);
    if (year < 0 || !date.isValid())
        return std::nullopt;
    return date;
}
} // namespace

QString cleanTitle(const QString &title)
{
    QString t = title.trimmed();
    // Only one star goes: "A **" becomes "A *".
    if (t.endsWith(QLatin1Char('*'))) {
        t.chop(1);
        t = t.trimmed();
    }
    return t;
}

std::optional<QDate> parsePaperDate(const QString &text)
{
    qsizetype start = 0;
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
    // Each part is zero-padded, so year 987 gives "0987-01-05T00:00:00.000" for 5 January.
    return QStringLiteral("%1-%2-%3T00:00:00.000")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace qm::feed
