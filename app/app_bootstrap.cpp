/*
 * Builds the shared AppScope at start-up and holds the ways of stopping the connection when the
 * program ends. lazyBootstrap runs its stages one after another through _init or _safeInit, each
 * awaited before the next begins, then decides whether the window opens, and gives the scope to
 * its caller. The quit hook set there and the 401 hook both go through stopConnection, which needs
 * the event loop. abortConnectionAtExit and stopCoreAfterSecondSignal use the blocking stop of the
 * singbox service instead.
 */
#include "app_bootstrap.h"

#include "app/features/home/state/vpn_connection_provider.h"

#include "core/system_tray/system_tray_notifier.h"
#include "core/app_info/app_info.h"
#include "core/autostart/autostart_setting.h"
#include "core/device/device_info.h"
#include "core/network/api_client.h"
#include "core/network/api_setup.h"
#include "core/network/session_store.h"
#include "core/window/window_notifier.h"
#include "orv_singbox_plugin/bootstrap.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "orv_singbox_plugin/core/preferences/preferences.h"
#include "orv_singbox_plugin/core/preferences/preferences_migration.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/timed_stage.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "orv_singbox_plugin/features/profile/notifier/active_profile.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/gen/singbox_native_library.h"
#include "orv_singbox_plugin/singbox/service/ffi_singbox_service.h"
#include "platform/debug_console/debug_console.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorvel {

namespace {

// Until the core service installs its logging hooks, Qt's messages go to the
// debug console.
void consoleMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message) { debugPrint(message); }

}  // namespace

// Without a timeout the stage may take as long as it needs. An error of the action is reported and
// also reaches the caller, which is what makes a stage strict.
QCoro::Task<> AppBootstrap::_init(const QString& name, std::function<QCoro::Task<>()> action,
                                  std::optional<std::chrono::milliseconds> timeout) {
  // The application's stages report on the debug console.
  static const StageReport report{
      [](const QString& stage) { debugPrint(QStringLiteral("initializing [") + stage + QLatin1Char(']')); },
      [](const QString& stage, const QString& error) {
        // A failed stage gives two lines: the error with the stage name in front, then the error
        // text alone.
        debugPrint(QLatin1Char('[') + stage + QStringLiteral("] error: ") + error);
        debugPrint(error);
      },
      [](const QString& stage, qint64 ms) {
        debugPrint(QLatin1Char('[') + stage + QStringLiteral("] initialized in ") + QString::number(ms) +
                   QStringLiteral("ms"));
      }};
  co_await runTimedStage(name, std::move(action), timeout, report);
}

