#pragma once
// runTimedStage: one named start-up stage, timed, optionally bounded.
//
//   co_await runTimedStage(QStringLiteral("preferences"), task, 1000ms, report);
//
// The report says where the stage's three lines go (the application's
// console, the "bootstrap" logger): before it starts, when it fails (the
// error is then rethrown, a time-out as TimeoutError) and when it finished,
// with its milliseconds. The task's callable is kept alive as long as the
// coroutine it made runs, also past a time-out.

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

struct StageReport {
  std::function<void(const QString& name)> starting;
  std::function<void(const QString& name, const QString& error)> failed;
  std::function<void(const QString& name, qint64 elapsedMs)> finished;
};

QCoro::Task<> runTimedStage(const QString& name, std::function<QCoro::Task<>()> task,
                            std::optional<std::chrono::milliseconds> limit, const StageReport& report);

}  // namespace quorvel
