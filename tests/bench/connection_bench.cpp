// Connection benchmark against the real core library:
//   addByContent of a 200-node document (median of 21 adds), and
//   toggleConnection until "CONNECTED" (median of 11 starts).
// Prints one line per figure.

#include "orv_singbox_plugin/core/database/app_database.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/logger/log_printers.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"
#include "orv_singbox_plugin/features/config_option/data/config_options.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "orv_singbox_plugin/singbox/service/ffi_singbox_service.h"
#include "orv_singbox_plugin/support/profile_documents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorvel;

namespace {

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty; the
// odd counts used here, 21 and 11, have a real middle at index 10 and 5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Tests before waiting, so a state already reached returns at once. It loops because a change may
// lead to some other state first.
QCoro::Task<> until(ConnectionNotifier& n, ConnectionStatus::Kind kind) {
  while (!n.value().is(kind)) co_await nextChange(&n);
}

// Gives the exit code: 1 if the settings do not load or an add fails, otherwise 0. The path is
// taken by value, since a reference might not survive the suspensions. Locals are destroyed in
// reverse order, so objects declared later may refer to earlier ones.
QCoro::Task<int> run(QString settingsPath) {
  auto settings = DeploymentSettings::load(settingsPath);
  if (!settings.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(settings.error()));
    co_return 1;
  }
  QTemporaryDir dir;
  auto store = PreferenceStore::open(dir.filePath(QStringLiteral("p.json")));
  ConfigOptions options(*store, settings.value());
  co_await options.serviceMode().update(singbox::ServiceMode::proxy);
  {
    // Binding to port 0 lets the system choose a free port. The number is read while the socket is
    // open, and the socket is closed before the core needs the port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const qint64 port = probe.serverPort();
    probe.close();
    co_await options.mixedPort().update(port);
  }
  AppDatabase db(dir.filePath(QStringLiteral("db.sqlite")));
  ProfilePathResolver paths(dir.path());
  FFISingboxService core;
  core.init();
  // The profiles are added from text in memory, so no client is needed; an attempt to download
  // would end in an exception instead of network traffic.
  ProfileRepositoryImpl repository(db, paths, core, []() -> SubscriptionHttpClient& {
    throw std::runtime_error("no downloads");
  });
  co_await repository.init();

  // Generated once, outside the timing.
  const QString content = test::validDocument(200);
  const QString name = QStringLiteral("bench");
  std::vector<double> adds;
  // The rounds add to the same database under the same name, so later adds run with the earlier
  // ones already stored.
  for (int i = 0; i < 21; ++i) {
    QElapsedTimer t;
    t.start();
    auto r = co_await repository.addByContent(content, true, name);
    adds.push_back(t.nsecsElapsed() / 1e6);
    if (!r.ok()) {
      std::fprintf(stderr, "add failed: %s\n", qPrintable(r.error().toString()));
      co_return 1;
    }
  }
  std::printf("addByContent 200 nodes: %.2f ms (median of 21, target <= 20 ms)\n", median(adds));

  PreferencesNotifier<bool> startedByUser(PreferencesEntry<bool>(store.get(), QStringLiteral("started_by_user"), false));
  PreferencesNotifier<bool> disableMemoryLimit(
      PreferencesEntry<bool>(store.get(), QStringLiteral("disable_memory_limit"), true));
  HapticService haptic;
  ConnectionRepositoryImpl connection({dir.path(), dir.path(), dir.path()}, core,
                                      std::make_shared<ConnectionPlatformSourceImpl>(),
                                      std::make_shared<test::FixedOptions>(options), paths);
  // Reads from the repository that the adds above have filled, which gives the connection a
  // profile to start with.
  auto active = std::make_shared<ActiveProfile>(repository);
  ConnectionNotifier notifier(connection, active, startedByUser, disableMemoryLimit, haptic);
  std::vector<double> toggles;
  // Just the start is timed. The stop is still awaited, because the next toggle has to begin from
  // the disconnected state to be a start again.
  for (int i = 0; i < 11; ++i) {
    QElapsedTimer t;
    t.start();
    co_await notifier.toggleConnection();
    co_await until(notifier, ConnectionStatus::Kind::connected);
    toggles.push_back(t.nsecsElapsed() / 1e6);
    co_await notifier.toggleConnection();
    co_await until(notifier, ConnectionStatus::Kind::disconnected);
  }
  std::printf("toggle to CONNECTED: %.2f ms (median of 11, target <= 100 ms)\n", median(toggles));
  co_return 0;
}

// Writes the code before quitting, so main reads the finished value once the event loop ends. The
// referenced variable has to outlive the coroutine.
QCoro::Task<> main2(int& code, QString settingsPath) {
  code = co_await run(settingsPath);
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The figures only: the connection's log lines would bury them.
  LoggerController::setConsolePrinter(std::make_unique<ConsolePrinter>([](const QString&) {}));
  // The deployment settings give the option defaults (DNS addresses and such).
  const QString settings = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("config/demo.json");
  // Stays 1, a failure, unless run() gets to its end and replaces it.
  int code = 1;
  // Starts the work from inside the event loop. If the settings fail to load, run() may finish
  // without suspending, and a quit() issued before exec() would have no effect.
  QTimer::singleShot(0, [&code, settings] { main2(code, settings); });
  app.exec();
  return code;
}
