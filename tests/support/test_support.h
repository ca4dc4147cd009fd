#pragma once
// Helpers shared by the Qt test suites.
//
//   runSync(task)      runs a coroutine to completion on the test's event loop
//                      and gives its result (rethrows its error).
//   LogCapture         collects every console line while it lives.
//   TempDir            a fresh folder removed at the end of the test.
//   waitUntil(done)    runs the event loop until done() holds or the time
//                      limit passed; gives done().

#include "orv_singbox_plugin/core/logger/log_printers.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QStringList>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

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
