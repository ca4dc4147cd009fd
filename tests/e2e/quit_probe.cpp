// The app's own start-up and quit path in a process of its own, connected
// through whichever core library is found first on the library path: start
// up, add a profile, connect, then "退出" (WindowNotifier::quit) and end the
// way main() does. The quit tests time this process's exit.
//
//   quit_probe <deployment.json>          prints "connected" before quitting
//   quit_probe <deployment.json> --stay   prints "connected" and stays connected
//                                         (to be killed, or quit by a signal:
//                                         SIGTERM/SIGINT are handled as main()
//                                         handles them, and the quit path waits
//                                         1 s before the abort, as the connect
//                                         flow's stop does)

#include "app/app_bootstrap.h"
#include "app/core/window/window_notifier.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "platform/debug_console/debug_console.h"
#include "platform/unix_signals/quit_signal_watcher.h"

#include <QApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace {

std::shared_ptr<quorvel::AppScope> scope;

bool stay = false;

QCoro::Task<> connectThenQuit(quorvel::DeploymentSettings settings) {
  using namespace quorvel;
  scope = co_await AppBootstrap::lazyBootstrap(std::move(settings));
  auto added = co_await scope->get<ProfileRepositoryImpl>().addByContent(QStringLiteral(R"({"outbounds":[{"type":"direct","tag":"direct"}]})"), true,
                                                                          QStringLiteral("probe"));
  if (!added.ok()) {
    debugPrint(QStringLiteral("profile refused: ") + added.error().toString());
    QCoreApplication::exit(3);
    co_return;
  }
  ConnectionNotifier& connection = scope->get<ConnectionNotifier>();
  co_await connection.toggleConnection();
  // Polled, so that "退出" runs from the event loop as a tap on the tray's
  // menu does, not inside the delivery of the holder's signal.
  while (!connection.isServiceRunning()) {
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(10);
    co_await tick;
  }
  if (stay) {
    AppScope* root = scope.get();
    scope->get<WindowNotifier>().setAbortConnection([root]() -> QCoro::Task<> {
      QTimer pause;
      pause.setSingleShot(true);
      pause.start(1000);
      co_await pause;
      co_await AppBootstrap::stopConnection(*root);
    });
  }
  debugPrint(QStringLiteral("connected"));
  if (stay) co_return;
  co_await scope->get<WindowNotifier>().quit();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 2) return 2;
  stay = argc > 2 && QByteArray(argv[2]) == "--stay";
  auto settings = quorvel::DeploymentSettings::load(QString::fromLocal8Bit(argv[1]));
  if (!settings.ok()) return 2;
  quorvel::QuitSignalWatcher quitSignals(quorvel::AppBootstrap::stopCoreAfterSecondSignal);
  QObject::connect(&quitSignals, &quorvel::QuitSignalWatcher::quitRequested, &app,
                   [] { quorvel::AppBootstrap::quitOnSignal(scope.get()); });
  QTimer::singleShot(0, [s = std::move(settings).value()]() mutable { quorvel::runDetached(connectThenQuit(std::move(s))); });
  const int code = app.exec();
  scope.reset();
  return code;
}
