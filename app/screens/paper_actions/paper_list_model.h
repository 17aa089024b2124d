// A list of papers for the paper screens: one row per paper, one role per field,
// single-row removal so that a list of thousands is never rebuilt for one change.
#pragma once

#include "store/paper.h"
#include "store/paper_pages.h"

#include <QAbstractListModel>
#include <QLoggingCategory>
#include <QHash>
#include <QList>
#include <QSet>
#include <QQmlEngine>
#include <QCoroTask>
#include <QRunnable>
#include <QThreadPool>

#include <memory>

namespace qm {

struct ListEdit;

// The part of a paper text the screens draw: whole up to kShownLimit characters,
// otherwise cut there with an ellipsis, so that an oversized field cannot stall the
// text layout. The stored text and the actions (copy, open) keep the whole text.
class PaperText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr qsizetype kShownLimit = 2000;
    using QObject::QObject;
    Q_INVOKABLE static QString shown(const QString &text);
};

// Hands a value to a worker thread to be destroyed there: freeing a list of many
// papers takes longer than a frame.
template<typename T>
void releaseInBackground(T &&value)
{
    auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    QThreadPool::globalInstance()->start(QRunnable::create([holder = std::move(holder)]() mutable { holder.reset(); }));
}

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
        WatchedRole, // the paper matches a watch word
    };
    Q_ENUM(Role)

    explicit PaperListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // A list read in pages: the view asks for more as it nears the end, the owner
    // answers moreWanted() by appending the next page (and says when there is none).
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    void setHasMore(bool more);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_papers.size()); }
    const QList<Paper> &papers() const { return m_papers; }

    // Replaces every row (the old rows are freed on a worker thread).
    void setPapers(QList<Paper> papers);

    // Brings the rows in line with `papers`, a new reading of the same list: rows of
    // papers that stay are kept (and updated when a field changed), so a view keeps
    // its place. The edits (listEdits) are worked out on a worker thread; a list that
    // changed meanwhile is replaced whole instead.
    QCoro::Task<> update(QList<Paper> papers);
    // A reading of a list from the top, with its watch marks: in place (update) or
    // whole (setPapers). Says whether more follows.
    QCoro::Task<> showReading(PaperPages::PaperPage page, bool inPlace);
    // A page read after the rows: appended with its watch marks.
    void appendPage(PaperPages::PaperPage page);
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

    // The ids of the papers that match a watch word: replaced, or added to with a page.
    void setWatched(QSet<QString> ids);
    void addWatched(const QSet<QString> &ids);
    // The abstract of a paper whose row was read without it (shown on expanding); it
    // outlives reloads of the same list, and setPapers forgets it.
    void setAbstract(const QString &id, const QString &abstract);
    // Reads the abstract of a paper from the store and sets it (a failure is logged
    // under `category` and leaves the row as it is).
    void loadAbstract(const QString &id, const QLoggingCategory &category);

signals:
    void countChanged();
    void moreWanted();

private:
    void apply(const QList<ListEdit> &edits, const QList<Paper> &to);
    QVariantMap paperMap(const Paper &paper) const;
    QList<Paper> m_papers;
    quint64 m_generation = 0; // counts changes of the rows
    bool m_hasMore = false;
    QSet<QString> m_watched;
    QHash<QString, QString> m_abstracts;
};

} // namespace qm
