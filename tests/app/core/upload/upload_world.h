#pragma once
// An upload test world: quorvel-service on loopback (AuthWorld) standing in
// for the object storage, the demo deployment's storage settings pointed at
// it, a QiniuUploader with a fixed clock, files in a fresh folder, and
// blocking reads of the service's storage (test set-up only).

#include "app/core/upload/qiniu_uploader.h"
#include "app/features/auth/service_fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace quorvel::test {

// The storage's hash, computed here without the service's code: 0x16 and the
// SHA-1 of content up to 4 MB; above, 0x96 and the SHA-1 of the SHA-1s of
// its 4 MB blocks; URL-safe Base64.
inline QString independentQetag(const QByteArray& data) {
  constexpr qsizetype kBlock = 4 * 1024 * 1024;
  QByteArray digest;
  if (data.size() <= kBlock) {
    digest = char(0x16) + QCryptographicHash::hash(data, QCryptographicHash::Sha1);
  } else {
    QByteArray blocks;
    for (qsizetype offset = 0; offset < data.size(); offset += kBlock) {
      blocks += QCryptographicHash::hash(data.mid(offset, kBlock), QCryptographicHash::Sha1);
    }
    digest = char(0x96) + QCryptographicHash::hash(blocks, QCryptographicHash::Sha1);
  }
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding));
}

// Bytes that differ in every block (a block repeated would hide a part sent
// twice or out of order).
inline QByteArray patternBytes(qsizetype size, quint32 seed = 1) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 state = seed * 2654435761u + 1;
  for (qsizetype i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = char(state >> 24);
  }
  return bytes;
}

struct Fetched {
  int status = 0;
  QByteArray body;
  QString contentType;
};

struct UploadWorld : AuthWorld {
  // The uploader's clock: still while the test runs, so that a test knows the
  // tokens it signs.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  DeploymentSettings deployment;
  QiniuUploader uploader{[this] { return now; }};
  QNetworkAccessManager nam;

  void SetUp() override {
    AuthWorld::SetUp();
    // The demo deployment's storage, on this test's service.
    deployment = DeploymentSettings::load(QStringLiteral(QUORVEL_DEMO_SETTINGS)).value();
    deployment.storageUploadUrl = service.baseUrl() + QStringLiteral("/upload");
    deployment.storageDomain = service.baseUrl() + QStringLiteral("/files");
    deployment.storageHttpsDomain = service.baseUrl() + QStringLiteral("/files");
  }

  // The config of the deployment's keys alone (the client signs).
  QiniuRuntimeConfig keysConfig() const { return qiniuConfigFor(std::nullopt, deployment); }

  QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = dir.file(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(content), content.size());
    return path;
  }

  Result<UploadResult, QString> upload(const QiniuRuntimeConfig& config, const QString& path, const QString& key) {
    return runSync(uploader.uploadFile(config, path, key));
  }

  Fetched fetch(const QString& url) {
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(url))));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->header(QNetworkRequest::ContentTypeHeader).toString()};
  }

  // GET /__admin/storage: {"objects": [...], "max_parts_in_flight": n}.
  Json storage() { return service.admin("GET", QStringLiteral("/__admin/storage")); }
  Json storedObjects() { return storage()["objects"]; }
};

}  // namespace quorvel::test
