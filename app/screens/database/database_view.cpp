/*
 * Backs the database screen with three parts. A list model holds each feed with its switch and a
 * folded search text, and a proxy filters it by a folded substring. A view state loads the journal
 * selection and the store's counts, saves switch edits, and deletes papers after a confirmation.
 * _loadData reads the selection and then three counts in turn, and an edit counter lets switches
 * turned during that read win over the loaded selection. Deletions go through the undo journal and
 * are reported with an Undo action, and every third maintenance tap removes papers of old feeds
 * and moves the last fetch time back before reloading.
 */
#include "screens/database/database_view.h"
#include "base/console.h"
#include "store/journal_catalogue.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "refresh/paper_refresh.h"
#include "store/journal_selection.h"
#include "shell/notifier.h"
#include "text/word_match.h"
#include "screens/paper_actions/paper_actions.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDatabaseView, "quillmere.databaseview")

namespace qm {

namespace {
void logLine(const QString &text)
{
    console::line(text);
}
} // namespace

// ---------------------------------------------------------------- DatabaseJournalModel

int DatabaseJournalModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DatabaseJournalModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case FeedNameRole: return row.feedName;
    case Qt::DisplayRole:
    // The display role shows the full name.
    case FullNameRole: return row.fullName;
    case SelectedRole: return row.selected;
    default: return {};
    }
}

QHash<int, QByteArray> DatabaseJournalModel::roleNames() const
{
    return {{FeedNameRole, "feedName"}, {FullNameRole, "fullName"}, {SelectedRole, "selected"}};
}

void DatabaseJournalModel::reset(const QList<QPair<QString, bool>> &selection)
{
    QList<Row> rows;
    rows.reserve(selection.size());
    for (const auto &[name, selected] : selection) {
        const QString fullName = journalFullName(name);
        // The two names apart ("|" never occurs in a folded filter), so that no match
        // runs from one into the other.
        rows.append({name, fullName, selected, watch::fold(name) + '|' + watch::fold(fullName)});
    }
    // QString compares UTF-16 code units: capitals before small letters.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.feedName < b.feedName; });
    // The same feeds as shown: only the switches that differ change, so the list
    // keeps its place.
    const bool sameFeeds = std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend(),
                                      [](const Row &a, const Row &b) { return a.feedName == b.feedName; });
    // With the same feeds in the same order, rows are updated in place, and only rows whose switch
    // or full name differ emit dataChanged. m_rowOf stays valid because positions do not change.
    if (sameFeeds) {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].selected != rows[i].selected || m_rows[i].fullName != rows[i].fullName) {
                m_rows[i] = rows[i];
                emit dataChanged(index(i), index(i), {FullNameRole, SelectedRole});
            }
        }
        return;
    }
    // A different feed list of the same length resets the rows but emits no countChanged.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    m_rowOf.clear();
    // m_rowOf maps each feed name to its row, for setSelected.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows.at(i).feedName, i);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void DatabaseJournalModel::setSelected(const QString &name, bool selected)
{
    const auto it = m_rowOf.constFind(name);
    // Unknown names and unchanged switches do nothing.
    if (it == m_rowOf.constEnd() || m_rows[*it].selected == selected)
        return;
    m_rows[*it].selected = selected;
    const QModelIndex changed = index(*it);
    emit dataChanged(changed, changed, {SelectedRole});
}

void DatabaseJournalModel::setAllSelected(bool selected)
{
    // An empty model returns early, since index(-1) would make the changed range invalid.
    if (m_rows.isEmpty())
        return;
    for (Row &row : m_rows)
        row.selected = selected;
    // One signal covers every row.
    emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
}

QString DatabaseJournalModel::feedNameAt(int row) const
{
    // Out-of-range rows give an empty name.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).feedName : QString();
}

std::string DatabaseJournalModel::foldFilter(const QString &text)
{
    // Folded text has one space at each end; a filter matches inside words too.
    std::string folded = watch::fold(text);
    // Example: a folded filter " nat " becomes "nat", which also finds that text inside longer
    // words. Text made only of spaces gives an empty filter.
    const size_t first = folded.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = folded.find_last_not_of(' ');
    return folded.substr(first, last - first + 1);
}

bool DatabaseJournalModel::rowMatches(int row, const std::string &foldedFilter) const
{
    if (foldedFilter.empty())
        return true;
    // An empty filter accepts every row before any lookup. Otherwise the filter is searched as a
    // substring of the row's folded "feed|full name" text.
    return row >= 0 && row < m_rows.size() && m_rows.at(row).folded.find(foldedFilter) != std::string::npos;
}

