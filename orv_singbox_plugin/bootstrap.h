#pragma once
// The core service's own start-up, run by the application as its first stage.
// Each step is a named, timed stage logged on "bootstrap": logging, the
// application directories, the application identity, the preference store and
// its migration, the log files, the logger's final threshold, the profile
// repository, the active profile (tolerant, 1 s) and the core service object.

#include "core/utils/app_scope.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

class SingboxBootstrap {
 public:
  // Throws the error of the first strict stage that fails.
  static QCoro::Task<> lazyBootstrap(AppScope& scope);

  // Runs one stage with the "bootstrap" log lines; rethrows its error.
  static QCoro::Task<> runStage(const QString& name, std::function<QCoro::Task<>()> task,
                                std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // The same, but a failure or time-out is logged and swallowed.
  static QCoro::Task<> runTolerantStage(const QString& name, std::function<QCoro::Task<>()> task,
                                        std::chrono::milliseconds limit);
};

}  // namespace quorvel
