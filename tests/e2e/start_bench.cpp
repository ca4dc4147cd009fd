// start_bench: the cost of starting the real quorvel binary for a signed-in
// user (so the main screen is what comes up).
//
//   start_bench QUORVEL_BINARY DEPLOYMENT_FILE [RUNS]
//
// Each run uses a fresh data folder with "onboarding_completed" and
// "auth_logged_in" set. Figures (median over the runs):
//   - process start to the window's first show ("window shown" on the
//     binary's debug console), measured from just before the process is
//     started, and to the end of start-up ("bootstrap took"), right after
//     which the first screen is mounted;
//   - resident memory (VmRSS) one second after start-up has finished;
//   - whether the web engine was loaded at start (it must not be).
// The platform is QT_QPA_PLATFORM when set (xcb under Xvfb), else offscreen.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <optional>
#include <vector>

namespace {

struct Run {
  qint64 shownMs = -1;
  qint64 startedMs = -1;
  qint64 rssKb = -1;
  bool webEngine = false;
};

bool waitForLine(QProcess& p, QByteArray& seen, const QByteArray& text, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!seen.contains(text) && t.elapsed() < timeoutMs && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(2);
    seen += p.readAll();
  }
  return seen.contains(text);
}

qint64 residentKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

bool mapsWebEngine(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("WebEngine");
}

std::optional<Run> runOnce(const QString& binary, const QString& deployment) {
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Quorvel"));
  QFile prefs(home.filePath(QStringLiteral("Quorvel/preferences.json")));
  if (!prefs.open(QIODevice::WriteOnly)) return std::nullopt;
  prefs.write(R"({"onboarding_completed": true, "auth_logged_in": true, "preferences_version": 1})");
  prefs.close();

  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  env.remove(QStringLiteral("QUORVEL_DEPLOYMENT"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);

  Run run;
  QByteArray seen;
  QElapsedTimer clock;
  clock.start();
  p.start(binary, {QStringLiteral("--deployment"), deployment});
  if (waitForLine(p, seen, "window shown", 10000)) run.shownMs = clock.elapsed();
  if (waitForLine(p, seen, "\nbootstrap took ", 10000)) {
    run.startedMs = clock.elapsed();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000 && p.state() == QProcess::Running) {
      p.waitForReadyRead(50);
      seen += p.readAll();
    }
    run.rssKb = residentKb(p.processId());
    run.webEngine = mapsWebEngine(p.processId());
  }
  if (p.state() == QProcess::Running) {
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(5000)) p.kill();
  }
  if (run.shownMs < 0 || run.rssKb < 0) {
    QTextStream(stderr) << "start_bench: run failed:\n" << seen << Qt::endl;
    return std::nullopt;
  }
  return run;
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    QTextStream(stderr) << "usage: start_bench QUORVEL_BINARY DEPLOYMENT_FILE [RUNS]" << Qt::endl;
    return 2;
  }
  const int runs = args.size() > 3 ? std::max(1, args[3].toInt()) : 11;
  runOnce(args[1], args[2]);  // warms the file cache; not counted
  std::vector<qint64> shown, started, rss;
  bool webEngine = false;
  for (int i = 0; i < runs; ++i) {
    auto r = runOnce(args[1], args[2]);
    if (!r) return 1;
    shown.push_back(r->shownMs);
    started.push_back(r->startedMs);
    rss.push_back(r->rssKb);
    webEngine = webEngine || r->webEngine;
  }
  QTextStream out(stdout);
  out << "start-up: window shown " << median(shown) << " ms after process start (median of " << runs
      << " runs, min " << *std::min_element(shown.begin(), shown.end()) << ", max "
      << *std::max_element(shown.begin(), shown.end()) << "; target <= 300 ms)" << Qt::endl;
  out << "start-up: start-up finished, first screen (the main screen) mounted " << median(started)
      << " ms after process start (median)" << Qt::endl;
  out << "start-up: resident memory with the main screen up " << QString::number(median(rss) / 1024.0, 'f', 1)
      << " MB (median; target <= 80 MB)" << Qt::endl;
  out << "start-up: web engine loaded at start: " << (webEngine ? "yes (must not be)" : "no") << Qt::endl;
  return webEngine ? 1 : 0;
}
