/*
 * Makes arbitrary text printable on one console line. escaped() scans for the first control
 * character and, when there is none, returns the text unchanged. Otherwise it copies the clean
 * prefix and rewrites each later control character as a visible escape. line() prints the result
 * through qInfo with quoting turned off.
 */
#include "base/console.h"

#include <QDebug>

namespace qm::console {

namespace {
bool isControl(char16_t c)
{
    // Covers C0 (below 0x20), DEL (0x7f) and C1 (0x80 to 0x9f), the ranges that terminals act on.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}
} // namespace

QString escaped(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && !isControl(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text.toString();
    static const char hex[] = "0123456789abcdef";
    QString out;
    // The extra 8 leaves room for a few escapes before the string must grow.
    out.reserve(text.size() + 8);
    out.append(text.left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isControl(c)) {
            out.append(text[i]);
            continue;
        }
        switch (c) {
        case u'\n': out.append(QLatin1String("\\n")); break;
        case u'\r': out.append(QLatin1String("\\r")); break;
        case u'\t': out.append(QLatin1String("\\t")); break;
        default:
            out.append(c < 0x80 ? QLatin1String("\\x") : QLatin1String("\\u00"));
            out.append(QLatin1Char(hex[(c >> 4) & 0xf]));
            out.append(QLatin1Char(hex[c & 0xf]));
        }
    }
    return out;
}

void line(const QString &text)
{
    // The default category prints without a prefix.
    qInfo().noquote() << escaped(text);
}

} // namespace qm::console
