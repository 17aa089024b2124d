// Blocking wait for a task in tests. Unlike QCoro::waitFor (0.8), an exception of the
// task does not leave the nested event loop running forever: it is rethrown here.
#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace qmtest {

template<typename T>
T wait(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &err) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                err = std::current_exception();
            }
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> t, std::optional<T> &out, std::exception_ptr &err) -> QCoro::Task<> {
            try {
                out = co_await t;
            } catch (...) {
                err = std::current_exception();
            }
        }(std::move(task), result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace qmtest
