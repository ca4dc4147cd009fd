#include "single_instance.h"

#include "orv_singbox_plugin/core/logger/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorolocalsocket.h>

#include <chrono>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

const QByteArray activateRequest = QByteArrayLiteral("activate\n");
constexpr qint64 maxRequest = 64;
constexpr int peerTimeoutMs = 3000;

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString base = QStringLiteral("quorvel-") +
                       QString::fromLatin1(QCryptographicHash::hash(data.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
#ifdef Q_OS_UNIX
  // The runtime directory belongs to the user alone (mode 0700).
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) return QDir(runtime).filePath(base + QStringLiteral(".sock"));
#endif
  return base;
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

QCoro::Task<SingleInstance::Role> SingleInstance::claim() {
  const bool answeredFirst = co_await askRunningInstance();
  if (answeredFirst) co_return Role::secondary;
  if (listen()) co_return Role::primary;
  // The name is taken: either another instance began listening since, or a
  // crashed one left its socket behind.
  const bool answeredLater = co_await askRunningInstance();
  if (answeredLater) co_return Role::secondary;
  QLocalServer::removeServer(name_);
  if (listen()) {
    Logger(QStringLiteral("SingleInstance")).info(QStringLiteral("removed the socket of an instance that ended abnormally"));
    co_return Role::primary;
  }
  Logger(QStringLiteral("SingleInstance"))
      .warning(QStringLiteral("cannot listen for later launches; starting without the single-instance guard"),
               server_ ? server_->errorString() : QString());
  server_.reset();
  co_return Role::primary;
}

QCoro::Task<bool> SingleInstance::askRunningInstance() {
  QLocalSocket socket;
  // A local connection is made or refused at once (no instance, or the socket
  // of a crashed one); only a busy listener leaves it pending.
  socket.connectToServer(name_);
  if (socket.state() == QLocalSocket::ConnectingState) {
    const bool connected = co_await qCoro(socket).waitForConnected(1000ms);
    if (!connected) co_return false;
  }
  if (socket.state() != QLocalSocket::ConnectedState) co_return false;
  socket.write(activateRequest);
  socket.flush();
  if (socket.bytesToWrite() > 0) {
    const std::optional<qint64> written = co_await qCoro(socket).waitForBytesWritten(1000ms);
    // Someone is listening: even when the request could not be handed over
    // this process must not become a second instance.
    if (!written) {
      Logger(QStringLiteral("SingleInstance")).warning(QStringLiteral("the running instance did not take the request"));
    }
  }
  socket.disconnectFromServer();
  co_return true;
}

bool SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
#ifndef Q_OS_UNIX
  server_->setSocketOptions(QLocalServer::UserAccessOption);
#endif
  // On Unix the socket is bound in place (its folder is the user's alone):
  // with access options Qt would bind elsewhere and rename over the name,
  // replacing the socket of an instance that is still running.
  if (!server_->listen(name_)) return false;
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) serve(peer);
  });
  return true;
}

void SingleInstance::serve(QLocalSocket* peer) {
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  QTimer::singleShot(peerTimeoutMs, peer, [peer] { peer->abort(); });
  connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
    if (peer->canReadLine()) {
      const QByteArray request = peer->readLine(maxRequest);
      peer->disconnectFromServer();
      if (request == activateRequest) emit activationRequested();
    } else if (peer->bytesAvailable() > maxRequest) {
      peer->abort();
    }
  });
}

}  // namespace quorvel
