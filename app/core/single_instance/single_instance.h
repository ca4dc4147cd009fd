#pragma once
// SingleInstance: one running Quorvel per user. The first process listens on
// a local socket; a later launch connects to it, asks it to bring its window
// to the front, and ends.
//
//   SingleInstance instance;                       // the per-user name
//   if (co_await instance.claim() == SingleInstance::Role::secondary) exit(0);
//   connect(&instance, &SingleInstance::activationRequested, ...open the window...);
//
// A socket left behind by a crashed instance answers no connection; claim()
// then removes it and listens again, so a crash never blocks the next start.
// On Unix the socket lives in the user's runtime directory and only the user
// may connect; the only request understood is "activate".

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace quorvel {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { primary, secondary };

  explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // Per user and per data folder: "quorvel-" and a hash of the application's
  // data location; on Unix a full path in the runtime directory.
  static QString defaultName();
  const QString& name() const { return name_; }

  // Asks a running instance to come to the front (secondary) or becomes the
  // instance later launches ask (primary). Never raises; when the socket
  // cannot be claimed at all the process goes on as primary.
  QCoro::Task<Role> claim();
  bool listening() const;

 signals:
  // A later launch asked for the window.
  void activationRequested();

 private:
  QCoro::Task<bool> askRunningInstance();
  bool listen();
  void serve(QLocalSocket* peer);

  QString name_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace quorvel
