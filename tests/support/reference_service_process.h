#pragma once
// quorvel-service started on an ephemeral loopback port for the life of a
// test, with blocking admin calls for test set-up (faults, tokens, codes).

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
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    baseUrl_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~ReferenceServiceProcess() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  ReferenceServiceProcess(const ReferenceServiceProcess&) = delete;
  ReferenceServiceProcess& operator=(const ReferenceServiceProcess&) = delete;

  const QString& baseUrl() const { return baseUrl_; }

  // An admin call of the service (test set-up only, so a blocking wait is fine).
  Json admin(const QByteArray& method, const QString& path, const Json& body = nullptr) {
    return reference::callAdmin(nam_, baseUrl_, method, path, body).body;
  }

 private:
  QProcess process_;
  QString baseUrl_;
  QNetworkAccessManager nam_;
};

}  // namespace quorvel::test
