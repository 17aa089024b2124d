// Watch words: words or phrases the reader wants to be told about. Each entry of the
// list is a query of the search language ("&" joins terms that must all occur, "||"
// separates alternatives); a term matches as whole words of the title or abstract,
// ignoring case and accents ("Ecole" finds "École", "labor market" finds
// "Labor-Market"). An entry with no term matches nothing.
//
// Matches live in the table paper_watch(id, terms) beside papers: one row per paper
// that matches, with the matched terms. A paper is matched on the database thread
// when it is stored; when the list changes, the papers the change can touch are
// found through the watch-word index and matched anew, in short database jobs. The list the table was made for is kept in
// paper_watch_list, so a list changed while the program was not running is noticed.
// Both are plain tables: any SQLite tool can read and write them.
#pragma once

#include "store/paper.h"
#include "text/word_match.h"

#include <QMutex>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QCoroTask>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite { class Database; }

namespace qm {

namespace watch {

// The list the database thread matches new papers with; set from the UI thread.
void setCurrentMatcher(std::shared_ptr<const Matcher> matcher);
std::shared_ptr<const Matcher> currentMatcher();

// On the database thread, inside the caller's transaction: matches one stored paper
// with the current list.
void paperStored(SQLite::Database &db, const QString &id, const QString &title, const QString &abstract);
// On the database thread: folds up to `rows` papers pending in the watch-word index,
// matching each with the current list. Answers how many it took (0: none was left).
int foldPending(SQLite::Database &db, int rows);
// On the database thread: one short step (about budgetMs) of making the table for the
// current list: papers pending in the index are folded first, then the rows a list
// change can touch are matched a range of row ids at a time. Answers true when the
// table is made for the current list. A newer list takes over the pass under way.
bool rematchStep(SQLite::Database &db, qint64 budgetMs);
// Whether a pass of rematchStep is under way (the table is being made anew).
bool passUnderWay();
// On the database thread, in one go: makes the table for the list unless it was made
// for it already (-1), or anew for every paper with force. Answers the number of rows.
int rematch(SQLite::Database &db, const Matcher &matcher, bool force = false);
// How many times the table was made anew in this run (read on the database thread).
quint64 tableVersion();
// On the database thread, inside the caller's transaction: matches with the current
// list the papers whose ids are in table `fromTable` (a quoted name); for rows put
// back after the table was made anew (or while it is).
void matchAgain(SQLite::Database &db, const std::string &fromTable);
// On the database thread: the number of unread papers that match.
int watchedCount(SQLite::Database &db);
void ensureTables(SQLite::Database &db);
// On the database thread: the unread papers that match, newest first.
QList<Paper> watchedPapers(SQLite::Database &db);

} // namespace watch

// The list of the preferences, its editing, and the number of watched unread papers.
class WatchWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList words READ words NOTIFY wordsChanged)
    Q_PROPERTY(QStringList terms READ terms NOTIFY wordsChanged)
    Q_PROPERTY(int watchedCount READ watchedCount NOTIFY watchedCountChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr const char *kPreferenceKey = "watchWords";

    static WatchWords *instance();
    static WatchWords *create(QQmlEngine *, QJSEngine *);

    QStringList words() const { return m_words; }
    QStringList terms() const;
    // -1 until the first count for the current list has arrived.
    int watchedCount() const { return m_watchedCount; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy > 0; }

    // Reads the stored list and matches the papers anew when the table was made for
    // another list. Later calls wait for the first.
    QCoro::Task<> load();
    // Stores the list, then matches every paper with it on the database thread.
    QCoro::Task<> setWords(QStringList words);
    // Counts the watched unread papers anew; first waits for the stored list to be
    // loaded (and matched), so a count of a table made for another list is never shown.
    QCoro::Task<int> reloadCount();
    // The unread papers that match, newest first.
    static QCoro::Task<QList<Paper>> getWatchedPapers();

    Q_INVOKABLE void addWord(const QString &word);
    Q_INVOKABLE void removeWord(int index);
    Q_INVOKABLE void refreshCount();
    // The text with the watched terms in bold (plain text escaped), for the paper screens.
    Q_INVOKABLE QString marked(const QString &text) const;
    Q_INVOKABLE bool matches(const QString &title, const QString &abstract) const;

signals:
    void wordsChanged();
    void watchedCountChanged();
    void loadedChanged();
    void busyChanged();
    // The matches changed (list edited or papers matched anew).
    void matchesChanged();

private:
    WatchWords() = default;
    QCoro::Task<> applyWords(QStringList words, bool store);
    QCoro::Task<> startLoad();
    // Counts are read on the database thread in the order they were asked for, but
    // their answers may come back in another order: only the answer of the latest
    // read shown so far, or a later one, is shown.
    quint64 nextCountRead() { return ++m_countReads; }
    void setCount(int count, quint64 read);

    QStringList m_words;
    int m_watchedCount = -1;
    quint64 m_countReads = 0; // reads asked for
    quint64 m_countShown = 0; // the read whose answer is shown
    bool m_loaded = false;
    bool m_loading = false;
    int m_busy = 0;
};

} // namespace qm
