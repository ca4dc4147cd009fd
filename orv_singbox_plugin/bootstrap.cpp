/*
 * Brings the core service up as a fixed chain of named stages, each awaited before the next
 * begins. Later stages use what earlier ones left in the AppScope: the working directory gives the
 * log paths and the proxy record, and the preference store must be ready and migrated before a
 * preference is read. A stage fails by throwing, which ends the whole chain, except for the active
 * profile, whose failure or time-out is passed over.
 */
#include "bootstrap.h"

#include "platform/system_proxy/system_proxy.h"

#include "core/directories/app_directories.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "core/model/app_info_holder.h"
#include "core/preferences/preference_store_handle.h"
#include "core/preferences/preferences.h"
#include "core/preferences/preferences_migration.h"
#include "core/utils/async.h"
#include "core/utils/timed_stage.h"
#include "features/log/log_repository.h"
#include "features/profile/data/profile_repository.h"
#include "features/profile/notifier/active_profile.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace quorvel {

namespace {

const Logger& bootLog() {
  static const Logger log(QStringLiteral("bootstrap"));
  return log;
}

}  // namespace

QCoro::Task<> SingboxBootstrap::runStage(const QString& name, std::function<QCoro::Task<>()> task,
                                         std::optional<std::chrono::milliseconds> limit) {
  // One report serves every stage: its lambdas capture nothing and receive the stage name as an
  // argument, so a static is enough.
  static const StageReport report{
      [](const QString& stage) { bootLog().info(QStringLiteral("initializing [") + stage + QLatin1Char(']')); },
      [](const QString& stage, const QString& error) {
        bootLog().error(QLatin1Char('[') + stage + QStringLiteral("] error initializing"), error);
      },
      [](const QString& stage, qint64 ms) {
        bootLog().debug(QLatin1Char('[') + stage + QStringLiteral("] initialized in ") + QString::number(ms) +
                        QStringLiteral("ms"));
      }};
  co_await runTimedStage(name, std::move(task), limit, report);
}

QCoro::Task<> SingboxBootstrap::runTolerantStage(const QString& name, std::function<QCoro::Task<>()> task,
                                                 std::chrono::milliseconds limit) {
  try {
    // The limit bounds the wait as well, so a stage that hangs cannot hold up the start for longer
    // than that.
    co_await runStage(name, std::move(task), limit);
  } catch (...) {
  }
}

QCoro::Task<> SingboxBootstrap::lazyBootstrap(AppScope& scope) {
  // Comes before the first stage because runStage already logs; the log file can only follow once
  // the working directory is known.
  LoggerController::preInit();
  LoggerController::installUnhandledErrorHandlers();
  QElapsedTimer stopwatch;
  stopwatch.start();

  // The stage lambdas hold scope by reference, so the caller must keep it alive until the returned
  // task has finished.
  co_await runStage(QStringLiteral("directories"), [&scope]() -> QCoro::Task<> {
    co_await scope.get<AppDirectoriesHolder>().ready();
  });
  const AppDirectories& dirs = scope.get<AppDirectoriesHolder>().value();
  LogPathResolver paths{dirs.workingDir};
  LoggerController::init(paths.appFile());

  co_await runStage(QStringLiteral("app info"), [&scope]() -> QCoro::Task<> {
    scope.get<AppInfoEntityHolder>();
    co_return;
  });

  co_await runStage(QStringLiteral("preferences"), [&scope]() -> QCoro::Task<> {
    co_await scope.get<PreferenceStoreHandle>().ready();
  });

  co_await runStage(QStringLiteral("preferences migration"), [&scope]() -> QCoro::Task<> {
    try {
      co_await PreferencesMigration(scope.get<PreferenceStoreHandle>().store()).migrate();
    } catch (...) {
      // Logged here under its own message, then rethrown so that the stage still fails and no
      // later step reads unmigrated preferences.
      bootLog().error(QStringLiteral("preferences migration failed"),
                      QString::fromStdString(errorText(std::current_exception())));
      throw;
    }
  });

  // Read only after the migration, so the value comes from the migrated store; postInit receives
  // it further down.
  const bool debugMode = scope.get<Preferences>().debugMode().value();

  std::function<QCoro::Task<>()> prepareLogs = [paths]() -> QCoro::Task<> {
    auto result = co_await LogRepositoryImpl(paths).init();
    // A stage reports failure only by exception, so a failed Result is turned into one here and
    // again for the profile repository.
    if (!result.ok()) throw std::runtime_error(result.error().toString().toStdString());
  };
  co_await runStage(QStringLiteral("logs repository"), std::move(prepareLogs));

  co_await runStage(QStringLiteral("logger controller"), [debugMode]() -> QCoro::Task<> {
    LoggerController::postInit(debugMode);
    co_return;
  });

  bootLog().info(scope.get<AppInfoEntityHolder>().value().format());

  co_await runStage(QStringLiteral("profile repository"), [&scope]() -> QCoro::Task<> {
    auto result = co_await scope.get<ProfileRepositoryImpl>().init();
    if (!result.ok()) throw std::runtime_error(result.error().toString().toStdString());
  });

  // Waits for the first value of the active profile, for at most one second. It follows the
  // profile repository stage, whose init() has succeeded by then.
  co_await runTolerantStage(
      QStringLiteral("active profile"),
      [&scope]() -> QCoro::Task<> {
        std::shared_ptr<ActiveProfile> active = scope.watch<ActiveProfile>();
        co_await active->first();
      },
      std::chrono::milliseconds(1000));

  // Desktop proxy settings that a crash or kill left pointing at the core are
  // put back at every start, not only at the next connect.
  co_await runStage(QStringLiteral("system proxy"), [&scope]() -> QCoro::Task<> {
    // From UTF-16: a path made from a UTF-8 std::string is not read as UTF-8 on Windows.
    const QString workingDir = scope.get<AppDirectoriesHolder>().value().workingDir;
    const std::filesystem::path record = QFileInfo(workingDir).filesystemFilePath() / "system-proxy.json";
    const sysproxy::Log log = [](bool warning, const std::string& text) {
      warning ? bootLog().warning(QString::fromStdString(text)) : bootLog().info(QString::fromStdString(text));
    };
    // The record's presence is the sign that settings were left behind; without it the desktop is
    // not even probed.
    if (std::filesystem::exists(record)) {
      std::unique_ptr<sysproxy::DesktopProxy> desktop = sysproxy::detectDesktopProxy();
      sysproxy::ProxyGuard::restoreLeftover(record, log, desktop.get());
    }
    co_return;
  });

  // Runs after the proxy stage, so leftover settings are dealt with before this service is
  // initialised.
  co_await runStage(QStringLiteral("sing-box"), [&scope]() -> QCoro::Task<> {
    scope.get<FFISingboxService>().init();
    co_return;
  });

  bootLog().info(QStringLiteral("sb plugin bootstrap took [") + QString::number(stopwatch.elapsed()) +
                 QStringLiteral("ms]"));
}

}  // namespace quorvel
