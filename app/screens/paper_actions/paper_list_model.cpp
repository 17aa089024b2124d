#include "screens/paper_actions/paper_list_model.h"

namespace qm {

PaperListModel::PaperListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int PaperListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_papers.size());
}

QVariant PaperListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_papers.size())
        return {};
    const Paper &p = m_papers.at(index.row());
    switch (role) {
    case IdRole: return p.id;
    case JournalRole: return p.journal;
    case Qt::DisplayRole:
    case TitleRole: return p.title;
    case AuthorRole: return p.author;
    case DateRole: return p.date;
    case AbstractRole: return p.abstract;
    case IsReadRole: return p.isRead;
    case LinkRole: return p.link;
    case TierRole: return p.tier;
    case FdateRole: return p.fdate ? QVariant(*p.fdate) : QVariant();
    case PaperRole: return p.toMap();
    default: return {};
    }
}

QHash<int, QByteArray> PaperListModel::roleNames() const
{
    return {
        {IdRole, "id"},         {JournalRole, "journal"}, {TitleRole, "title"},
        {AuthorRole, "author"}, {DateRole, "date"},       {AbstractRole, "abstract"},
        {IsReadRole, "isRead"}, {LinkRole, "link"},       {TierRole, "tier"},
        {FdateRole, "fdate"},   {PaperRole, "paper"},
    };
}

void PaperListModel::setPapers(QList<Paper> papers)
{
    const bool countChanges = papers.size() != m_papers.size();
    beginResetModel();
    m_papers = std::move(papers);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void PaperListModel::append(const QList<Paper> &papers)
{
    if (papers.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(m_papers.size()), int(m_papers.size() + papers.size() - 1));
    m_papers.append(papers);
    endInsertRows();
    emit countChanged();
}

bool PaperListModel::removeAt(int row)
{
    if (row < 0 || row >= m_papers.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_papers.removeAt(row);
    endRemoveRows();
    emit countChanged();
    return true;
}

int PaperListModel::removeById(const QString &id)
{
    int removed = 0;
    for (int row = int(m_papers.size()) - 1; row >= 0; --row) {
        if (m_papers.at(row).id == id) {
            removeAt(row);
            ++removed;
        }
    }
    return removed;
}

int PaperListModel::indexOfId(const QString &id) const
{
    for (int row = 0; row < m_papers.size(); ++row)
        if (m_papers.at(row).id == id)
            return row;
    return -1;
}

QVariantMap PaperListModel::get(int row) const
{
    if (row < 0 || row >= m_papers.size())
        return {};
    return m_papers.at(row).toMap();
}

void PaperListModel::clear()
{
    setPapers({});
}

} // namespace qm
