#pragma once
// A blocking call of quorvel-service's /__admin endpoints (faults, tokens,
// one-time codes), for the set-up of tests and of the screen tour. Every call
// carries the service's admin key ("X-Admin-Key"), read from the file the
// service names on its second line of output (readAdminKey).

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel::reference {

// The prefix of the service's output line that names the admin key file.
inline const QString& adminKeyFileLinePrefix() {
  static const QString prefix = QStringLiteral("admin key file: ");
  return prefix;
}

// The admin key held in `file`; empty when it cannot be read.
inline QByteArray readAdminKey(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return {};
  return in.readAll().trimmed();
}

struct AdminReply {
  bool ok = false;
  int status = 0;  // the HTTP status, 0 when there was no answer
  QString error;   // the network error when not ok
  Json body;       // the decoded answer (discarded when it is not JSON)
};

// `adminKey` empty: the request goes without the header.
inline AdminReply callAdmin(QNetworkAccessManager& nam, const QString& baseUrl, const QByteArray& adminKey,
                            const QByteArray& method, const QString& path, const Json& body) {
  QNetworkRequest request(QUrl(baseUrl + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  if (!adminKey.isEmpty()) request.setRawHeader("X-Admin-Key", adminKey);
  std::unique_ptr<QNetworkReply> reply(
      nam.sendCustomRequest(request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump())));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  AdminReply result;
  result.ok = reply->error() == QNetworkReply::NoError;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!result.ok) result.error = reply->errorString();
  result.body = Json::parse(reply->readAll().toStdString(), nullptr, false);
  return result;
}

}  // namespace quorvel::reference
