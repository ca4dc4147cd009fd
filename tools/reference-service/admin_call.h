#pragma once
// A blocking call of quorvel-service's /__admin endpoints (faults, tokens,
// one-time codes), for the set-up of tests and of the screen tour.

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel::reference {

struct AdminReply {
  bool ok = false;
  QString error;  // the network error when not ok
  Json body;      // the decoded answer (discarded when it is not JSON)
};

inline AdminReply callAdmin(QNetworkAccessManager& nam, const QString& baseUrl, const QByteArray& method,
                            const QString& path, const Json& body) {
  QNetworkRequest request(QUrl(baseUrl + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  std::unique_ptr<QNetworkReply> reply(
      nam.sendCustomRequest(request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump())));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  AdminReply result;
  result.ok = reply->error() == QNetworkReply::NoError;
  if (!result.ok) result.error = reply->errorString();
  result.body = Json::parse(reply->readAll().toStdString(), nullptr, false);
  return result;
}

}  // namespace quorvel::reference
