// Boots the real quorvel binary on the offscreen platform and stops it the way
// a desktop session does (SIGTERM); its command line, answered before any
// display, deployment file or running instance matters.

#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>
#include <map>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Starts `program` (the quorvel binary unless told) with its per-user files
// in `home`; `env` adds to or overrides the environment.
QProcess* startApp(const quorvel::test::TempDir& home, const QStringList& args,
                   const std::map<QString, QString>& extraEnv = {},
                   const QString& program = QStringLiteral(QUORVEL_BINARY)) {
  auto* p = new QProcess();
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  // The autostart folder too: a start never reads this machine's own.
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
  env.remove(QStringLiteral("QUORVEL_DEPLOYMENT"));
  for (const auto& [name, value] : extraEnv) env.insert(name, value);
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::MergedChannels);
  p->start(program, args);
  return p;
}

// Waits until the process prints `text` or ends. The bound is far above a
// normal start (a second or two): a loaded machine or a sanitizer build takes
// several times longer, and the awaited line ends the wait anyway.
bool waitForOutput(QProcess* p, const QByteArray& text, QByteArray& seen) {
  QElapsedTimer waited;
  waited.start();
  while (!seen.contains(text) && waited.elapsed() < 90000) {
    p->waitForReadyRead(100);
    seen += p->readAll();
    if (p->state() == QProcess::NotRunning) {
      seen += p->readAll();
      break;
    }
  }
  return seen.contains(text);
}

}  // namespace

TEST(AppStart, StartsWritesItsLogAndQuitsCleanlyOnSigterm) {
  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> app(startApp(home, {"--deployment", QUORVEL_DEMO_SETTINGS}));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(app.get(), "\nbootstrap took ", seen)) << seen.toStdString();
  EXPECT_TRUE(seen.contains("initializing [window controller]"));
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Quorvel/app.log"))));
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Quorvel/preferences.json"))));

  ::kill(pid_t(app->processId()), SIGTERM);
  ASSERT_TRUE(app->waitForFinished(30000));
  EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app->exitCode(), 0);
  QFile log(home.file(QStringLiteral("Quorvel/app.log")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray content = log.readAll();
  EXPECT_TRUE(content.contains("[I] bootstrap: sb plugin bootstrap took ["));
  EXPECT_FALSE(content.contains("platform plug-in not loaded")) << content.toStdString();
}

TEST(AppStart, BadDeploymentSettingsStopWithOneLine) {
  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> app(startApp(home, {"--deployment", home.file(QStringLiteral("missing.json"))}));
  ASSERT_TRUE(app->waitForFinished(30000));
  EXPECT_EQ(app->exitCode(), 2);
  QByteArray out = app->readAll().trimmed();
  EXPECT_FALSE(out.contains('\n')) << out.toStdString();
  EXPECT_TRUE(out.contains("missing.json: file not found")) << out.toStdString();
}

namespace {

QByteArray readLog(const quorvel::test::TempDir& home) {
  QFile log(home.file(QStringLiteral("Quorvel/app.log")));
  return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void stop(QProcess* app) {
  ::kill(pid_t(app->processId()), SIGTERM);
  app->waitForFinished(30000);
}

}  // namespace

TEST(AppStart, ASecondLaunchBringsTheRunningWindowForwardAndEnds) {
  quorvel::test::TempDir home;
  const QStringList args = {"--deployment", QUORVEL_DEMO_SETTINGS};
  std::unique_ptr<QProcess> first(startApp(home, args));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(first.get(), "\nbootstrap took ", seen)) << seen.toStdString();

  std::unique_ptr<QProcess> second(startApp(home, args));
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  const QByteArray out = second->readAll();
  EXPECT_TRUE(out.contains("Quorvel is already running")) << out.toStdString();
  EXPECT_FALSE(out.contains("initializing [")) << out.toStdString();

  for (int i = 0; i < 50 && !readLog(home).contains("a second launch asked for the window"); ++i) {
    first->waitForFinished(100);
  }
  EXPECT_TRUE(readLog(home).contains("a second launch asked for the window"));
  EXPECT_EQ(first->state(), QProcess::Running);
  stop(first.get());
  EXPECT_EQ(first->exitCode(), 0);
}

TEST(AppStart, TheSocketOfAKilledInstanceDoesNotBlockTheNextStart) {
  quorvel::test::TempDir home;
  const QStringList args = {"--deployment", QUORVEL_DEMO_SETTINGS};
  std::unique_ptr<QProcess> crashed(startApp(home, args));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(crashed.get(), "\nbootstrap took ", seen)) << seen.toStdString();
  ::kill(pid_t(crashed->processId()), SIGKILL);
  ASSERT_TRUE(crashed->waitForFinished(30000));

  std::unique_ptr<QProcess> next(startApp(home, args));
  QByteArray started;
  ASSERT_TRUE(waitForOutput(next.get(), "\nbootstrap took ", started)) << started.toStdString();
  EXPECT_FALSE(started.contains("already running"));
  stop(next.get());
  EXPECT_EQ(next->exitCode(), 0);
}

