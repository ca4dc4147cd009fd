#include "subscription_http_client.h"

#include "../logger/logger.h"
#include "../model/app_info_holder.h"
#include "../utils/async.h"
#include "../../features/config_option/data/config_options.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("SubscriptionHttpClient"));
  return l;
}

bool retryableError(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
      return true;
    default:
      return false;
  }
}

// Waits for `time`, or less when the token is cancelled meanwhile.
QCoro::Task<> pause(std::chrono::milliseconds time, CancelToken* token) {
  detail::RaceSignal done;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &done, &detail::RaceSignal::finish);
  if (token) QObject::connect(token, &CancelToken::cancelled, &done, &detail::RaceSignal::finish);
  timer.start(time);
  co_await qCoro(&done, &detail::RaceSignal::finished);
}

struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    if (reply) reply->deleteLater();
  }
};

}  // namespace

SubscriptionHttpClient::SubscriptionHttpClient(QString userAgent, qint64 proxyPort, Options options)
    : userAgent_(std::move(userAgent)), options_(std::move(options)) {
  direct_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  setProxyPort(proxyPort);
}

SubscriptionHttpClient::SubscriptionHttpClient(AppScope& scope)
    : SubscriptionHttpClient(scope.get<AppInfoEntityHolder>().value().userAgent(),
                             scope.get<ConfigOptions>().mixedPort().value()) {
  auto& port = scope.get<ConfigOptions>().mixedPort();
  QObject::connect(&port, &Observable::changed, this, [this, &port] { setProxyPort(port.value()); });
}

SubscriptionHttpClient::~SubscriptionHttpClient() = default;

void SubscriptionHttpClient::setProxyPort(qint64 port) {
  log().debug(QStringLiteral("setting proxy port: [") + QString::number(port) + QLatin1Char(']'));
  proxyPort_ = port;
  if (port > 0 && port <= 65535) {
    proxied_.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port)));
  } else {
    proxied_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }
}

const QSet<int>& SubscriptionHttpClient::retryStatuses() {
  static const QSet<int> statuses{408, 429, 440, 460, 499, 500, 502, 503, 504, 520,
                                  521, 522, 523, 524, 525, 527, 598, 599};
  return statuses;
}

QCoro::Task<bool> SubscriptionHttpClient::proxyReachable() {
  if (proxyPort_ <= 0 || proxyPort_ > 65535) co_return false;
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  detail::RaceSignal done;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &done, &detail::RaceSignal::finish);
  QObject::connect(&socket, &QTcpSocket::connected, &done, &detail::RaceSignal::finish);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &done, &detail::RaceSignal::finish);
  timer.start(options_.proxyProbeTimeout);
  socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(proxyPort_));
  if (!done.done) co_await qCoro(&done, &detail::RaceSignal::finished);
  const bool reachable = socket.state() == QAbstractSocket::ConnectedState;
  socket.abort();
  co_return reachable;
}

QCoro::Task<DownloadResponse> SubscriptionHttpClient::download(QString url, QString path,
                                                               std::shared_ptr<CancelToken> token) {
  const QUrl target(url.trimmed(), QUrl::StrictMode);
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
    throw std::runtime_error("not a download URL");
  }
  QNetworkRequest request(target.adjusted(QUrl::RemoveUserInfo));
  request.setRawHeader("User-Agent", userAgent_.toUtf8());
  // userInfo() does not accept FullyDecoded: join the decoded parts instead.
  QString userInfo = target.userName(QUrl::FullyDecoded);
  const QString password = target.password(QUrl::FullyDecoded);
  if (!password.isNull()) userInfo += QLatin1Char(':') + password;
  if (!userInfo.isEmpty()) request.setRawHeader("authorization", "Basic " + userInfo.toUtf8().toBase64());
  request.setTransferTimeout(int(options_.timeout.count()));

  QPointer<SubscriptionHttpClient> self(this);
  const std::size_t attempts = options_.retryDelays.size() + 1;
  QString lastError;
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      log().debug(QStringLiteral("retrying download (") + QString::number(attempt) + QStringLiteral(") after: ") +
                  lastError);
      co_await pause(options_.retryDelays[attempt - 1], token.get());
      if (!self) throw std::runtime_error("download client closed");
    }
    if (token && token->isCancelled()) throw std::runtime_error("download cancelled");
    const bool viaProxy = co_await proxyReachable();
    if (!self) throw std::runtime_error("download client closed");
    QNetworkAccessManager& manager = viaProxy ? proxied_ : direct_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager.get(request));
    QMetaObject::Connection abortOnCancel;
    if (token) {
      QNetworkReply* raw = reply.get();
      abortOnCancel = QObject::connect(token.get(), &CancelToken::cancelled, raw, &QNetworkReply::abort);
    }
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    QObject::disconnect(abortOnCancel);
    if (token && token->isCancelled()) throw std::runtime_error("download cancelled");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
      lastError = reply->errorString();
      // Our own aborts are cancellations (handled above); any other abort is
      // the transfer time-out.
      if (retryableError(reply->error()) || reply->error() == QNetworkReply::OperationCanceledError) continue;
      throw std::runtime_error(lastError.toStdString());
    }
    if (retryStatuses().contains(status)) {
      lastError = QStringLiteral("HTTP status ") + QString::number(status);
      continue;
    }
    if (status < 200 || status > 299) throw std::runtime_error("HTTP status " + std::to_string(status));

    DownloadResponse response;
    response.status = status;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
      response.headers[QString::fromLatin1(name).toLower()].append(QString::fromUtf8(value));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray body = reply->readAll();
    if (file.write(body) != body.size()) throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    co_return response;
  }
  throw std::runtime_error(lastError.toStdString());
}

}  // namespace quorvel
