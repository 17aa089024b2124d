#include "store/text_index.h"
#include "store/store_job.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcTextIndex, "quillmere.textindex")

namespace qm {

namespace textindex {

namespace {
void setFilledTo(SQLite::Database &db, std::int64_t value)
{
    db.exec("DELETE FROM paper_text_state");
    SQLite::Statement st(db, "INSERT INTO paper_text_state(filled_to) VALUES (?)");
    st.bind(1, static_cast<int64_t>(value));
    st.exec();
}
} // namespace

void create(SQLite::Database &db)
{
    const bool fresh = !db.tableExists("paper_text_state");
    for (const char *statement : kSchema)
        db.exec(statement);
    if (!fresh)
        return;
    // A file without papers has every row indexed: the triggers cover the first insert.
    const bool empty = !SQLite::Statement(db, "SELECT 1 FROM papers LIMIT 1").executeStep();
    setFilledTo(db, empty ? kAllRows : 0);
}

std::int64_t filledTo(SQLite::Database &db)
{
    if (!db.tableExists("paper_text_state"))
        return 0;
    SQLite::Statement st(db, "SELECT filled_to FROM paper_text_state");
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

FillStep fillChunk(SQLite::Database &db, int rows)
{
    FillStep step;
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const std::int64_t from = filledTo(db);
    if (from == kAllRows) {
        step.finished = true;
        return step;
    }
    // The chunk ends at the rows-th row after `from`; without one, it takes the rest.
    SQLite::Statement last(db, "SELECT rowid FROM papers WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?");
    last.bind(1, static_cast<int64_t>(from));
    last.bind(2, std::max(rows, 1) - 1);
    const bool more = last.executeStep();
    const std::int64_t to = more ? last.getColumn(0).getInt64() : kAllRows;
    last.reset();
    SQLite::Statement fill(db, "INSERT INTO paper_text(rowid, title, author, journal) "
                               "SELECT rowid, title, author, journal FROM papers WHERE rowid > ? AND rowid <= ?");
    fill.bind(1, static_cast<int64_t>(from));
    fill.bind(2, static_cast<int64_t>(to));
    step.rows = fill.exec();
    // Past the last row: every row is indexed, and the triggers take every later one.
    setFilledTo(db, to);
    tx.commit();
    step.finished = to == kAllRows;
    return step;
}

} // namespace textindex

// ---- TextIndex ----

TextIndex *TextIndex::instance()
{
    static TextIndex *index = new TextIndex(); // one for the run
    return index;
}

TextIndex *TextIndex::create(QQmlEngine *, QJSEngine *)
{
    TextIndex *index = instance();
    QJSEngine::setObjectOwnership(index, QJSEngine::CppOwnership);
    return index;
}

void TextIndex::setProgress(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_progress)
        return;
    m_progress = value;
    emit progressChanged();
}

void TextIndex::ensureFilled()
{
    if (!m_filling)
        fillQuietly(); // once done, one short job finds nothing left
}

QCoro::Task<> TextIndex::fillQuietly()
{
    try {
        auto job = fill();
        co_await job;
    } catch (const std::exception &e) {
        qCWarning(lcTextIndex).noquote() << "Indexing the papers failed:" << e.what();
    }
}

namespace {
struct Chunk {
    textindex::FillStep step;
    qint64 ms = 0;
    qint64 total = 0; // papers in the store, counted with the first chunk
};

// A chunk takes about this long on the database thread; other jobs (the screens'
// reads) run between chunks, so they wait about a frame at most.
constexpr qint64 kChunkMs = 16;
constexpr int kFirstChunk = 500;
} // namespace

QCoro::Task<> TextIndex::fill()
{
    if (m_filling) {
        auto ended = qCoro(this, &TextIndex::fillEnded);
        co_await ended;
        if (!m_ready)
            throw std::runtime_error("indexing the papers failed");
        co_return;
    }
    m_filling = true;
    int rows = kFirstChunk;
    qint64 total = -1;
    qint64 done = 0;
    try {
        for (;;) {
            const bool count = total < 0;
            auto job = CoreDataStack::instance()->run([rows, count](SQLite::Database &db) {
                Chunk chunk;
                if (count)
                    chunk.total = db.execAndGet("SELECT count(*) FROM papers").getInt64();
                QElapsedTimer timer;
                timer.start();
                chunk.step = textindex::fillChunk(db, rows);
                chunk.ms = timer.elapsed();
                return chunk;
            });
            const Chunk chunk = co_await job;
            if (count)
                total = chunk.total;
            done += chunk.step.rows;
            if (chunk.step.finished)
                break;
            setProgress(total > 0 ? double(done) / double(total) : 0.0);
            // The next chunk as large as fits in the time of one.
            const qint64 perRow = std::max<qint64>(1, chunk.ms * 1000 / std::max<qint64>(1, chunk.step.rows));
            rows = int(std::clamp<qint64>(kChunkMs * 1000 / perRow, 50, 50000));
        }
    } catch (...) {
        m_filling = false;
        emit fillEnded();
        throw;
    }
    m_filling = false;
    m_ready = true;
    setProgress(1.0);
    emit readyChanged();
    emit fillEnded();
}

} // namespace qm
