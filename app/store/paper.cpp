/*
 * Converts a paper between a QVariantMap, an SQLite result row and back. Every text column is
 * required and must already hold text, or std::invalid_argument names the column. isRead becomes
 * true only when the stored number equals Read. fdate is optional and stays absent when it is
 * missing or NULL.
 */
#include "store/paper.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>

namespace qm {

namespace {
QString requiredText(const QVariantMap &row, const char *column)
{
    const auto it = row.constFind(QLatin1String(column));
    // No conversion is attempted: an absent value, or a number under a text column, throws rather
    // than being turned into text.
    if (it == row.constEnd() || it->metaType().id() != QMetaType::QString)
        throw std::invalid_argument(std::string("paper row lacks the text column ") + column);
    return it->toString();
}

QString textColumn(SQLite::Statement &row, const char *column)
{
    const auto c = row.getColumn(column);
    // A NULL also fails isText, so a NULL in a required column throws.
    if (!c.isText())
        throw std::invalid_argument(std::string("paper row lacks the text column ") + column);
    return columnText(c);
}
} // namespace

QString columnText(const SQLite::Column &column)
{
    // The text first, then its length in bytes (SQLite's documented order): a NUL
    // inside the value must not end it.
    const char *text = column.getText();
    return QString::fromUtf8(text, column.getBytes());
}

Paper Paper::fromMap(const QVariantMap &row)
{
    Paper p;
    p.id = requiredText(row, "id");
    p.journal = requiredText(row, "journal");
    p.title = requiredText(row, "title");
    p.author = requiredText(row, "author");
    p.date = requiredText(row, "date");
    p.abstract = requiredText(row, "abstract");
    // A missing isRead gives an invalid QVariant, whose toLongLong is 0.
    p.isRead = row.value(QStringLiteral("isRead")).toLongLong() == Read;
    p.link = requiredText(row, "link");
    p.tier = requiredText(row, "tier");
    const QVariant fdate = row.value(QStringLiteral("fdate"));
    if (fdate.isValid() && !fdate.isNull())
        p.fdate = fdate.toString();
    return p;
}

Paper Paper::fromStatement(SQLite::Statement &row)
{
    Paper p;
    p.id = textColumn(row, "id");
    p.journal = textColumn(row, "journal");
    p.title = textColumn(row, "title");
    p.author = textColumn(row, "author");
    p.date = textColumn(row, "date");
    p.abstract = textColumn(row, "abstract");
    p.isRead = row.getColumn("isRead").getInt64() == Read;
    p.link = textColumn(row, "link");
    p.tier = textColumn(row, "tier");
    const auto fdate = row.getColumn("fdate");
    if (!fdate.isNull())
        p.fdate = columnText(fdate);
    return p;
}

QVariantMap Paper::toMap() const
{
    // An absent fdate becomes an invalid QVariant, which fromMap reads back as absent.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("journal"), journal},
        {QStringLiteral("title"), title},
        {QStringLiteral("author"), author},
        {QStringLiteral("date"), date},
        {QStringLiteral("abstract"), abstract},
        {QStringLiteral("isRead"), isRead},
        {QStringLiteral("link"), link},
        {QStringLiteral("tier"), tier},
        {QStringLiteral("fdate"), fdate ? QVariant(*fdate) : QVariant()},
    };
}

} // namespace qm
