/*
 * Fetches pictures through a disk-cached network manager and decodes them within size limits. A
 * load checks the address, waits for the reply, checks its outcome and final address, and hands
 * the bytes to the static decoder. Because the object can be destroyed while a load is suspended,
 * the count of running loads is changed afterwards only through a guarded pointer.
 */
#include "network_pictures.h"

#include "platform/desktop/url_opener.h"

#include "orv_singbox_plugin/core/logger/logger.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace quorvel {

namespace {

const Logger& picturesLog() {
  static const Logger logger(QStringLiteral("NetworkPictures"));
  return logger;
}

}  // namespace

NetworkPictures::NetworkPictures(AppScope&)
    : NetworkPictures(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures")) {}

NetworkPictures::NetworkPictures(const QString& cacheDir) {
  QDir().mkpath(cacheDir);
  auto* cache = new QNetworkDiskCache(&network_);
  cache->setCacheDirectory(cacheDir);
  cache->setMaximumCacheSize(cacheBytes);
  network_.setCache(cache);
  network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkPictures::~NetworkPictures() {
  for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) reply->abort();
}

std::optional<QImage> NetworkPictures::decode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The reader takes this limit in megabytes. 24,000,000 pixels of 4 bytes are 96,000,000 bytes,
  // which divide down to 91; the added 1 gives 92, so a picture exactly at the limit still fits.
  reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
  const QSize size = reader.size();
  // The size is checked before any pixels are decoded, and the product is computed in 64 bits so
  // that huge dimensions cannot overflow. A format that reports no size is refused.
  if (!size.isValid() || qint64(size.width()) * size.height() > maxPixels) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

QCoro::Task<std::optional<QImage>> NetworkPictures::load(QUrl url) {
  if (!isWebAddress(url)) co_return std::nullopt;
  QPointer<NetworkPictures> self(this);
  ++loading_;
  const auto ended = qScopeGuard([self] {
    if (self) --self->loading_;
  });
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(20000);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network_.get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  QNetworkReply* raw = reply.get();
  // Too much on the way: the download ends there.
  connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64 total) {
    // The total is -1 when the server states no length, so the received count has to be checked as
    // well.
    if (received > maxBytes || total > maxBytes) raw->abort();
  });
  co_await qCoro(raw).waitForFinished();
  if (!self) co_return std::nullopt;
  if (raw->error() != QNetworkReply::NoError) {
    picturesLog().warning(QStringLiteral("a picture did not load"), raw->errorString());
    co_return std::nullopt;
  }
  // A redirect may not leave the web schemes.
  if (!isWebAddress(raw->url())) co_return std::nullopt;
  const QByteArray bytes = raw->readAll();
  if (bytes.size() > maxBytes) co_return std::nullopt;
  co_return decode(bytes);
}

}  // namespace quorvel
