// One stored paper, as the screens see it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace SQLite {
class Column;
class Statement;
}

namespace qm {

// Read states of the isRead column.
enum ReadState : int { Unread = 0, Read = 1, Favourite = 2 };

struct Paper {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString journal MEMBER journal)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString author MEMBER author)
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QString abstract MEMBER abstract)
    Q_PROPERTY(bool isRead MEMBER isRead)
    Q_PROPERTY(QString link MEMBER link)
    Q_PROPERTY(QString tier MEMBER tier)
    Q_PROPERTY(QString fdate READ fdateText)

public:
    QString id;
    QString journal;
    QString title;
    QString author;
    QString date;
    QString abstract;
    bool isRead = false; // true only for state 1; a favourite (2) reads as false
    QString link;
    QString tier;
    std::optional<QString> fdate;

    QString fdateText() const { return fdate.value_or(QString()); }

    // Builds a paper from a row given as column name -> value. Every text column but
    // fdate must be present and text; throws std::invalid_argument otherwise.
    static Paper fromMap(const QVariantMap &row);
    // Builds a paper from the current row of a "SELECT *" statement on papers.
    static Paper fromStatement(SQLite::Statement &row);
    QVariantMap toMap() const;

    bool operator==(const Paper &) const = default;
};

// The whole text of a column of the current row, NUL characters included.
QString columnText(const SQLite::Column &column);

} // namespace qm

Q_DECLARE_METATYPE(qm::Paper)
