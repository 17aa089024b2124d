// State of the database screen: the store's figures, the two trash actions, the
// journal selection (edited here and saved in its three forms) and the hidden
// maintenance target.
#pragma once

#include "store/journal_selection.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQmlEngine>
#include <QSortFilterProxyModel>
#include <QCoroTask>

#include <string>

namespace qm {

// The feed list of the screen, ordered by feed name (character codes, so capitals
// before small letters): feed name, full name, selected.
class DatabaseJournalModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by DataBaseViewState")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { FeedNameRole = Qt::UserRole + 1, FullNameRole, SelectedRole };

    // Whether a row's feed name or full name holds the text of a filter, ignoring
    // case and accents (the filter as folded by foldFilter).
    bool rowMatches(int row, const std::string &foldedFilter) const;
    // A filter's text folded for rowMatches ("" matches every row).
    static std::string foldFilter(const QString &text);

    explicit DatabaseJournalModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // Brings the rows in line with a selection (any order): a list of the same feeds
    // only updates the switches that changed.
    void reset(const QList<QPair<QString, bool>> &selection);
    // Updates one feed's switch; every feed's when name is empty.
    void setSelected(const QString &name, bool selected);
    void setAllSelected(bool selected);
    Q_INVOKABLE QString feedNameAt(int row) const;

signals:
    void countChanged();

private:
    struct Row {
        QString feedName;
        QString fullName;
        bool selected = false;
        std::string folded; // feed name and full name, folded for the filter
    };
    QList<Row> m_rows;
    QHash<QString, int> m_rowOf;
};

// The rows of the feed list that a filter's text lets through, in the list's order.
class DatabaseJournalFilter : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by DataBaseViewState")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit DatabaseJournalFilter(DatabaseJournalModel *journals, QObject *parent = nullptr);
    void setFilterText(const QString &text);
    int count() const { return rowCount(); }
    Q_INVOKABLE QString feedNameAt(int row) const;

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    DatabaseJournalModel *m_journals;
    std::string m_folded;
};

class DataBaseViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 paperCount READ paperCount NOTIFY figuresChanged)
    Q_PROPERTY(qint64 readPaperCount READ readPaperCount NOTIFY figuresChanged)
    Q_PROPERTY(qint64 journalCount READ journalCount NOTIFY figuresChanged)
    Q_PROPERTY(int openJournalCount READ openJournalCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(int tapCount READ tapCount NOTIFY tapCountChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(qm::DatabaseJournalModel *journals READ journals CONSTANT)
    // The feed list as shown: the rows whose feed name or full name holds the filter's
    // text (case and accents aside), in the list's order.
    Q_PROPERTY(qm::DatabaseJournalFilter *shownJournals READ shownJournals CONSTANT)
    Q_PROPERTY(QString journalFilter READ journalFilter WRITE setJournalFilter NOTIFY journalFilterChanged)

public:
    explicit DataBaseViewState(QObject *parent = nullptr);

    qint64 paperCount() const { return m_paperCount; }
    qint64 readPaperCount() const { return m_readPaperCount; }
    qint64 journalCount() const { return m_journalCount; }
    int openJournalCount() const { return m_openJournalCount; }
    bool allSelected() const;
    int tapCount() const { return m_tapCount; }
    bool isLoading() const { return m_isLoading; }
    DatabaseJournalModel *journals() { return &m_journals; }
    DatabaseJournalFilter *shownJournals() { return &m_shownJournals; }
    QString journalFilter() const { return m_journalFilter; }
    void setJournalFilter(const QString &text);
    // The selection in its stored (map) order.
    const JournalSelection &journalSelection() const { return m_selection; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void setJournalSelected(const QString &feedName, bool selected);
    // The "Enable/Disable All" switch: all off when every feed is on, else all on.
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void trashReadPapers();
    Q_INVOKABLE void trashAllPapers();
    // A click on the hidden maintenance target.
    Q_INVOKABLE void maintenanceTap();

    QCoro::Task<> _loadData();
    QCoro::Task<> _saveJournalPreferences();

signals:
    void figuresChanged();
    void selectionChanged();
    void tapCountChanged();
    void isLoadingChanged();
    void loaded();
    void journalFilterChanged();

private:
    int _getOpenJournalCount() const;
    void selectionEdited();
    QCoro::Task<> _showDeleteConfirmationDialog(QString question, bool allPapers);
    // Deletes every paper, or only the read ones, then reloads the counts.
    QCoro::Task<> _trash(bool allPapers);
    QCoro::Task<> runMaintenance();

    qint64 m_paperCount = 0;
    qint64 m_readPaperCount = 0;
    qint64 m_journalCount = 0;
    int m_openJournalCount = 0;
    int m_tapCount = 0;
    quint64 m_selectionEdits = 0; // switch changes made on this screen
    bool m_isLoading = true;
    JournalSelection m_selection;
    DatabaseJournalModel m_journals;
    DatabaseJournalFilter m_shownJournals{&m_journals};
    QString m_journalFilter;
};

} // namespace qm
