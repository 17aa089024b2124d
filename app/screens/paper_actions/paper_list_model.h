// A list of papers for the paper screens: one row per paper, one role per field,
// single-row removal so that a list of thousands is never rebuilt for one change.
#pragma once

#include "store/paper.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace qm {

class PaperListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        JournalRole,
        TitleRole,
        AuthorRole,
        DateRole,
        AbstractRole,
        IsReadRole,
        LinkRole,
        TierRole,
        FdateRole,
        PaperRole, // the whole paper as a map, for the actions
    };
    Q_ENUM(Role)

    explicit PaperListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_papers.size()); }
    const QList<Paper> &papers() const { return m_papers; }

    // Replaces every row.
    void setPapers(QList<Paper> papers);
    // Adds rows at the end.
    void append(const QList<Paper> &papers);
    // Removes one row; false when the row does not exist.
    Q_INVOKABLE bool removeAt(int row);
    // Removes every row with this id; answers how many went.
    Q_INVOKABLE int removeById(const QString &id);
    Q_INVOKABLE int indexOfId(const QString &id) const;
    // The paper of a row as a map (empty when the row does not exist).
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE void clear();

signals:
    void countChanged();

private:
    QList<Paper> m_papers;
};

} // namespace qm
