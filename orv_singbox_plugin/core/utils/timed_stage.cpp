/*
 * Runs a stage's callable and reports its start and its outcome, with errors and time-outs sharing
 * one catch block.
 */
#include "timed_stage.h"

#include "async.h"

#include <QElapsedTimer>

#include <memory>

namespace quorvel {

namespace {

// The unused parameter is the point: a coroutine lambda reads its captures from the callable, so
// this frame holds a reference until the task ends.
QCoro::Task<> holding(std::shared_ptr<std::function<QCoro::Task<>()>>, QCoro::Task<> task) {
  co_await std::move(task);
}

}  // namespace

QCoro::Task<> runTimedStage(const QString& name, std::function<QCoro::Task<>()> task,
                            std::optional<std::chrono::milliseconds> limit, const StageReport& report) {
  QElapsedTimer stopwatch;
  stopwatch.start();
  report.starting(name);
  try {
    auto owner = std::make_shared<std::function<QCoro::Task<>()>>(std::move(task));
    auto running = holding(owner, (*owner)());
    if (limit) {
      co_await withTimeout(std::move(running), *limit);
    } else {
      co_await std::move(running);
    }
  } catch (...) {
    report.failed(name, QString::fromStdString(errorText(std::current_exception())));
    throw;
  }
  report.finished(name, stopwatch.elapsed());
}

}  // namespace quorvel
