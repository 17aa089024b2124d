// The paper service's answer: decoding by Content-Type (first byte picks one) and
// parsing into papers; then what the store does with each paper's fields.
#include "fuzz_support.h"
#include "base/console.h"
#include "refresh/feed_sync.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmfuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no selector byte, so reading data[0] below needs at least one byte.
    if (size < 1)
        return 0;
    static const char *const types[] = {"application/json", "application/json; charset=utf-8",
                                        "application/json; charset=iso-8859-1", "application/json; charset=x-unknown",
                                        "application/json; charset=utf-16le", ""};
    // The first byte modulo the six types picks the Content-Type, e.g. byte 7 gives 7 % 6 = 1, the
    // utf-8 charset; the empty last entry stands for an answer without one.
    const QByteArray contentType(types[data[0] % (sizeof types / sizeof *types)]);
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<qm::PaperInput> papers;
    try {
        papers = qm::feed::decodeAnswer(body, contentType);
    } catch (const qm::FeedFormatError &) {
        return 0; // a malformed answer is a failed attempt
    }
    for (const qm::PaperInput &p : papers) {
        const QString title = qm::feed::cleanTitle(p.title);
        qmfuzz::check(title == title.trimmed(), "a clean title has no blanks at its ends");
        // A date that does not parse is skipped; only a parsed date is held to validity and to the
        // fixed fdate length.
        if (const auto date = qm::feed::parsePaperDate(p.date)) {
            qmfuzz::check(date->isValid(), "a parsed date is valid");
            qmfuzz::check(qm::feed::fdateText(*date).size() == 23, "fdate has its fixed form");
        }
        const QString line = qm::console::escaped(title);
        // Every character of the escaped line must be printable: none below 0x20 and none from
        // 0x7f to 0x9f, the C1 controls included.
        for (const QChar c : line)
            qmfuzz::check(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f),
                          "a console line holds no control character");
    }
    return 0;
}