TEST(AppQuit, EndsEvenWhenACoreCallNeverReturns) {
  // Connected through a core whose stop() hangs; "退出" gives the abort its
  // 2 seconds and the process then ends without joining the stuck call.
  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> app(
      startApp(home, {QUORVEL_DEMO_SETTINGS}, {}, QStringLiteral(STALLED_QUIT_PROBE_BINARY)));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(app.get(), "\nconnected", seen)) << seen.toStdString();
  QElapsedTimer quitting;
  quitting.start();
  ASSERT_TRUE(app->waitForFinished(8000)) << "still running after 8 s";
  EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app->exitCode(), 0);
  EXPECT_LT(quitting.elapsed(), 6000);  // 2 s for the abort and a short wait, far from a hang
  const QByteArray log = readLog(home);
  EXPECT_TRUE(log.contains("error aborting connection on quit")) << log.toStdString();
  EXPECT_TRUE(log.contains("a core call did not return; leaving it behind")) << log.toStdString();
}

namespace {

// A display of its own: Xvfb on a free display number, run by `server`.
// Gives the number, or -1 when it did not start.
int startXvfb(QProcess& server) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) {
    ADD_FAILURE() << "Xvfb is installed by scripts/install-deps";
    return -1;
  }
  int display = 70 + int(::getpid() % 200);
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) ++display;
  server.setProcessChannelMode(QProcess::MergedChannels);
  server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (!server.waitForStarted(5000)) return -1;
  for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i) QThread::msleep(50);
  return display;
}

}  // namespace

TEST(AppQuit, ALostDisplayEndsTheProgramWithoutACrash) {
  QProcess server;
  const int display = startXvfb(server);
  ASSERT_GE(display, 0);

  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> app(startApp(home, {"--deployment", QUORVEL_DEMO_SETTINGS},
                                         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                          {QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display)}}));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(app.get(), "window shown", seen)) << seen.toStdString();

  ::kill(pid_t(server.processId()), SIGKILL);
  server.waitForFinished(5000);
  ASSERT_TRUE(app->waitForFinished(30000));
  seen += app->readAll();
  EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << seen.toStdString();
  EXPECT_EQ(app->exitCode(), 0);
  EXPECT_TRUE(readLog(home).contains("the display went away; quitting")) << readLog(home).toStdString();
}

