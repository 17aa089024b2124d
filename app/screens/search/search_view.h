// State of the search screen: every paper of the store, loaded once per opening,
// filtered by the query language of search_query.h and listed by journal.
//
// The screen keeps a light row per paper (no abstract, no tier; see SearchRows) with
// its three searched fields lower-cased once, on the database thread, at load. The
// rows are kept sorted by journal, so a search is one filtering pass and needs no sort.
#pragma once

#include "screens/search/search_query.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QCoroTask>

#include <memory>
#include <vector>

namespace SQLite { class Database; }

namespace qm {

struct SearchData;
SearchData loadSearchRows(SQLite::Database &db);

// One paper as the search screen shows it.
struct SearchRow {
    QString id;
    QString journal;
    QString title;
    QString author;
    QString date;
    QString link;
    bool isRead = false; // true only for a stored isRead of 1
};

// Every paper of the store, compactly: the id, title, authors and link of all papers
// as UTF-8 laid end to end in one buffer with their offsets, each distinct journal
// and date text once. A row's strings are made when it is asked for (the screen asks
// only for the entries it draws).
class SearchRows {
public:
    size_t size() const { return m_isRead.size(); }
    bool empty() const { return m_isRead.empty(); }
    SearchRow operator[](size_t row) const;
    QString id(size_t row) const { return field(row, 0); }
    QString title(size_t row) const { return field(row, 1); }
    QString author(size_t row) const { return field(row, 2); }
    QString link(size_t row) const { return field(row, 3); }
    QString journal(size_t row) const { return m_journals.at(m_journalOf[row]); }
    QString date(size_t row) const { return m_dates.at(m_dateOf[row]); }
    bool isRead(size_t row) const { return m_isRead[row] != 0; }
    // Bytes held by the texts and their offsets.
    qsizetype bytes() const;

    class const_iterator {
    public:
        const_iterator(const SearchRows *rows, size_t row) : m_rows(rows), m_row(row) {}
        SearchRow operator*() const { return (*m_rows)[m_row]; }
        const_iterator &operator++() { ++m_row; return *this; }
        bool operator!=(const const_iterator &other) const { return m_row != other.m_row; }
    private:
        const SearchRows *m_rows;
        size_t m_row;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend SearchData loadSearchRows(SQLite::Database &db);
    QString field(size_t row, int f) const;

    QByteArray m_text;
    std::vector<quint32> m_start; // four per row (id, title, author, link), then the end
    std::vector<quint32> m_journalOf;
    std::vector<quint32> m_dateOf;
    std::vector<char> m_isRead;
    QStringList m_journals;
    QStringList m_dates;
};

// Every paper of the store in journal order, with the index of their searched fields.
struct SearchData {
    SearchRows rows;
    SearchIndex index; // row i of the index is rows[i]
};
using SharedSearchRows = std::shared_ptr<const SearchData>;

// Loads every paper, sorted by journal in character-code order, and indexes it.
// Runs on the database thread. Throws when a row lacks one of a paper's text columns.
SearchData loadSearchRows(SQLite::Database &db);

// Filters the rows (already in journal order) by query and the unread-only switch;
// answers the positions of the matching rows, in order.
std::vector<int> searchRows(const SearchData &data, const SearchQuery &query, bool unreadOnly);

// The results: positions into the loaded rows.
class SearchResultModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by SearchViewState")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, JournalRole, TitleRole, AuthorRole, DateRole, LinkRole, IsReadRole };

    explicit SearchResultModel(QObject *parent = nullptr);
    ~SearchResultModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The paper at a result position as a map (id, journal, title, author, date, link).
    Q_INVOKABLE QVariantMap get(int row) const;

    void setResults(SharedSearchRows rows, std::vector<int> positions);

signals:
    void countChanged();

private:
    // The position in the loaded rows of a result row; -1 when there is none.
    qsizetype loadedRow(int row) const;

    SharedSearchRows m_rows;
    std::vector<int> m_positions;
};

class SearchViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool unreadOnly READ unreadOnly WRITE setUnreadOnly NOTIFY unreadOnlyChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int paperCount READ paperCount NOTIFY papersLoaded)
    Q_PROPERTY(qm::SearchResultModel *results READ results CONSTANT)

public:
    explicit SearchViewState(QObject *parent = nullptr);
    ~SearchViewState() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool unreadOnly() const { return m_unreadOnly; }
    // Stores the switch and searches at once with the current text.
    void setUnreadOnly(bool value);
    bool isLoading() const { return m_isLoading; }
    int paperCount() const { return m_allPapers ? int(m_allPapers->rows.size()) : 0; }
    // Bytes held by the loaded papers and by their index.
    qsizetype rowBytes() const { return m_allPapers ? m_allPapers->rows.bytes() : 0; }
    qsizetype indexBytes() const { return m_allPapers ? m_allPapers->index.bytes() : 0; }
    SearchResultModel *results() { return &m_results; }

    // Loads every paper of the store (started when the screen is first shown).
    Q_INVOKABLE void fetchAllPapers();
    QCoro::Task<> fetchAllPapersTask();
    // Replaces the results with the papers matching searchText (and the switch).
    Q_INVOKABLE void searchPapers();

signals:
    void searchTextChanged();
    void unreadOnlyChanged();
    void isLoadingChanged();
    void papersLoaded();

private:
    void setIsLoading(bool value);

    QString m_searchText;
    bool m_unreadOnly = false;
    bool m_isLoading = false;
    SharedSearchRows m_allPapers;
    SearchResultModel m_results;
};

} // namespace qm