// Turns every exception of the stage, the timeout included, into false. lazyBootstrap ignores the
// result, so a stage run this way must not prepare anything that a later stage cannot do without.
QCoro::Task<bool> AppBootstrap::_safeInit(const QString& name, std::function<QCoro::Task<>()> action) {
  try {
    co_await _init(name, std::move(action), std::chrono::milliseconds(1000));
    co_return true;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<> AppBootstrap::migrateOrClear(PreferenceStore& store) {
  bool failed = false;
  try {
    co_await PreferencesMigration(store).migrate();
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the failure is only noted here and
    // the store is cleared after the handler has ended. An error of clear() itself is not caught
    // and ends the strict stage that called this.
    failed = true;
  }
  if (failed) co_await store.clear();
}

QCoro::Task<std::shared_ptr<AppScope>> AppBootstrap::lazyBootstrap(DeploymentSettings settings,
                                                                   std::function<void(AppScope&)> prepare) {
  qInstallMessageHandler(consoleMessageHandler);
  auto scope = std::make_shared<AppScope>(ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")});
  // The deployment settings enter the scope before prepare and before the first stage, so both can
  // already find them there.
  scope->override(std::make_shared<DeploymentSettings>(std::move(settings)));
  if (prepare) prepare(*scope);
  // The stage lambdas capture this reference. It stays valid across their suspensions because the
  // shared pointer lives in this coroutine's frame until the scope is returned.
  AppScope& s = *scope;

  QElapsedTimer stopwatch;
  // Started after prepare, so the time printed at the end covers the stages and the opening of the
  // window, but not the overrides.
  stopwatch.start();

  co_await _init(QStringLiteral("sb plugin bootstrap"), [&s]() -> QCoro::Task<> {
    co_await SingboxBootstrap::lazyBootstrap(s);
  });
  co_await _init(QStringLiteral("device info"), [&s]() -> QCoro::Task<> {
    co_await s.get<DeviceInfo>().ensureInitialized();
  });
  co_await _init(QStringLiteral("app info"), [&s]() -> QCoro::Task<> {
    AppInfo info = co_await loadAppInfo();
    s.get<AppInfoHolder>().set(std::move(info));
  });
  co_await _init(QStringLiteral("network"), [&s]() -> QCoro::Task<> {
    configureApiClient(s);
    co_return;
  });
  co_await _init(QStringLiteral("directories"), [&s]() -> QCoro::Task<> {
    co_await s.get<AppDirectoriesHolder>().ready();
  });
  co_await _init(QStringLiteral("preferences"), [&s]() -> QCoro::Task<> {
    co_await s.get<PreferenceStoreHandle>().ready();
  });
  // Must follow the "preferences" stage, which waits until the store handle is ready. The stage
  // fails only when clearing fails too, since migrateOrClear absorbs an error of the migration.
  co_await _init(QStringLiteral("preferences migration"), [&s]() -> QCoro::Task<> {
    co_await migrateOrClear(s.get<PreferenceStoreHandle>().store());
  });
  co_await _safeInit(QStringLiteral("autostart"), [&s]() -> QCoro::Task<> {
    co_await s.get<AutostartSetting>().reconcile();
  });
  // The result of get() is dropped: the call is there so that the repository gets built now, where
  // an error still ends start-up.
  co_await _init(QStringLiteral("profile repository"), [&s]() -> QCoro::Task<> {
    s.get<ProfileRepositoryImpl>();
    co_return;
  });
  co_await _safeInit(QStringLiteral("active profile"), [&s]() -> QCoro::Task<> {
    // The local pointer keeps the active profile alive while its first value is awaited.
    std::shared_ptr<ActiveProfile> active = s.watch<ActiveProfile>();
    co_await active->first();
  });
  co_await _safeInit(QStringLiteral("system tray"), [&s]() -> QCoro::Task<> {
    co_await s.get<SystemTrayNotifier>().build();
  });
  co_await _init(QStringLiteral("window controller"), [&s]() -> QCoro::Task<> {
    co_await s.get<WindowNotifier>().build();
  });
  // Quitting stops the connection first (the notifier is built on demand).
  s.get<WindowNotifier>().setAbortConnection([&s]() -> QCoro::Task<> { co_await stopConnection(s); });

  // Of the four combinations only one keeps the window hidden: a silent start with a tray present.
  // The tray stage is tolerant, so a tray that failed to build does not end start-up, and its
  // presence has to be asked for here.
  const bool silent = s.get<WindowNotifier>().startsHidden();
  const Logger log(QStringLiteral("bootstrap"));
  log.debug(silent ? QStringLiteral("silent start [Enabled]") : QStringLiteral("silent start [Disabled]"));
  if (silent && s.get<WindowNotifier>().trayPresent()) {
    log.debug(QStringLiteral("silent start, remain hidden accessible via tray"));
  } else {
    // Without a tray icon a hidden window could never be reached again.
    if (silent) log.warning(QStringLiteral("silent start ignored: no system tray to reopen the window from"));
    s.get<WindowNotifier>().open(false);
  }

  debugPrint(QStringLiteral("bootstrap took ") + QString::number(stopwatch.elapsed()) + QStringLiteral("ms"));
  co_return scope;
}

// The has() test comes first because get() builds what is missing, and a connect flow created only
// to be stopped would know nothing of the running connection.
QCoro::Task<> AppBootstrap::stopConnection(AppScope& scope) {
  // The connect flow's stop keeps the VPN state in step; without it (the
  // window never connected) the core is aborted directly.
  if (scope.has<VpnConnectionProvider>()) {
    co_await scope.get<VpnConnectionProvider>().stop();
  } else {
    co_await scope.get<ConnectionNotifier>().abortConnection();
  }
}

// The hook keeps a plain pointer, so the scope must outlive every request that can still call it.
void AppBootstrap::installUnauthorizedHook(AppScope& scope) {
  AppScope* root = &scope;
  scope.get<ApiClient>().setUnauthorizedHook([root]() -> QCoro::Task<> {
    try {
      co_await stopConnection(*root);
    } catch (...) {
    }
  });
}

QCoro::Task<> AppBootstrap::dropSessionWithoutToken(AppScope& scope) {
  // A credential store that does not answer within a second leaves the
  // session as it is; the first request then waits for it.
  try {
    co_await withTimeout(scope.get<SessionStore>().dropSessionWithoutToken(), std::chrono::seconds(1));
  } catch (...) {
    Logger(QStringLiteral("bootstrap"))
        .warning(QStringLiteral("session check skipped"), QString::fromStdString(errorText(std::current_exception())));
  }
}

// Only connected and connecting need a stop; in the other states the function returns without
// touching the core. The wait blocks the calling thread, so no coroutine has to be resumed after
// the event loop has ended.
void AppBootstrap::abortConnectionAtExit(AppScope& scope) {
  if (!scope.has<ConnectionNotifier>()) return;  // never connected in this run
  const ConnectionNotifier& connection = scope.get<ConnectionNotifier>();
  if (!connection.value().is(ConnectionStatus::Kind::connected) &&
      !connection.value().is(ConnectionStatus::Kind::connecting)) {
    return;
  }
  const Logger log(QStringLiteral("WindowNotifier"));
  log.debug(QStringLiteral("aborting connection at exit"));
  if (!scope.get<FFISingboxService>().stopBlocking(std::chrono::seconds(2))) {
    log.warning(QStringLiteral("error aborting connection on quit"), QStringLiteral("the core did not stop within 2 s"));
  }
}

// This is no coroutine and cannot await quit(), so the task runs detached and needs a live event
// loop to finish. The has() test keeps an early signal from building a window just to close it.
void AppBootstrap::quitOnSignal(AppScope* scope) {
  if (scope && scope->has<WindowNotifier>()) {
    runDetached(scope->get<WindowNotifier>().quit());
  } else {
    QCoreApplication::exit(0);
  }
}

// Takes no scope and reaches the core through static calls only, since the scope's objects may be
// in use by the quit path that the first signal started.
void AppBootstrap::stopCoreAfterSecondSignal() {
  // A core never loaded has nothing to stop (and is not loaded for it).
  if (!SingboxNativeLibrary::instance().loaded()) return;
  const Logger log(QStringLiteral("app"));
  log.warning(QStringLiteral("a second quit signal: stopping the core and ending at once"));
  if (!FFISingboxService::stopBlocking(std::chrono::seconds(2))) {
    log.warning(QStringLiteral("error aborting connection on quit"), QStringLiteral("the core did not stop within 2 s"));
  }
}

}  // namespace quorvel