namespace {

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// GNOME's proxy settings in a private keyfile under `home`, set to an earlier,
// non-default proxy; the environment that points GIO at it.
std::map<QString, QString> earlierDesktopProxy(const quorvel::test::TempDir& home, QString& keyfile) {
  keyfile = home.file(QStringLiteral("config/glib-2.0/settings/keyfile"));
  QDir().mkpath(QFileInfo(keyfile).path());
  QFile file(keyfile);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[system/proxy]\nmode='auto'\n\n[system/proxy/http]\nhost='proxy.corp.example'\nport=3128\n");
  return {{QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile")},
          {QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config"))}};
}

QStringList proxyRecords(const quorvel::test::TempDir& home) {
  QStringList records;
  QDirIterator it(home.path(), {QStringLiteral("system-proxy.json")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) records << it.next();
  return records;
}

// The quit probe, connected (the default service mode points the desktop's
// proxy at the core) and staying so; null when it did not connect.
std::unique_ptr<QProcess> connectedProbe(const quorvel::test::TempDir& home, const std::map<QString, QString>& desktop,
                                         const QString& keyfile) {
  std::unique_ptr<QProcess> probe(
      startApp(home, {QUORVEL_DEMO_SETTINGS, QStringLiteral("--stay")}, desktop, QStringLiteral(QUIT_PROBE_BINARY)));
  QByteArray seen;
  if (!waitForOutput(probe.get(), "\nconnected", seen)) {
    ADD_FAILURE() << seen.toStdString();
    return nullptr;
  }
  EXPECT_TRUE(readText(keyfile).contains(QStringLiteral("mode='manual'"))) << readText(keyfile).toStdString();
  EXPECT_TRUE(readText(keyfile).contains(QStringLiteral("port=12334")));
  return probe;
}

void expectEarlierProxy(const QString& keyfile) {
  const QString restored = readText(keyfile);
  EXPECT_TRUE(restored.contains(QStringLiteral("mode='auto'"))) << restored.toStdString();
  EXPECT_TRUE(restored.contains(QStringLiteral("host='proxy.corp.example'"))) << restored.toStdString();
  EXPECT_TRUE(restored.contains(QStringLiteral("port=3128"))) << restored.toStdString();
}

}  // namespace

TEST(SystemProxyAtStart, AKilledConnectionsSettingsAreBackAfterTheNextStart) {
  quorvel::test::TempDir home;
  QString keyfile;
  const std::map<QString, QString> desktop = earlierDesktopProxy(home, keyfile);

  // A connected process, killed.
  std::unique_ptr<QProcess> connected = connectedProbe(home, desktop, keyfile);
  ASSERT_NE(connected, nullptr);
  ::kill(pid_t(connected->processId()), SIGKILL);
  ASSERT_TRUE(connected->waitForFinished(30000));
  const QStringList records = proxyRecords(home);
  ASSERT_EQ(records.size(), 1) << "the record a crash leaves";

  // The next start of the application puts the earlier settings back.
  std::unique_ptr<QProcess> next(startApp(home, {"--deployment", QUORVEL_DEMO_SETTINGS}, desktop));
  QByteArray started;
  ASSERT_TRUE(waitForOutput(next.get(), "\nbootstrap took ", started)) << started.toStdString();
  EXPECT_TRUE(started.contains("restored the gnome proxy settings")) << started.toStdString();
  expectEarlierProxy(keyfile);
  EXPECT_FALSE(QFile::exists(records.first()));
  stop(next.get());
}

TEST(AppQuit, ASecondSignalWhileQuittingStillPutsTheProxySettingsBack) {
  // A terminal's Ctrl+C (SIGINT), then the script around it (SIGTERM) while
  // the quit path waits before its abort.
  quorvel::test::TempDir home;
  QString keyfile;
  const std::map<QString, QString> desktop = earlierDesktopProxy(home, keyfile);
  std::unique_ptr<QProcess> connected = connectedProbe(home, desktop, keyfile);
  ASSERT_NE(connected, nullptr);
  ASSERT_EQ(proxyRecords(home).size(), 1);

  ::kill(pid_t(connected->processId()), SIGINT);
  QThread::msleep(50);
  ::kill(pid_t(connected->processId()), SIGTERM);
  ASSERT_TRUE(connected->waitForFinished(30000));
  EXPECT_EQ(connected->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(connected->exitCode(), 130);
  expectEarlierProxy(keyfile);
  EXPECT_TRUE(proxyRecords(home).isEmpty()) << "a record left for another start: "
                                            << proxyRecords(home).join(QLatin1Char(' ')).toStdString();
}

TEST(AppQuit, ASigintIgnoredByTheStartingShellStaysIgnored) {
  // A shell starts background commands with SIGINT ignored; "exec" keeps that.
  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> app(startApp(
      home,
      {QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$0\" --deployment \"$1\""),
       QStringLiteral(QUORVEL_BINARY), QStringLiteral(QUORVEL_DEMO_SETTINGS)},
      {}, QStringLiteral("/bin/sh")));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(app.get(), "\nbootstrap took ", seen)) << seen.toStdString();
  ::kill(pid_t(app->processId()), SIGINT);
  EXPECT_FALSE(app->waitForFinished(1000)) << "a SIGINT the shell ignored ended the program";
  stop(app.get());
  EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app->exitCode(), 0);
}

namespace {

struct Finished {
  int code = -1;
  QByteArray out, err;
};

// Runs the binary to its end with `args`: no display, no deployment settings
// in the environment, and a folder of its own to start in.
Finished runToEnd(const quorvel::test::TempDir& home, const QStringList& args,
                  const QString& program = QStringLiteral(QUORVEL_BINARY)) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUORVEL_DEPLOYMENT"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(home.path());
  p.start(program, args);
  Finished f;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return f;
  }
  f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  f.out = p.readAllStandardOutput();
  f.err = p.readAllStandardError();
  return f;
}

}  // namespace

