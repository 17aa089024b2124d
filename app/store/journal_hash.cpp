/*
 * Turns a journal name into colours by taking its fixed hash modulo the size of each colour table:
 * nine gradient pairs for cards and seventeen dot colours for the timeline. Gradient colours have
 * their alpha replaced by 0.9, while dot colours keep the alpha written in the table.
 */
#include "store/journal_hash.h"

namespace qm {

namespace {
struct GradientArgb {
    quint32 from;
    quint32 to;
};

constexpr std::array<GradientArgb, kGradientCount> kGradients{{
    {0xFFFFA29B, 0xFFD4FFFB},
    {0xFFFFBA53, 0xFFF4B4FF},
    {0xFF59C95D, 0xFFFFC3D7},
    {0xFF8DCCFF, 0xFFFFC107},
    {0xFFF2A9FF, 0xFFCDDC39},
    {0xFFD0F9FF, 0xFFBBC6FF},
    {0xFFFEF5A0, 0xFFFF5252},
    {0xFFFFDCE8, 0xFFBCA4FF},
    {0xFFEAFFD2, 0xFFFFDDAF},
}};

constexpr std::array<quint32, kDotColorCount> kDotColors{{
    0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFF9800, 0xFF9C27B0, 0xFFFFEB3B,
    0xFFE91E63, 0xFF795548, 0xFF00BCD4, 0xFF009688, 0xFF3F51B5, 0xFFDFF237,
    0xFFFF5722, 0xFF673AB7, 0xFFFFC107, 0xFF03ACFA, 0xFF8BC34A,
}};

QColor withOpacity90(quint32 argb)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(0.9f);
    return c;
}
} // namespace

int journalGradientIndex(const QString &journal)
{
    // The hash is unsigned, so the remainder is always 0 to 8. A hash of 20 picks gradient 2, and
    // below it picks dot 20 % 17 = 3.
    return int(journalHash(journal) % kGradientCount);
}

int journalColorIndex(const QString &journal)
{
    return int(journalHash(journal) % kDotColorCount);
}

JournalGradient colorGradientForJournal(const QString &journal)
{
    const GradientArgb g = kGradients[size_t(journalGradientIndex(journal))];
    return {withOpacity90(g.from), withOpacity90(g.to)};
}

QColor colorForJournal(const QString &journal)
{
    return QColor::fromRgba(kDotColors[size_t(journalColorIndex(journal))]);
}

} // namespace qm
