#pragma once
// What a user's browser does with a page of quorvel-service outside the API
// (the payment page): GET shows it, POST submits its form. Blocking: test
// set-up only.

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel::test {

struct PageReply {
  int status = 0;  // the HTTP status, 0 without an answer
  QString body;
  QByteArray bytes;  // the same, as received
};

inline PageReply browse(const QUrl& url, const QByteArray& method) {
  QNetworkAccessManager nam;
  QNetworkRequest request(url);
  if (method == "POST") request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, QByteArray()));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  const QByteArray bytes = reply->readAll();
  return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QString::fromUtf8(bytes), bytes};
}

}  // namespace quorvel::test
