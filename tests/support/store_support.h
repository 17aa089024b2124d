// Helpers for the paper store tests: running a coroutine to its end, seeding rows
// straight into the real database, and capturing console lines.
#pragma once

#include "store/store_job.h"

#include <QEventLoop>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace qmtest {

struct FakeServices;

// For the benchmarks of a generated store: fresh fake services whose database is a
// copy of the file QM_BENCH_DB names (made by bench/app/gen_quillmere_db.py); null,
// with a line on the console, when it is not set or cannot be copied. The copy is
// opened (and climbs the schema ladder) on first use.
std::unique_ptr<FakeServices> servicesWithBenchStore();

namespace detail {
template<typename T>
QCoro::Task<> runTask(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> &result,
                      std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result = true;
        } else {
            result = co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs the task on a nested event loop and hands back its result or rethrows its
// exception (QCoro::waitFor never returns when the task throws).
template<typename T>
T awaitTask(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    auto runner = detail::runTask<T>(std::move(task), result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// One row for the papers table; columns left empty get plain defaults.
struct Row {
    QString id;
    QString journal = QStringLiteral("JPE Just Accepted");
    QString title;
    QString date = QStringLiteral("15 Mar 2024");
    int isRead = 0;
    QVariant tier = QStringLiteral("T5"); // a null QVariant stores NULL
    QVariant fdate;                       // NULL unless set
    QString author = QStringLiteral("A. Author");
    QString abstract = QStringLiteral("An abstract.");
    QString link = QStringLiteral("https://example.org/paper");
};

void insertRows(const QList<Row> &rows);
// Runs one statement with bound values on the store's connection.
void execSql(const QString &sql, const QVariantList &values = {});
// Runs a query and returns the first column of every row.
QVariantList queryColumn(const QString &sql, const QVariantList &values = {});
QStringList ids(const QList<qm::Paper> &papers);

// Collects every console line written while it lives (and still passes each on).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    // The captured lines that start with one of the prefixes, in order.
    QStringList linesStartingWith(const QStringList &prefixes) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace qmtest