TEST(CommandLine, VersionHelpAndRefusalsNeedNoDisplayNorSettings) {
  quorvel::test::TempDir home;
  struct Case {
    QStringList args;
    int code;
    const char* out;  // the start of standard output
    const char* err;  // standard error, exactly
  };
  const Case cases[] = {
      {{"--version"}, 0, "Quorvel " QUORVEL_VERSION "\n", ""},
      {{"-v"}, 0, "Quorvel " QUORVEL_VERSION "\n", ""},
      // A deployment file that is not there does not matter to --version.
      {{"--deployment", "/nonexistent.json", "--version"}, 0, "Quorvel " QUORVEL_VERSION "\n", ""},
      {{"--help"}, 0, "Usage: quorvel [--minimized] [--deployment FILE]\n", ""},
      {{"--bogus"}, 2, "", "quorvel: unknown option \"--bogus\" (quorvel --help lists the options)\n"},
      {{"--minimized", "extra"}, 2, "", "quorvel: unexpected argument \"extra\" (quorvel --help lists the options)\n"},
      {{"--deployment"}, 2, "", "quorvel: option --deployment needs a file (quorvel --help lists the options)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const Finished f = runToEnd(home, c.args);
    EXPECT_EQ(f.code, c.code) << f.err.toStdString();
    EXPECT_TRUE(f.out.startsWith(c.out)) << f.out.toStdString();
    if (c.code != 0) EXPECT_TRUE(f.out.isEmpty()) << f.out.toStdString();
    EXPECT_EQ(f.err.toStdString(), std::string(c.err));
  }
  // --help names every option of the program.
  const QByteArray help = runToEnd(home, {"--help"}).out;
  for (const char* option : {"--minimized", "--deployment FILE", "--version", "--help", "QUORVEL_DEPLOYMENT"}) {
    EXPECT_TRUE(help.contains(option)) << option;
  }
  // Nothing of a start happened: no per-user files.
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("Quorvel"))));
}

TEST(CommandLine, VersionAnswersWhileAnInstanceRuns) {
  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> running(startApp(home, {"--deployment", QUORVEL_DEMO_SETTINGS}));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(running.get(), "\nbootstrap took ", seen)) << seen.toStdString();
  const Finished f = runToEnd(home, {"--version"});
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.out, QByteArray("Quorvel " QUORVEL_VERSION "\n"));
  EXPECT_FALSE(f.err.contains("already running")) << f.err.toStdString();
  ::kill(pid_t(running->processId()), SIGTERM);
  ASSERT_TRUE(running->waitForFinished(30000));
}

TEST(CommandLine, MinimizedStartsHiddenOnlyWhereATrayCanBringTheWindowBack) {
  // The offscreen platform has no tray: the window is shown all the same.
  quorvel::test::TempDir home;
  std::unique_ptr<QProcess> app(startApp(home, {"--minimized", "--deployment", QUORVEL_DEMO_SETTINGS}));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(app.get(), "window shown", seen)) << seen.toStdString();
  ASSERT_TRUE(waitForOutput(app.get(), "\nbootstrap took ", seen)) << seen.toStdString();
  ::kill(pid_t(app->processId()), SIGTERM);
  ASSERT_TRUE(app->waitForFinished(30000));
  EXPECT_TRUE(readLog(home).contains("silent start ignored: no system tray")) << readLog(home).toStdString();
}

