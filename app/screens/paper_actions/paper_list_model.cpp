/*
 * Holds the rows of a paper list as a Qt list model, keeping later-loaded abstracts and watched
 * ids beside the rows and overlaying them when a row is read. Rows change by a reset (setPapers),
 * an append, removals, or an in-place update: listEdits works out its edits on a worker thread,
 * and apply replays them as remove, insert and change notifications. Each change to the rows bumps
 * m_generation, so an update whose edits came from an older snapshot falls back to a reset.
 * showReading and appendPage take a reading or a page, and fetchMore asks for the next page
 * through moreWanted while hasMore is set.
 */
#include "screens/paper_actions/paper_list_model.h"
#include "screens/paper_actions/paged_list.h"

#include <QPointer>
#include <QSet>
#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace qm {

QString PaperText::shown(const QString &text)
{
    // Text longer than kShownLimit UTF-16 units keeps that many units, or one fewer when the last
    // kept unit would be the first half of a surrogate pair, and then gets an ellipsis; shorter
    // text is returned unchanged.
    if (text.size() <= kShownLimit)
        return text;
    qsizetype cut = kShownLimit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never split a character in two
    return text.left(cut) + QChar(0x2026);
}

PaperListModel::PaperListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int PaperListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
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
    // An abstract loaded through setAbstract takes precedence over the one the paper arrived with.
    case AbstractRole: return m_abstracts.value(p.id, p.abstract);
    case IsReadRole: return p.isRead;
    case LinkRole: return p.link;
    case TierRole: return p.tier;
    // A paper without fdate gives an invalid variant.
    case FdateRole: return p.fdate ? QVariant(*p.fdate) : QVariant();
    case PaperRole: return paperMap(p);
    case WatchedRole: return m_watched.contains(p.id);
    default: return {};
    }
}

QHash<int, QByteArray> PaperListModel::roleNames() const
{
    return {
        {IdRole, "id"},         {JournalRole, "journal"}, {TitleRole, "title"},
        {AuthorRole, "author"}, {DateRole, "date"},       {AbstractRole, "abstract"},
        {IsReadRole, "isRead"}, {LinkRole, "link"},       {TierRole, "tier"},
        {FdateRole, "fdate"},   {PaperRole, "paper"},         {WatchedRole, "watched"},
    };
}

bool PaperListModel::canFetchMore(const QModelIndex &parent) const
{
    // Follows the atEnd of the last page read. setHasMore emits nothing, so views learn of a
    // change only when they next ask.
    return !parent.isValid() && m_hasMore;
}

void PaperListModel::fetchMore(const QModelIndex &parent)
{
    // The model does not load anything itself; it only tells its owner that the view wants another
    // page.
    if (canFetchMore(parent))
        emit moreWanted();
}

void PaperListModel::setHasMore(bool more)
{
    m_hasMore = more;
}

QVariantMap PaperListModel::paperMap(const Paper &paper) const
{
    QVariantMap map = paper.toMap();
    // The PaperRole map also carries the loaded abstract, so it matches AbstractRole.
    const auto it = m_abstracts.constFind(paper.id);
    if (it != m_abstracts.constEnd())
        map.insert(QStringLiteral("abstract"), *it);
    return map;
}

void PaperListModel::setWatched(QSet<QString> ids)
{
    // An equal set is skipped, because any real change refreshes the watched role of every row.
    if (ids == m_watched)
        return;
    m_watched = std::move(ids);
    if (!m_papers.isEmpty())
        emit dataChanged(index(0), index(int(m_papers.size()) - 1), {WatchedRole});
}

void PaperListModel::addWatched(const QSet<QString> &ids)
{
    // Merges without emitting a signal. appendPage calls this before appending, so the new rows
    // already read their marks when they are inserted.
    m_watched.unite(ids);
}

void PaperListModel::setAbstract(const QString &id, const QString &abstract)
{
    // The abstract is kept even when no row has this id; setPapers clears every stored abstract.
    m_abstracts.insert(id, abstract);
    const int row = indexOfId(id);
    // Both roles are refreshed because the paper map includes the abstract.
    if (row >= 0)
        emit dataChanged(index(row), index(row), {AbstractRole, PaperRole});
}

namespace {
QCoro::Task<> readAbstractInto(QPointer<PaperListModel> model, QString id, const QLoggingCategory &category)
{
    try {
        auto job = PaperPages::getPaperAbstract(id);
        const QString abstract = co_await job;
        // The model may be destroyed while the read is pending; the QPointer turns that case into
        // a dropped result.
        if (model)
            model->setAbstract(id, abstract);
    } catch (const std::exception &e) {
        qCWarning(category).noquote() << QStringLiteral("Error loading the abstract: ") + QString::fromUtf8(e.what());
    }
}
} // namespace

void PaperListModel::loadAbstract(const QString &id, const QLoggingCategory &category)
{
    // The returned task is not awaited: the read runs on, and a failure is only logged.
    readAbstractInto(QPointer<PaperListModel>(this), id, category);
}

