// The one way a failure becomes a value: work whose failure belongs to a
// later moment (an hour read ahead, a task on a worker, damage met before
// its hour) runs inside RaisedBy, and whoever reaches that moment raises
// what it returned with std::rethrow_exception. Everywhere else a failure
// simply travels up to the run's guarded region.
#ifndef RWMAXIMA_BASE_RAISED_BY_H_
#define RWMAXIMA_BASE_RAISED_BY_H_

#include <exception>
#include <type_traits>
#include <utility>

/// Runs `work` and returns what it raised of kind `Error` (any kind by
/// default), or null where it returned; failures of other kinds go on.
template <typename Error = void, typename Work>
std::exception_ptr RaisedBy(Work&& work) {
  if constexpr (std::is_void_v<Error>) {
    try {
      std::forward<Work>(work)();
    } catch (...) {
      return std::current_exception();
    }
  } else {
    try {
      std::forward<Work>(work)();
    } catch (const Error&) {
      return std::current_exception();
    }
  }
  return nullptr;
}

#endif  // RWMAXIMA_BASE_RAISED_BY_H_
