// The date parsers of the feed: a paper's date ("dd MMM yyyy", "yyyy", "MMMM yyyy",
// with anything after it ignored) and the ISO 8601 date-time of "lastFetchDate",
// whose stored form must read back as what was written.
#include "fuzz_support.h"
#include "refresh/feed_sync.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <stdexcept>

namespace {

std::optional<QDateTime> parseIso(const QString &text)
{
    try {
        return qm::feed::parseIsoDateTime(text);
    } catch (const std::runtime_error &) {
        return std::nullopt;
    }
}

void checkPaperDate(const QString &text)
{
    const auto date = qm::feed::parsePaperDate(text);
    if (!date)
        return;
    qmfuzz::check(date->isValid(), "a parsed paper date is valid");
    qmfuzz::check(date->year() >= 1 && date->year() <= 9999, "a paper date has a four-digit year");
    const QString fdate = qm::feed::fdateText(*date);
    qmfuzz::check(fdate.size() == 23, "fdate has its fixed form");
    // The stored fdate is itself a date-time the ISO parser reads back to the same day.
    const auto back = parseIso(fdate);
    qmfuzz::check(back.has_value(), "fdate reads back");
    qmfuzz::check(back->date() == *date && back->time() == QTime(0, 0), "fdate reads back as local midnight");
}

void checkIsoDateTime(const QString &text)
{
    const auto when = parseIso(text);
    if (!when)
        return;
    qmfuzz::check(when->isValid(), "a parsed date-time is valid");
    const int year = when->toLocalTime().date().year();
    if (year < 1 || year > 9999)
        return; // the stored form has four year digits
    // What setLastFetchDate writes reads back to the same wall-clock time...
    const QString stored = qm::feed::formatLocalDateTime(*when);
    const auto back = parseIso(stored);
    qmfuzz::check(back.has_value(), "the stored form reads back");
    qmfuzz::check(qm::feed::formatLocalDateTime(*back) == stored, "the stored form is stable");
    // ...and to the same instant, unless a daylight-saving overlap makes the
    // zone-less local time ambiguous.
    if (!QTimeZone::systemTimeZone().hasDaylightTime())
        qmfuzz::check(*back == *when, "the stored form reads back the same instant");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmfuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkPaperDate(text);
    checkIsoDateTime(text);
    return 0;
}
