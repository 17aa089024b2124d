// How the store's classes run their statements: CoreDataStack::run posts a job to the
// database thread and awaits it. Only the store includes this header; everything
// above it calls the store's classes.
#pragma once

#include "store/core_data_stack.h"

#include <QFuture>
#include <QCoroFuture>
#include <QtConcurrent>

#include <SQLiteCpp/Database.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace qm {

namespace detail {
template<typename R>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

// Awaits a job of the database thread and rethrows its error on the caller's side.
template<typename R, typename O>
QCoro::Task<R> awaitOutcome(QFuture<O> future)
{
    O outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}
} // namespace detail

// Not a coroutine itself: the function object is moved into the job here, in plain
// code, and only the future crosses into the coroutine (g++ 12 destroys a closure
// passed by value into a coroutine frame twice).
template<typename F>
auto CoreDataStack::run(F fn) -> QCoro::Task<std::invoke_result_t<F, SQLite::Database &>>
{
    using R = std::invoke_result_t<F, SQLite::Database &>;
    QFuture<detail::Outcome<R>> future = QtConcurrent::run(&m_thread, [this, fn = std::move(fn)]() mutable {
        detail::Outcome<R> out;
        try {
            SQLite::Database &db = _initDatabase();
            if constexpr (std::is_void_v<R>) {
                fn(db);
                out.value = true;
            } else {
                out.value = fn(db);
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    return detail::awaitOutcome<R>(std::move(future));
}

} // namespace qm
