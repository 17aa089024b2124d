// State of the search screen: every paper of the store, loaded once per opening,
// filtered by the query language of search_query.h and listed by journal.
//
// The screen keeps a light row per paper (no abstract, no tier; see SearchRows) with
// its three searched fields lower-cased once, on the database thread, at load. The
// rows are kept sorted by journal, so a search is one filtering pass and needs no sort.
#pragma once

#include "store/search_rows.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QCoroTask>

#include <memory>
#include <vector>

namespace qm {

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
