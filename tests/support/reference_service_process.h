#pragma once
// quorvel-service started on an ephemeral loopback port for the life of a
// test, with blocking admin calls for test set-up (faults, tokens, codes).
// It reads the two lines the service prints first: its base URL, then where
// its admin key file is; the admin calls carry that key.

#include "orv_singbox_plugin/core/utils/json_lenient.h"
#include "tools/reference-service/admin_call.h"

#include <QNetworkAccessManager>
#include <QProcess>

namespace quorvel::test {

class ReferenceServiceProcess {
 public:
  ReferenceServiceProcess(const QString& binary, const QString& deploymentFile, const QStringList& extraArguments = {}) {
    process_.setProgram(binary);
    process_.setArguments(QStringList{QStringLiteral("--deployment"), deploymentFile, QStringLiteral("--port"),
                                      QStringLiteral("0")} +
                          extraArguments);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    process_.waitForStarted();
    baseUrl_ = nextLine();
    const QString keyLine = nextLine();
    if (keyLine.startsWith(reference::adminKeyFileLinePrefix())) {
      adminKeyFile_ = keyLine.mid(reference::adminKeyFileLinePrefix().size());
      adminKey_ = reference::readAdminKey(adminKeyFile_);
    }
  }
  ~ReferenceServiceProcess() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  ReferenceServiceProcess(const ReferenceServiceProcess&) = delete;
  ReferenceServiceProcess& operator=(const ReferenceServiceProcess&) = delete;

  // Ends the service now (a test of what the app does when it is gone).
  void stop() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }

  const QString& baseUrl() const { return baseUrl_; }
  const QString& adminKeyFile() const { return adminKeyFile_; }
  const QByteArray& adminKey() const { return adminKey_; }

  // An admin call of the service (test set-up only, so a blocking wait is fine).
  Json admin(const QByteArray& method, const QString& path, const Json& body = nullptr) {
    return adminCall(adminKey_, method, path, body).body;
  }
  // The same with any key (none when empty), and the whole reply.
  reference::AdminReply adminCall(const QByteArray& key, const QByteArray& method, const QString& path,
                                  const Json& body = nullptr) {
    return reference::callAdmin(nam_, baseUrl_, key, method, path, body);
  }

 private:
  QString nextLine() {
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
  }

  QProcess process_;
  QString baseUrl_;
  QString adminKeyFile_;
  QByteArray adminKey_;
  QNetworkAccessManager nam_;
};

}  // namespace quorvel::test
