// The way back from a change to papers. A change kept for undo copies the exact rows
// it will touch (every column, and the rowid so that unordered lists keep their order)
// into a table of the connection's temporary database, in the same job and the same
// transaction as the change itself (the store does both, given an UndoCopy). Undo
// puts those rows back, updated in place or inserted again, in one transaction on the
// database thread: nothing of the rows crosses to the UI thread, so a bulk change of
// 100,000 papers undoes without a stalled frame.
//
// The screens make their changes through this journal's methods (markPaperAsRead,
// deletePaperById, ...), which record them. An undo asked for while the last change
// is still running waits for it to end.
#pragma once

#include "store/paper_change.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>

namespace SQLite { class Database; }

namespace qm {

// The rows a change touches: a where clause over papers and its bound values. The
// clause texts are fixed in the named constructors; values are always bound.
struct UndoScope {
    QString where;
    QVariantList values;

    static UndoScope paper(const QString &id);
    // The unread papers of a tier ("All": any tier), as markAllPapersAsRead touches them.
    static UndoScope unread(const QString &tier);
    static UndoScope read();
    static UndoScope all();
};

// Where a change copies the rows it touches, and what it copied (filled on the
// database thread, read once the change has been awaited).
struct UndoCopy {
    QString table;
    int rows = 0;
    quint64 watchVersion = 0; // of the watch matches when the rows were copied
};

struct UndoResult {
    int rowCount = 0;     // rows put back
    QStringList ids;      // their ids, when there are at most kListedIds of them
    QString label;        // the label the change was recorded with
    static constexpr int kListedIds = PaperChange::kListedIds; // as many as a change announces
};

namespace undo {
// On the database thread. Copies the rows of scope into temp table `table`; answers
// how many there are.
int snapshot(SQLite::Database &db, const QString &table, const UndoScope &scope);
// On the database thread. Puts the rows of temp table `table` back in one
// transaction and drops the table. A deleted row is left out when the duplicate test
// of new papers now finds one like it (a refresh stored it again meanwhile): undo
// never makes a duplicate, and the result counts only the rows put back. Throws when the table is gone (the connection was
// opened anew) or the transaction fails (then nothing changed). With matchWatch, the
// rows put back are matched with the watch words again (the matches were made anew
// while they were deleted).
UndoResult restore(SQLite::Database &db, const QString &table, bool matchWatch = false);
// On the database thread. Drops the table if it exists.
void drop(SQLite::Database &db, const QString &table);
} // namespace undo

class UndoJournal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool undoing READ undoing NOTIFY undoingChanged)

public:
    static constexpr int kMaxEntries = 20;

    static UndoJournal *instance();
    static UndoJournal *create(QQmlEngine *, QJSEngine *);

    bool canUndo() const;
    bool undoing() const { return m_undoing; }

    // A change that a screen keeps itself, with nothing changed in the store (the card
    // deck taking a card out): undoing it emits localUndone(entry) for the screen to
    // put things back, then undone(). Answers the entry's number.
    int recordLocal(QString label, QStringList ids);
    // The screen can no longer put back what the entry took (it reloaded or closed).
    void forget(int entry);

    // Puts back the rows of the last change that went through; waits for that change
    // to end when it is still running. Answers what was restored (rowCount 0 when
    // there was nothing to undo). Throws when the restore failed.
    QCoro::Task<UndoResult> undoLast();

    // The changes of the paper screens, each recorded for undo (same results and
    // errors as the store's methods of the same names). Each is one job of the store.
    QCoro::Task<bool> markPaperAsRead(QString id);
    QCoro::Task<> addPaperToFavorites(QString id);
    QCoro::Task<> readTFPaperById(QString id);
    QCoro::Task<> deletePaperById(QString id);
    QCoro::Task<> markAllPapersAsRead(QString tier);
    QCoro::Task<> deleteAllPapers();
    QCoro::Task<> deleteAllReadPapers();

    // From QML: undoLast(), reported by undone() or undoFailed().
    Q_INVOKABLE void undo();
    // Forgets every entry (the store was replaced).
    Q_INVOKABLE void clear();

signals:
    void canUndoChanged();
    void undoingChanged();
    // Every undo (from QML or C++) that put rows back.
    void undone(int rowCount, const QStringList &ids, const QString &label);
    // An entry of recordLocal() was undone: its screen puts things back.
    void localUndone(int entry);
    void undoFailed();
    void entryFinished();

private:
    UndoJournal() = default;
    // An entry for a change about to start; the change copies its rows into the copy.
    std::shared_ptr<UndoCopy> open(QString label, int *entry);
    // Ends the change of an entry: kept for undo when the change went through and
    // copied rows, dropped otherwise.
    void finish(int entry, bool changed, const UndoCopy &copy);
    QCoro::Task<> record(QString label, const std::function<QCoro::Task<>(std::shared_ptr<UndoCopy>)> &change);
    QCoro::Task<> recorded(int entry, std::shared_ptr<UndoCopy> copy, QCoro::Task<> change);
    QCoro::Task<> undoFromQml();
    void dropTable(const QString &table);
    void setUndoing(bool undoing);

    struct Entry {
        int number = 0;
        QString table;
        QString label;
        bool finished = false;
        bool changed = false;
        int rows = 0; // rows copied
        bool local = false; // recordLocal(): no table
        QStringList ids;    // of a local entry
        quint64 watchVersion = 0; // of the watch matches when the rows were copied
    };
    void push(const Entry &entry, bool could);
    std::deque<Entry> m_entries; // oldest first
    int m_next = 1;
    bool m_undoing = false;
};

} // namespace qm
