#pragma once
// Small helpers for QCoro coroutines on the UI loop.
//
//   co_await withTimeout(task, 1000ms)   the task's result, or TimeoutError once
//                                        the time has passed; the task itself
//                                        is not cancelled and may finish later.
//   errorText(std::current_exception())  the message of any caught error.
//   co_await nextChange(holder)          the holder's next change (or its end).
//
// Await a holder's change through nextChange, never through
// qCoro(holder, &Observable::changed) directly: QCoro delivers each emission
// through a queued call into the awaiter, so a second change queued before the
// coroutine resumes reaches an awaiter that is gone (a crash, or the wrong
// coroutine resumed).
//
// Compiler note (g++ 12): a lambda with non-trivial captures written inside a
// co_await expression is destroyed twice, and a co_await inside an if/while
// condition can resume a destroyed frame. Bind such a lambda (or the
// std::function made from it) to a local variable first, and await into a
// local before testing the result. A braced JSON literal as an argument of an
// awaited call fails to compile ("array used as initializer"): build the
// value in a local first.

#include "state_holder.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel {

class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(std::chrono::milliseconds limit)
      : std::runtime_error("TimeoutException after 0:00:0" + std::to_string(limit.count() / 1000) + "." +
                           padded(limit.count() % 1000) + ": Future not completed") {}

 private:
  static std::string padded(long long ms) {
    std::string s = std::to_string(ms * 1000);
    return std::string(6 - std::min<size_t>(6, s.size()), '0') + s;
  }
};

// Text of an error caught as exception_ptr (what() for std::exception).
std::string errorText(std::exception_ptr error);

// Completes at the next change of `holder`, or when it is destroyed. Any
// number of changes may come before the awaiting coroutine resumes.
QCoro::Task<> nextChange(Observable* holder);

// Completes after `time` (a precise timer: a coarse one may end up to 5% early).
QCoro::Task<> pauseFor(std::chrono::milliseconds time);

namespace detail {

class RaceSignal : public QObject {
  Q_OBJECT
 public:
  bool done = false;
  void finish() {
    if (done) return;
    done = true;
    emit finished();
  }
 signals:
  void finished();
};

template <typename T>
struct RaceState {
  RaceSignal signal;
  std::optional<T> value;
  std::exception_ptr error;
};

template <>
struct RaceState<void> {
  RaceSignal signal;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      state->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->signal.finish();
}

}  // namespace detail

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto state = std::make_shared<detail::RaceState<T>>();
  detail::runInto<T>(std::move(task), state);
  bool timedOut = false;
  if (!state->signal.done) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &state->signal, [&timedOut, s = &state->signal] {
      timedOut = true;
      s->finish();
    });
    timer.start(limit);
    co_await qCoro(&state->signal, &detail::RaceSignal::finished);
  }
  if (timedOut) throw TimeoutError(limit);
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
}

}  // namespace quorvel