void PaperListModel::setPapers(QList<Paper> papers)
{
    // Measured before the swap, because the old size is gone afterwards.
    const bool countChanges = papers.size() != m_papers.size();
    // Makes any update still computing its edits on a worker thread fall back to a reset.
    ++m_generation;
    beginResetModel();
    // std::exchange installs the new rows and hands the old ones to releaseInBackground in one
    // step, between the reset signals.
    releaseInBackground(std::exchange(m_papers, std::move(papers)));
    m_abstracts.clear();
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void PaperListModel::append(const QList<Paper> &papers)
{
    // An empty page returns early because beginInsertRows needs last to be at least first. With 10
    // rows and 5 new ones, the call announces rows 10 to 14.
    if (papers.isEmpty())
        return;
    ++m_generation;
    beginInsertRows(QModelIndex(), int(m_papers.size()), int(m_papers.size() + papers.size() - 1));
    m_papers.append(papers);
    endInsertRows();
    emit countChanged();
}

bool PaperListModel::removeAt(int row)
{
    if (row < 0 || row >= m_papers.size())
        return false;
    ++m_generation;
    beginRemoveRows(QModelIndex(), row, row);
    m_papers.removeAt(row);
    endRemoveRows();
    emit countChanged();
    return true;
}

int PaperListModel::removeById(const QString &id)
{
    int removed = 0;
    // Walks from the bottom, so removing a row never shifts the rows still to be checked; every
    // row with this id is removed.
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
    return paperMap(m_papers.at(row));
}

void PaperListModel::apply(const QList<ListEdit> &edits, const QList<Paper> &to)
{
    // Example: going from a,b,c to b,c,d gives the edits Remove(0,1) then Insert(2,1). The removal
    // leaves b,c, and the insert copies to[2], which is d, in at row 2.
    const qsizetype before = m_papers.size();
    for (const ListEdit &edit : edits) {
        const int last = edit.row + edit.count - 1;
        switch (edit.kind) {
        case ListEdit::Remove:
            beginRemoveRows({}, edit.row, last);
            releaseInBackground(m_papers.mid(edit.row, edit.count));
            m_papers.remove(edit.row, edit.count);
            endRemoveRows();
            break;
        case ListEdit::Insert:
            beginInsertRows({}, edit.row, last);
            // Rows before edit.row are already final, so the new rows are to's rows at the same
            // indices; placeholders go in first and are then overwritten.
            m_papers.insert(edit.row, edit.count, Paper());
            std::copy_n(to.cbegin() + edit.row, edit.count, m_papers.begin() + edit.row);
            endInsertRows();
            break;
        case ListEdit::Change:
            std::copy_n(to.cbegin() + edit.row, edit.count, m_papers.begin() + edit.row);
            // No role list is given, so every role of the changed rows is refreshed.
            emit dataChanged(index(edit.row), index(last));
            break;
        }
    }
    // One bump for the whole batch tells any update still pending that these rows have changed.
    if (!edits.isEmpty())
        ++m_generation;
    if (before != m_papers.size())
        emit countChanged();
}

QCoro::Task<> PaperListModel::update(QList<Paper> papers)
{
    QPointer<PaperListModel> self(this);
    const quint64 generation = m_generation;
    // Both lists are captured by value, so the worker reads a snapshot while the UI thread goes on
    // changing m_papers.
    auto job = [from = m_papers, to = papers]() {
        // Rows are matched by id and compared whole with Paper's operator==.
        return listEdits(std::span<const Paper>(from.constData(), size_t(from.size())),
                         std::span<const Paper>(to.constData(), size_t(to.size())),
                         [](const Paper &p) -> const QString & { return p.id; }, std::equal_to<Paper>());
    };
    QFuture<QList<ListEdit>> future = QtConcurrent::run(std::move(job));
    const QList<ListEdit> edits = co_await future;
    if (!self)
        co_return;
    // Any reset, append, removal or apply since the snapshot has bumped m_generation.
    if (generation != m_generation) {
        setPapers(std::move(papers)); // changed meanwhile: the edits no longer fit
        co_return;
    }
    apply(edits, papers);
}

QCoro::Task<> PaperListModel::showReading(PaperPages::PaperPage page, bool inPlace)
{
    QPointer<PaperListModel> self(this);
    // In place, the rows are merged through update, which may finish after the model is gone;
    // otherwise a reset replaces them whole.
    if (inPlace) {
        auto edits = update(std::move(page.papers));
        co_await edits;
        if (!self)
            co_return;
    } else {
        setPapers(std::move(page.papers));
    }
    // Watched marks and hasMore are set after the rows, so the watched refresh covers the new
    // rows.
    setWatched(std::move(page.watched));
    setHasMore(!page.atEnd);
}

void PaperListModel::appendPage(PaperPages::PaperPage page)
{
    addWatched(page.watched);
    append(page.papers);
    setHasMore(!page.atEnd);
}

void PaperListModel::clear()
{
    // An empty reset, which also bumps the generation and drops the loaded abstracts.
    setPapers({});
}

} // namespace qm
