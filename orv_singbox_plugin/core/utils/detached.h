#pragma once
// runDetached(task): starts a coroutine that nobody awaits. An error that
// escapes it is logged on the "app" logger (as an unhandled async error)
// instead of vanishing with the task.

#include "../logger/logger.h"
#include "async.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

inline void runDetached(QCoro::Task<> task) {
  [](QCoro::Task<> t) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (...) {
      Logger::logDispatcherError(QString::fromStdString(errorText(std::current_exception())));
    }
  }(std::move(task));
}

}  // namespace quorvel
