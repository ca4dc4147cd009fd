#pragma once
// NetworkPictures: pictures from web addresses (the screenshots of earlier
// reports), through a disk cache in the application's cache directory.
// Only http and https addresses are fetched, redirects included; a download
// stops at maxBytes, and a picture larger than maxPixels decoded is refused.
// Every failure gives nothing, and the caller shows its broken-picture mark.
//
//   std::optional<QImage> picture = co_await pictures.load(url);
//
// Process-lifetime: scope.get<NetworkPictures>().

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class NetworkPictures : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 maxBytes = 10 * 1024 * 1024;
  static constexpr qint64 maxPixels = 24'000'000;  // about 6000 x 4000
  static constexpr qint64 cacheBytes = 64 * 1024 * 1024;

  explicit NetworkPictures(AppScope& scope);
  // `cacheDir`: where the cache lives (created when missing).
  explicit NetworkPictures(const QString& cacheDir);
  // Loads still running end (as failed): nothing waits for them forever.
  ~NetworkPictures() override;

  QCoro::Task<std::optional<QImage>> load(QUrl url);
  // Loads not yet ended. A load's end reaches its caller through the event
  // loop, so a load cut short by the destructor still needs one more pass.
  int loading() const { return loading_; }

  // The picture in `bytes`, or nothing when it is no picture or too large.
  static std::optional<QImage> decode(const QByteArray& bytes);

 private:
  QNetworkAccessManager network_;
  int loading_ = 0;
};

}  // namespace quorvel
