// web_view_bench: the first web view of a process, over the real engine.
//
//   web_view_bench
//
// Serves one small page on loopback, then times from WebViews::create() (which
// opens the engine module and starts the engine) to the view's loadFinished.
// With the page open it reads the resident memory of this process and of the
// engine's helper processes (its descendants). One line:
//   first web view: create to page loaded (local page) in N ms; resident MiB while open: M (this process P, helpers H)
// The platform is QT_QPA_PLATFORM (xcb under Xvfb in scripts/bench-web).

#include "app/core/web/engine_web_views.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

const QByteArray page =
    "<!doctype html><html><head><title>bench</title><style>body{font:16px sans-serif}</style></head>"
    "<body><h1>Invite friends</h1><p>A small local page.</p></body></html>";

qint64 residentKb(const QString& pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

QString parentOf(const QString& pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = stat.readAll();
  // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
  return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1));
}

// The resident memory of every process below `root`.
qint64 descendantsKb(const QString& root) {
  QList<QString> pids;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    entry.toLongLong(&number);
    if (number) pids.append(entry);
  }
  qint64 total = 0;
  for (const QString& pid : pids) {
    for (QString up = parentOf(pid); !up.isEmpty() && up != QLatin1String("0") && up != QLatin1String("1");
         up = parentOf(up)) {
      if (up == root) {
        total += residentKb(pid);
        break;
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) return 2;
  QObject::connect(&server, &QTcpServer::newConnection, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (!socket->readAll().contains("\r\n")) return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                      QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
        socket->disconnectFromHost();
      });
    }
  });

  QWidget window;
  window.resize(800, 600);
  window.show();
  quorvel::EngineWebViews views;
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<quorvel::WebView> view = views.create(&window);
  if (!view) {
    std::fprintf(stderr, "no web view: %s\n", qPrintable(views.unavailableReason()));
    return 1;
  }
  view->widget()->resize(800, 600);
  view->widget()->show();
  int code = 1;
  QObject::connect(view.get(), &quorvel::WebView::loadFinished, &app, [&](const QUrl&) {
    const qint64 loadedMs = clock.elapsed();
    // Let the page paint and the helpers settle before reading their memory.
    QTimer::singleShot(1000, &app, [&, loadedMs] {
      const QString self = QString::number(QCoreApplication::applicationPid());
      const qint64 ownKb = residentKb(self);
      const qint64 helpersKb = descendantsKb(self);
      std::printf(
          "first web view: create to page loaded (local page) in %lld ms; resident MiB while open: %lld (this process "
          "%lld, helpers %lld)\n",
          static_cast<long long>(loadedMs), static_cast<long long>((ownKb + helpersKb) / 1024),
          static_cast<long long>(ownKb / 1024), static_cast<long long>(helpersKb / 1024));
      std::fflush(stdout);
      code = 0;
      app.quit();
    });
  });
  QObject::connect(view.get(), &quorvel::WebView::loadFailed, &app, [&](const QString& description) {
    std::fprintf(stderr, "the page failed: %s\n", qPrintable(description));
    app.quit();
  });
  QTimer::singleShot(120000, &app, [&] {
    std::fprintf(stderr, "the page did not load within 120 s\n");
    app.quit();
  });
  view->load(QUrl(QStringLiteral("http://127.0.0.1:%1/invite").arg(server.serverPort())));
  app.exec();
  view.reset();
  return code;
}
