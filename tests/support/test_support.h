#pragma once
// Helpers shared by the Qt test suites.
//
//   runSync(task)      runs a coroutine to completion on the test's event loop
//                      and gives its result (rethrows its error).
//   LogCapture         collects every console line while it lives.
//   TempDir            a fresh folder removed at the end of the test.
//   waitUntil(done)    runs the event loop until done() holds or the time
//                      limit passed; gives done().
//   Hang               a step that hangs until the test releases it.

#include "orv_singbox_plugin/core/logger/log_printers.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QStringList>
#include <QTemporaryDir>

#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvel::test {

namespace detail {
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error, bool& done,
                      QEventLoop& loop) {
  try {
    value.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}
inline QCoro::Task<> collectVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}
}  // namespace detail

// Runs the task in a nested event loop until it finishes; rethrows its error.
template <typename T>
T runSync(QCoro::Task<T> task) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    detail::collectVoid(std::move(task), error, done, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    detail::collect<T>(std::move(task), value, error, done, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

template <typename F>
bool waitUntil(F done, int limitMs = 20000) {
  QDeadlineTimer deadline(limitMs);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!done()) QThread::msleep(5);
  }
  return done();
}

// A step that does not end until release() (or the test's end): hand out
// step() where code under test awaits something that hangs; release() lets
// it finish, so nothing is left suspended when the test ends.
class Hang {
 public:
  Hang() {
    timer_.setSingleShot(true);
    timer_.start(60000);
  }
  ~Hang() { release(); }
  // Pointers, not a closure, in the coroutine: the caller may drop the
  // callable that made the step long before the step ends.
  QCoro::Task<> step() { return hang(&timer_, &ended_); }
  bool ended() const { return ended_; }
  // Lets the step finish and waits until it has.
  bool release() {
    if (!ended_) timer_.start(0);
    return waitUntil([this] { return ended_; }, 5000);
  }

 private:
  static QCoro::Task<> hang(QTimer* timer, bool* ended) {
    co_await *timer;
    *ended = true;
  }
  QTimer timer_;
  bool ended_ = false;
};

class LogCapture {
 public:
  LogCapture() {
    auto lines = lines_;
    LoggerController::setConsolePrinter(
        std::make_unique<ConsolePrinter>([lines](const QString& line) { lines->append(line); }));
  }
  ~LogCapture() { LoggerController::setConsolePrinter(std::make_unique<ConsolePrinter>()); }
  const QStringList& lines() const { return *lines_; }
  bool contains(const QString& fragment) const {
    for (const auto& l : *lines_)
      if (l.contains(fragment)) return true;
    return false;
  }
  QString joined() const { return lines_->join(QLatin1Char('\n')); }

 private:
  std::shared_ptr<QStringList> lines_ = std::make_shared<QStringList>();
};

struct TempDir {
  QTemporaryDir dir;
  QString path() const { return dir.path(); }
  QString file(const QString& name) const { return dir.filePath(name); }
};

}  // namespace quorvel::test
