// A paper as a refresh hands it to the store, and how its fields are cleaned and its
// date read for storing.
#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace qm {

// One paper of the service's answer, as insertPaper takes it.
struct PaperInput {
    QString abstract;
    QString author;
    QString date;
    qint64 isRead = 0;
    QString journal;
    QString link;
    QString tier;
    QString title;
};

namespace feed {

// Title as stored: trimmed, one trailing "*" removed, trimmed again.
QString cleanTitle(const QString &title);
// The first of "dd MMM yyyy", "yyyy", "MMMM yyyy" (English month names) that
// matches the start of the text; what follows is ignored.
std::optional<QDate> parsePaperDate(const QString &text);
// The fdate form of a date at local midnight: 2024-03-15T00:00:00.000.
QString fdateText(QDate date);

} // namespace feed
} // namespace qm