// ---------------------------------------------------------------- DatabaseJournalFilter

DatabaseJournalFilter::DatabaseJournalFilter(DatabaseJournalModel *journals, QObject *parent)
    : QSortFilterProxyModel(parent), m_journals(journals)
{
    setSourceModel(journals);
    setDynamicSortFilter(false); // the source's order stays
    // Every change in the shown rows re-emits countChanged.
    connect(this, &QAbstractItemModel::rowsInserted, this, &DatabaseJournalFilter::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &DatabaseJournalFilter::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &DatabaseJournalFilter::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &DatabaseJournalFilter::countChanged);
}

void DatabaseJournalFilter::setFilterText(const QString &text)
{
    std::string folded = DatabaseJournalModel::foldFilter(text);
    // Texts that fold to the same filter leave the rows as they are.
    if (folded == m_folded)
        return;
    m_folded = std::move(folded);
    // The rows are refiltered in place, and countChanged is emitted directly as well.
    invalidateFilter();
    emit countChanged();
}

bool DatabaseJournalFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return m_journals->rowMatches(sourceRow, m_folded);
}

QString DatabaseJournalFilter::feedNameAt(int row) const
{
    // Maps the shown row to its source row; an out-of-range row gives an invalid index and so an
    // empty name.
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? m_journals->feedNameAt(source.row()) : QString();
}

// ---------------------------------------------------------------- DataBaseViewState

DataBaseViewState::DataBaseViewState(QObject *parent)
    : QObject(parent)
{
    // Papers deleted, put back by an undo, or stored by a refresh: the counts follow.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] { _loadData(); });
}

void DataBaseViewState::setJournalFilter(const QString &text)
{
    // The text is kept as typed; only the filter folds it.
    if (text == m_journalFilter)
        return;
    m_journalFilter = text;
    m_shownJournals.setFilterText(text);
    emit journalFilterChanged();
}

void DataBaseViewState::start()
{
    _loadData();
}

bool DataBaseViewState::allSelected() const
{
    return m_selection.allFollowed();
}

int DataBaseViewState::_getOpenJournalCount() const
{
    return m_selection.followedCount();
}

QCoro::Task<> DataBaseViewState::_loadData()
{
    QPointer<DataBaseViewState> self(this);
    // A snapshot of the edit counter; any switch turned during the awaits below raises it.
    const quint64 editsBefore = m_selectionEdits;
    JournalSelection selection;
    qint64 paperCount = 0, readPaperCount = 0, journalCount = 0;
    bool counted = false;
    try {
        // The selection and then the three counts are each awaited in turn; counted is set only if
        // all four reads succeed.
        selection = co_await JournalSelection::load();
        CoreDataStack *store = CoreDataStack::instance();
        paperCount = co_await store->getPaperCount();
        readPaperCount = co_await store->getReadPaperCount();
        journalCount = co_await store->getUniqueJournalCount();
        counted = true;
    } catch (const std::exception &e) {
        // The store's own problem is shown across the window (CoreDataStack::openProblem).
        qCWarning(lcDatabaseView).noquote() << "Loading the database screen failed:" << e.what();
    }
    if (!self)
        co_return;
    if (!counted) {
        // A reload leaves the figures shown; a first load stops waiting and shows the
        // journals it could read (the store's figures stay at none).
        if (!m_isLoading)
            co_return;
        // An empty selection is not adopted, and neither is one read while a switch was turned.
        if (m_selectionEdits == editsBefore && !selection.entries().isEmpty()) {
            m_selection = selection;
            m_journals.reset(m_selection.entries());
            m_openJournalCount = _getOpenJournalCount();
            emit selectionChanged();
        }
        m_isLoading = false;
        emit isLoadingChanged();
        co_return;
    }
    // A switch turned while the figures were read is newer than the selection read
    // before them: the screen keeps (and has already saved) the edited selection.
    if (m_selectionEdits == editsBefore) {
        m_selection = selection;
        m_journals.reset(m_selection.entries());
        // The adopted selection is written back at once.
        _saveJournalPreferences();
    }
    m_paperCount = paperCount;
    m_readPaperCount = readPaperCount;
    m_journalCount = journalCount;
    m_openJournalCount = _getOpenJournalCount();
    emit figuresChanged();
    emit selectionChanged();
    // isLoadingChanged fires only for the first completed load; loaded fires after every
    // successful one.
    if (m_isLoading) {
        m_isLoading = false;
        emit isLoadingChanged();
    }
    emit loaded();
}

