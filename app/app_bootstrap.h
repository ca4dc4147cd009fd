#pragma once
// AppBootstrap: brings every service up in a fixed order before the first
// screen exists. Each stage is named and timed on the debug console:
//   "initializing [<name>]", "[<name>] initialized in <n>ms",
//   "[<name>] error: <error>".
// Strict stages end start-up on failure; tolerant ones are bounded to 1000 ms
// and their failure only yields nothing.

#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "platform/preference_store/preference_store.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AppBootstrap {
 public:
  // Runs all stages and gives the shared state scope; throws the error of the
  // first strict stage that fails. `prepare` may add overrides to the new
  // scope before any stage runs (tests).
  static QCoro::Task<std::shared_ptr<AppScope>> lazyBootstrap(
      DeploymentSettings settings, std::function<void(AppScope&)> prepare = {});

  static QCoro::Task<> _init(const QString& name, std::function<QCoro::Task<>()> action,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Runs the preference migration; when it fails in any way the whole store is
  // cleared instead and the program goes on with defaults.
  static QCoro::Task<> migrateOrClear(PreferenceStore& store);

  // Returns false when the stage failed or timed out.
  static QCoro::Task<bool> _safeInit(const QString& name, std::function<QCoro::Task<>()> action);

  // After start-up: a 401 reply of the service aborts the core connection
  // (and waits for it) before the session is cleared; an error of the abort
  // is swallowed.
  // Stops the connection: the connect flow's stop when it exists, else the core aborted.
  static QCoro::Task<> stopConnection(AppScope& scope);
  static void installUnauthorizedHook(AppScope& scope);
  // Before the first screen: a session marked signed in whose token could
  // not be loaded is signed out (waits at most 1 s for the credential store).
  static QCoro::Task<> dropSessionWithoutToken(AppScope& scope);
  // When the program ends without the quit path (the desktop session ended
  // the event loop, or the display went away): stops a running or starting
  // core without the event loop, waiting at most 2 s.
  static void abortConnectionAtExit(AppScope& scope);
  // SIGTERM/SIGINT (QuitSignalWatcher): the first takes the window's quit
  // path, so the connection is aborted and the logs are complete; before the
  // window exists (no scope, or no window yet) it just ends the event loop.
  static void quitOnSignal(AppScope* scope);
  // A second signal while that runs: the core is stopped without the event
  // loop (at most 2 s), which puts the desktop's proxy settings back. Runs on
  // the signal watcher's thread; the process ends right after.
  static void stopCoreAfterSecondSignal();
};

}  // namespace quorvel