TEST(Autostart, AStartPointsAnEntryLeftByAnotherCopyAtThisProgram) {
  // Switched on earlier by a copy of the program that is no longer there.
  quorvel::test::TempDir home;
  QDir().mkpath(home.file(QStringLiteral("Quorvel")));
  QDir().mkpath(home.file(QStringLiteral("config/autostart")));
  QFile prefs(home.file(QStringLiteral("Quorvel/preferences.json")));
  ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
  prefs.write(R"({"auto_start": true, "preferences_version": 1})");
  prefs.close();
  QFile entry(home.file(QStringLiteral("config/autostart/quorvel.desktop")));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=/gone/quorvel --minimized\n");
  entry.close();

  std::unique_ptr<QProcess> app(startApp(home, {"--deployment", QUORVEL_DEMO_SETTINGS}));
  QByteArray seen;
  ASSERT_TRUE(waitForOutput(app.get(), "\nbootstrap took ", seen)) << seen.toStdString();
  stop(app.get());
  // Not on the PATH: the entry names the program by its full path.
  const QString exec = QStringLiteral("\nExec=") + QFileInfo(QStringLiteral(QUORVEL_BINARY)).canonicalFilePath() +
                       QStringLiteral(" --minimized\n");
  EXPECT_TRUE(readText(entry.fileName()).contains(exec)) << readText(entry.fileName()).toStdString();
}

namespace {

// The system tray of a desktop panel, as far as a program can tell: the owner
// of the display's _NET_SYSTEM_TRAY_S0 selection, announced to the root
// window. Icons that ask to dock are left alone.
class FakeSystemTray {
 public:
  explicit FakeSystemTray(int display) {
    connection_ = xcb_connect(QStringLiteral(":%1").arg(display).toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(connection_, window, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = atom("MANAGER");
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = window;
    xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
    owned_ = owner && owner->owner == window;
    free(owner);
  }
  ~FakeSystemTray() { xcb_disconnect(connection_); }
  bool owned() const { return owned_; }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
  }

  xcb_connection_t* connection_ = nullptr;
  bool owned_ = false;
};

}  // namespace

TEST(CommandLine, MinimizedStaysInTheTrayWhereTheDesktopHasOne) {
  QProcess server;
  const int display = startXvfb(server);
  ASSERT_GE(display, 0);
  FakeSystemTray tray(display);
  ASSERT_TRUE(tray.owned());
  // The X11 tray, not a D-Bus one: no session bus. No GL integration: the
  // window needs none, and Mesa's software driver, opened and closed again at
  // run time, leaves allocations at exit that no one can name.
  const std::map<QString, QString> desktop = {
      {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
      {QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none")},
      {QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display)},
      {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent")}};
  for (const bool minimized : {true, false}) {
    SCOPED_TRACE(minimized ? "--minimized" : "a plain start");
    quorvel::test::TempDir home;
    QStringList args{QStringLiteral("--deployment"), QStringLiteral(QUORVEL_DEMO_SETTINGS)};
    if (minimized) args.prepend(QStringLiteral("--minimized"));
    std::unique_ptr<QProcess> app(startApp(home, args, desktop));
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(app.get(), "\nbootstrap took ", seen)) << seen.toStdString();
    if (!minimized) ASSERT_TRUE(waitForOutput(app.get(), "window shown", seen)) << seen.toStdString();
    stop(app.get());
    seen += app->readAll();
    EXPECT_EQ(app->exitCode(), 0) << seen.toStdString();
    EXPECT_EQ(seen.contains("window shown"), !minimized) << seen.toStdString();
    EXPECT_FALSE(readLog(home).contains("silent start ignored")) << "no tray found";
  }
  server.kill();
  server.waitForFinished(5000);
}
