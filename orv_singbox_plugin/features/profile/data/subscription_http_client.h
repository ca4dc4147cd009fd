#pragma once
// SubscriptionHttpClient: downloads subscription documents.
//
// Every request carries the User-Agent given at construction; connect, send
// and receive time out after 15 s. A failed request is repeated up to three
// times, waiting 1 s, 2 s and 3 s before the retries, after time-outs,
// connection errors and the statuses in retryStatuses(); never after a
// cancellation. Requests go through the core's local mixed proxy
// (127.0.0.1:<port>) when that port accepts a connection, else directly.
// A URL with user information ("user:password@host") is sent without it and
// with the header "authorization: Basic <Base64 of user:password>".
//
// A failure is the result's error text (the repository turns it into its
// failure value). The proxy port is handed in (and updated with
// setProxyPort) by whoever owns the client: the profile repository follows
// the "mixed-port" option.

#include "common/result/result.h"

#include <QNetworkAccessManager>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <vector>

namespace quorvel {

// Cancels a running download; cancelling is final.
class CancelToken : public QObject {
  Q_OBJECT
 public:
  bool isCancelled() const { return cancelled_; }
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    emit cancelled();
  }
 signals:
  void cancelled();

 private:
  bool cancelled_ = false;
};

struct DownloadResponse {
  int status = 0;
  QMap<QString, QStringList> headers;  // lower-case name -> values
};
using DownloadResult = Result<DownloadResponse, QString>;

class SubscriptionHttpClient : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::chrono::milliseconds timeout{15'000};
    std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(1), std::chrono::seconds(2),
                                                       std::chrono::seconds(3)};
    std::chrono::milliseconds proxyProbeTimeout{500};
  };

  SubscriptionHttpClient(QString userAgent, qint64 proxyPort, Options options);
  SubscriptionHttpClient(QString userAgent, qint64 proxyPort) : SubscriptionHttpClient(userAgent, proxyPort, Options()) {}
  ~SubscriptionHttpClient() override;

  void setProxyPort(qint64 port);
  qint64 proxyPort() const { return proxyPort_; }
  const QString& userAgent() const { return userAgent_; }

  // Downloads url into the file at path (replacing it) and gives the
  // response's headers, or why it failed.
  QCoro::Task<DownloadResult> download(QString url, QString path, std::shared_ptr<CancelToken> token = nullptr);

  static const QSet<int>& retryStatuses();

 private:
  QCoro::Task<bool> proxyReachable();

  QString userAgent_;
  qint64 proxyPort_ = 0;
  Options options_;
  QNetworkAccessManager direct_;
  QNetworkAccessManager proxied_;
};

}  // namespace quorvel
