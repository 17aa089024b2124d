// The full-text index of the papers' searched fields, in the database file itself.
//
// paper_text is an FTS5 table over the title, authors and journal of papers (its
// content is the papers table: nothing is stored twice), tokenized into trigrams, so
// that any piece of text of three characters or more narrows the papers to the few
// that can hold it. Plain SQL triggers keep it in step with every insert, change and
// delete of papers, made by this program or by any other SQLite tool; the schema
// calls no function of this program.
//
// A file that had papers before the index existed is indexed once, on the database
// thread, a chunk of rows per job (fillChunk), so that the other work of the
// database thread goes on between chunks. paper_text_state.filled_to is the highest
// row id indexed so far: the triggers touch only rows at or below it, and the chunks
// index the rows above it. Once every row is indexed it is the largest row id there
// is, and the triggers cover every row. A reader takes the rows above filled_to as
// candidates of every search (see unindexedFrom).
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

#include <cstdint>
#include <limits>

namespace SQLite { class Database; }

namespace qm {

namespace textindex {

// filled_to of a file whose every row is indexed.
inline constexpr std::int64_t kAllRows = std::numeric_limits<std::int64_t>::max();

// Every statement of the index, in the order they run on a file without it.
inline constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS paper_text_state(filled_to INTEGER NOT NULL)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS paper_text USING fts5(title, author, journal, content='papers', "
    "content_rowid='rowid', tokenize='trigram', detail='none')",
    // The journal order of the search results, walked journal by journal.
    "CREATE INDEX IF NOT EXISTS idx_papers_journal_rowid ON papers(journal)",
    "CREATE TRIGGER IF NOT EXISTS paper_text_after_insert AFTER INSERT ON papers "
    "WHEN new.rowid <= (SELECT filled_to FROM paper_text_state) BEGIN "
    "INSERT INTO paper_text(rowid, title, author, journal) VALUES (new.rowid, new.title, new.author, new.journal); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS paper_text_after_delete AFTER DELETE ON papers "
    "WHEN old.rowid <= (SELECT filled_to FROM paper_text_state) BEGIN "
    "INSERT INTO paper_text(paper_text, rowid, title, author, journal) "
    "VALUES ('delete', old.rowid, old.title, old.author, old.journal); END",
    // Only a change of an indexed column (or of the row id) touches the index: marking
    // papers read does not.
    "CREATE TRIGGER IF NOT EXISTS paper_text_after_update AFTER UPDATE ON papers "
    "WHEN old.rowid IS NOT new.rowid OR old.title IS NOT new.title OR old.author IS NOT new.author "
    "OR old.journal IS NOT new.journal BEGIN "
    "INSERT INTO paper_text(paper_text, rowid, title, author, journal) "
    "SELECT 'delete', old.rowid, old.title, old.author, old.journal "
    "WHERE old.rowid <= (SELECT filled_to FROM paper_text_state); "
    "INSERT INTO paper_text(rowid, title, author, journal) "
    "SELECT new.rowid, new.title, new.author, new.journal "
    "WHERE new.rowid <= (SELECT filled_to FROM paper_text_state); END",
};

// The schema step: creates the index, empty, with nothing filled yet (or everything,
// on a file without papers). Inside the ladder's transaction.
void create(SQLite::Database &db);

// The highest row id indexed (kAllRows once every row is); rows above it are
// candidates of every search. 0 when the file has no index state (nothing indexed).
std::int64_t filledTo(SQLite::Database &db);

struct FillStep {
    std::int64_t rows = 0;  // rows indexed by this step
    bool finished = false;  // every row is indexed now
};
// Indexes up to `rows` more rows, in its own write transaction.
FillStep fillChunk(SQLite::Database &db, int rows);

} // namespace textindex

// The filling of the index as the screens see it: started once per run (the search
// screen and the watch words start it), a chunk per database job, with its progress.
class TextIndex : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // 0 to 1: the share of the papers indexed (1 when done).
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The index covers every paper.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    static TextIndex *instance();
    static TextIndex *create(QQmlEngine *, QJSEngine *);

    double progress() const { return m_progress; }
    bool ready() const { return m_ready; }

    // Starts the filling unless it runs; answers at once.
    Q_INVOKABLE void ensureFilled();
    // Fills the index to the end (a job per chunk; one job when nothing is left); a
    // second caller waits for the first.
    QCoro::Task<> fill();

signals:
    void progressChanged();
    void readyChanged();
    // A filling has ended, done or failed.
    void fillEnded();

private:
    TextIndex() = default;
    QCoro::Task<> fillQuietly();
    void setProgress(double value);

    bool m_ready = false;
    bool m_filling = false;
    double m_progress = 0;
};

} // namespace qm
