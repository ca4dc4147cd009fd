// The quorvel executable: reads its command line (CommandLine), the deployment
// settings, runs the start-up stages and hands the shared state scope to the
// user interface.

#include "app_bootstrap.h"
#include "command_line.h"
#include "core/theme/app_theme.h"
#include "quorvel_app.h"
#include "core/device/distribution_channel.h"
#include "core/device/native_bridge.h"
#include "core/single_instance/single_instance.h"
#include "core/window/start_request.h"
#include "core/window/window_notifier.h"
#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "platform/analytics/analytics_client.h"
#include "platform/plugin_host/plugin_host.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "platform/debug_console/debug_console.h"
#include "platform/unix_signals/quit_signal_watcher.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::shared_ptr<quorvel::AppScope> rootScope;
std::unique_ptr<quorvel::SingleInstance> singleInstance;
bool activationPending = false;

// A later launch asked for the window: show it and give it the focus (once
// start-up has built it; until then the request waits).
void onActivationRequested() {
  if (rootScope && rootScope->has<quorvel::WindowNotifier>()) {
    quorvel::Logger(QStringLiteral("app")).info(QStringLiteral("a second launch asked for the window"));
    rootScope->get<quorvel::WindowNotifier>().open(true);
  } else {
    activationPending = true;
  }
}

QCoro::Task<> startApplication(quorvel::DeploymentSettings settings, quorvel::StartRequest request) {
  using namespace quorvel;
  // Before anything is built: a second launch only brings the running window
  // to the front.
  singleInstance = std::make_unique<SingleInstance>();
  const SingleInstance::Role role = co_await singleInstance->claim();
  if (role == SingleInstance::Role::secondary) {
    debugPrint(QStringLiteral("Quorvel is already running; its window was brought to the front"));
    QCoreApplication::exit(0);
    co_return;
  }
  QObject::connect(singleInstance.get(), &SingleInstance::activationRequested, singleInstance.get(),
                   onActivationRequested);
  // What this start was asked for (--minimized), for the window's first show.
  std::function<void(AppScope&)> prepare = [request](AppScope& scope) {
    scope.override(std::make_shared<StartRequest>(request));
  };
  try {
    rootScope = co_await AppBootstrap::lazyBootstrap(std::move(settings), prepare);
  } catch (...) {
    debugPrint(QStringLiteral("Quorvel could not start: ") +
               QString::fromStdString(errorText(std::current_exception())));
    QCoreApplication::exit(1);
    co_return;
  }
  // A 401 reply of the service aborts the core connection first.
  AppBootstrap::installUnauthorizedHook(*rootScope);
  // A session whose token did not survive the restart cannot be used.
  co_await AppBootstrap::dropSessionWithoutToken(*rootScope);
  rootScope->get<QuorvelApp>().start();
  if (activationPending) {
    activationPending = false;
    onActivationRequested();
  }

  // The desktop host's part: answer the native bridge with the deployment's
  // channel and load the platform plug-in from beside the executable.
  PluginHost& host = rootScope->get<PluginHost>();
  NativeBridge::answerChannel(host.messenger(), rootScope->get<DeploymentSettings>().distributionChannel);
  const QString plugin =
      QDir(QCoreApplication::applicationDirPath()).filePath(PluginHost::libraryFileName(QStringLiteral("orv_singbox_plugin_plugin")));
  const QString pluginError = host.loadPlugin(plugin, "OrvSingboxPluginCApiRegisterWithRegistrar");
  if (!pluginError.isEmpty()) Logger(QStringLiteral("app")).warning(QStringLiteral("platform plug-in not loaded: ") + pluginError);

  std::shared_ptr<AppScope> scope = rootScope;
  const QString channel = co_await NativeBridge(host.messenger()).getChannel();
  scope->get<DistributionChannel>().set(channel);
  auto& analytics = scope->get<AnalyticsClient>();
  analytics.init(scope->get<DeploymentSettings>().analyticsKey, QString(), channel);
  analytics.setManualPageCollection(true);
}

// Set once main() is past the event loop: an exit() before that did not
// come through main().
std::atomic<bool> leavingMain{false};

// The program was ended without the quit path: the window system's library
// calls exit() from inside the event loop when the display goes away (Qt on
// X11: "The X11 connection broke"). The widgets and the loop cannot be used
// any more and tearing them down would crash, so stop the core without the
// event loop (at most 2 s), note it, and end at once. The log printers have
// already written every line.
void onExitOutsideMain() {
  if (leavingMain.exchange(true)) return;
  quorvel::Logger(QStringLiteral("app")).warning(QStringLiteral("the display went away; quitting"));
  if (rootScope) quorvel::AppBootstrap::abortConnectionAtExit(*rootScope);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // The command line first: --version, --help and a refusal need neither a
  // display nor the deployment settings, and never meet a running instance.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const quorvel::CommandLine line = quorvel::CommandLine::parse(arguments);
  switch (line.action) {
    case quorvel::CommandLine::Action::version:
      std::fputs("Quorvel " QUORVEL_VERSION "\n", stdout);
      return 0;
    case quorvel::CommandLine::Action::help:
      std::fputs(line.helpText().toLocal8Bit().constData(), stdout);
      return 0;
    case quorvel::CommandLine::Action::refuse:
      std::fprintf(stderr, "quorvel: %s (quorvel --help lists the options)\n", line.problem.toLocal8Bit().constData());
      return 2;
    case quorvel::CommandLine::Action::run:
      break;
  }

  // The web engine module, opened on the first web view, wants the OpenGL
  // contexts shared, which can only be asked for before the application
  // exists. An attribute only: nothing of the engine is loaded here.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
  // The menu entry's name (packaging/linux): desktops match the window to it, icon included.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.quorvel.Quorvel"));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/app_icon.png")));
  quorvel::AppTheme::apply(app);

  const QString path = quorvel::DeploymentSettings::resolvePath(app.arguments(), app.applicationDirPath());
  auto settings = quorvel::DeploymentSettings::load(path);
  if (!settings.ok()) {
    quorvel::debugPrint(settings.error());
    return 2;
  }
  quorvel::QuitSignalWatcher quitSignals(quorvel::AppBootstrap::stopCoreAfterSecondSignal);
  QObject::connect(&quitSignals, &quorvel::QuitSignalWatcher::quitRequested, &app,
                   [] { quorvel::AppBootstrap::quitOnSignal(rootScope.get()); });
  QTimer::singleShot(0, [s = std::move(settings).value(), request = quorvel::StartRequest{line.minimized}]() mutable {
    quorvel::runDetached(startApplication(std::move(s), request));
  });
  std::atexit(onExitOutsideMain);
  int code = app.exec();
  leavingMain = true;
  // The event loop can also end without "退出" (the desktop session ends):
  // the connection is aborted all the same.
  if (rootScope && rootScope->has<quorvel::WindowNotifier>() &&
      !rootScope->get<quorvel::WindowNotifier>().isQuitting()) {
    quorvel::AppBootstrap::abortConnectionAtExit(*rootScope);
  }
  rootScope.reset();
  singleInstance.reset();
  return code;
}