QCoro::Task<> DataBaseViewState::_saveJournalPreferences()
{
    // Each save writes the whole selection as it is now, so overlapping saves end
    // with the stored forms matching the screen.
    const JournalSelection snapshot = m_selection;
    try {
        co_await snapshot.save();
    } catch (const std::exception &e) {
        qCWarning(lcDatabaseView).noquote() << "Saving the journal selection failed:" << e.what();
    }
}

void DataBaseViewState::selectionEdited()
{
    // Raising the counter makes a _loadData still in flight keep this edit over the selection it
    // read.
    ++m_selectionEdits;
    _saveJournalPreferences();
    m_openJournalCount = _getOpenJournalCount();
    emit selectionChanged();
}

void DataBaseViewState::setJournalSelected(const QString &feedName, bool selected)
{
    // Feeds not in the selection are ignored.
    if (!m_selection.contains(feedName))
        return;
    m_selection.setFollowed(feedName, selected);
    m_journals.setSelected(feedName, selected);
    selectionEdited();
}

void DataBaseViewState::toggleAll()
{
    // If any feed is unfollowed, this follows all of them; with all followed, it unfollows all.
    const bool value = !allSelected();
    m_selection.setAll(value);
    m_journals.setAllSelected(value);
    selectionEdited();
}

void DataBaseViewState::trashReadPapers()
{
    _showDeleteConfirmationDialog(QStringLiteral("Delete All Read Papers?"), false);
}

void DataBaseViewState::trashAllPapers()
{
    _showDeleteConfirmationDialog(QStringLiteral("Delete All Papers?"), true);
}

QCoro::Task<> DataBaseViewState::_showDeleteConfirmationDialog(QString question, bool allPapers)
{
    QPointer<DataBaseViewState> self(this);
    const QString title = QStringLiteral("Confirm Deletion");
    const QString confirm = QStringLiteral("Delete");
    // Waits for the reader's answer; the view may be gone by then, so self is checked.
    const bool yes = co_await Confirmation::instance()->ask(title, question, confirm);
    if (!self || !yes)
        co_return;
    _trash(allPapers);
}

QCoro::Task<> DataBaseViewState::_trash(bool allPapers)
{
    QPointer<DataBaseViewState> self(this);
    try {
        auto *journal = UndoJournal::instance();
        // Either deletion goes through the undo journal, and the success message below offers an
        // Undo action.
        auto job = allPapers ? journal->deleteAllPapers() : journal->deleteAllReadPapers();
        co_await job;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Error occurred: ") + QString::fromUtf8(e.what()));
        // A failure is always logged to the console, but shown as a message only while the view
        // exists.
        if (self)
            Notifier::instance()->showMessage(QStringLiteral("Failed to delete papers"));
        co_return;
    }
    Notifier::instance()->showMessageWithAction(
        allPapers ? QStringLiteral("Deleted all papers") : QStringLiteral("Deleted read papers"), QStringLiteral("Undo"));
}

void DataBaseViewState::maintenanceTap()
{
    ++m_tapCount;
    // Example: taps one and two only count; the third runs maintenance, resets the count to 0 and
    // reloads.
    if (m_tapCount == 3) {
        runMaintenance();
        m_tapCount = 0;
        _loadData();
    }
    emit tapCountChanged();
}

QCoro::Task<> DataBaseViewState::runMaintenance()
{
    // Both are started at once (the store runs statements in the order issued); the
    // reload that follows runs interleaved with them.
    auto removal = [](void) -> QCoro::Task<> {
        try {
            co_await Journals::removeNonExistingJournals();
        } catch (const std::exception &e) {
            qCWarning(lcDatabaseView).noquote() << "Removing papers of old feeds failed:" << e.what();
        }
    };
    auto moveBack = [](void) -> QCoro::Task<> {
        try {
            co_await PaperRefresh::setLastFetchDateAnHourEarlier();
        } catch (const std::exception &e) {
            qCWarning(lcDatabaseView).noquote() << "Moving the last fetch date failed:" << e.what();
        }
    };
    // Neither task is awaited: each logs its own failure, and runMaintenance does not wait for
    // them.
    removal();
    moveBack();
    co_return;
}

} // namespace qm
