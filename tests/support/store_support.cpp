/*
 * Support code for the store tests and benchmarks. The seeding and reading helpers pass a lambda
 * to CoreDataStack::run and block on it with awaitTask, so rows are written before the test
 * continues and a database exception is rethrown in the caller. LogCapture installs a process-wide
 * message handler that records each message under a mutex and forwards it to the handler it
 * replaced; the live capture is found through g_capture.
 */
#include "store_support.h"
#include "fakes.h"

#include <QFile>

#include <cstdio>

#include <SQLiteCpp/Statement.h>

namespace qmtest {

std::unique_ptr<FakeServices> servicesWithBenchStore()
{
    const QString source = qEnvironmentVariable("QM_BENCH_DB");
    if (source.isEmpty() || !QFile::exists(source)) {
        std::fprintf(stderr, "set QM_BENCH_DB to a generated store (gen_quillmere_db.py OUT.db N)\n");
        return nullptr;
    }
    auto services = std::make_unique<FakeServices>();
    // The target is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(services->databaseFile());
    if (!QFile::copy(source, services->databaseFile())) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return nullptr;
    }
    return services;
}

namespace {
// A Qt message handler is a plain function with no object, so handler finds the live capture
// through this pointer.
LogCapture *g_capture = nullptr;

// Invalid or null values bind NULL, QString binds text, and Double binds a real even when it is
// whole. Every other type binds as a 64-bit integer via toLongLong, so an int isRead of 1 stores
// 1.
void bindAll(SQLite::Statement &st, const QVariantList &values)
{
    int i = 1;
    for (const QVariant &v : values) {
        if (!v.isValid() || v.isNull())
            st.bind(i);
        else if (v.metaType().id() == QMetaType::QString)
            st.bind(i, v.toString().toStdString());
        else if (v.metaType().id() == QMetaType::Double)
            st.bind(i, v.toDouble());
        else
            st.bind(i, static_cast<int64_t>(v.toLongLong()));
        ++i;
    }
}
} // namespace

void insertRows(const QList<Row> &rows)
{
    // A single prepared statement serves all the rows; reset after each exec lets it run again,
    // and the next row's binds replace the previous values.
    awaitTask(qm::CoreDataStack::instance()->run([rows](SQLite::Database &db) {
        SQLite::Statement st(db, "INSERT INTO papers (id, journal, title, author, date, abstract, isRead, link, tier, "
                                 "fdate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const Row &r : rows) {
            // This order must match the column list of the INSERT, not the order of Row's fields.
            bindAll(st, {r.id, r.journal, r.title, r.author, r.date, r.abstract, r.isRead, r.link, r.tier, r.fdate});
            st.exec();
            st.reset();
        }
    }));
}

void execSql(const QString &sql, const QVariantList &values)
{
    awaitTask(qm::CoreDataStack::instance()->run([sql, values](SQLite::Database &db) {
        SQLite::Statement st(db, sql.toStdString());
        bindAll(st, values);
        st.exec();
    }));
}

QVariantList queryColumn(const QString &sql, const QVariantList &values)
{
    // Only column 0 is read. NULL becomes an invalid QVariant and integers become qint64; anything
    // else, reals included, comes back as its text.
    return awaitTask(qm::CoreDataStack::instance()->run([sql, values](SQLite::Database &db) {
        SQLite::Statement st(db, sql.toStdString());
        bindAll(st, values);
        QVariantList out;
        while (st.executeStep()) {
            const auto c = st.getColumn(0);
            if (c.isNull())
                out.append(QVariant());
            else if (c.isInteger())
                out.append(QVariant::fromValue<qint64>(c.getInt64()));
            else
                out.append(QString::fromUtf8(c.getText()));
        }
        return out;
    }));
}

QStringList ids(const QList<qm::Paper> &papers)
{
    QStringList out;
    for (const auto &p : papers)
        out.append(p.id);
    return out;
}

LogCapture::LogCapture()
{
    g_capture = this;
    // The replaced handler is kept so that the destructor can restore it and handler can forward
    // to it.
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (LogCapture *self = g_capture) {
        {
            // The lock covers only the append, not the forwarding, so a previous handler that logs
            // again cannot block on this mutex.
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(message);
        }
        if (self->m_previous)
            self->m_previous(type, context, message);
    }
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy taken under the lock, so callers can iterate over it without holding the
    // mutex.
    return m_lines;
}

QStringList LogCapture::linesStartingWith(const QStringList &prefixes) const
{
    QStringList out;
    for (const QString &line : lines())
        for (const QString &p : prefixes)
            if (line.startsWith(p)) {
                out.append(line);
                break;
            }
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace qmtest
