/*
 * Downloads a document over HTTP in a loop of attempts. Each attempt first probes the local proxy
 * port and picks one of two network managers by the answer, so a core that starts or stops between
 * attempts is noticed. The outcome is then sorted into success, a final failure or another round
 * after a pause. The work is done in coroutines that can outlive the client, which is why download
 * watches its own object through a QPointer.
 */
#include "subscription_http_client.h"

#include "../../../core/logger/logger.h"
#include "../../../core/utils/async.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorosignal.h>


namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("SubscriptionHttpClient"));
  return l;
}

// Lists the errors that may pass by themselves, such as a refused connection or a host name that
// does not resolve for the moment. Others, such as a failed TLS handshake, end the download at
// once.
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
  // The timer and the token both trigger the same signal, and the first one resumes the coroutine.
  // The caller has to check the token afterwards, since the return does not tell which it was.
  detail::RaceSignal done;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &done, &detail::RaceSignal::finish);
  if (token) QObject::connect(token, &CancelToken::cancelled, &done, &detail::RaceSignal::finish);
  timer.start(time);
  co_await qCoro(&done, &detail::RaceSignal::finished);
}

// The coroutine can be resumed from within the reply's own finished signal, where deleting the
// reply directly is not allowed in Qt. deleteLater() waits for the event loop.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    if (reply) reply->deleteLater();
  }
};

}  // namespace

SubscriptionHttpClient::SubscriptionHttpClient(QString userAgent, qint64 proxyPort, Options options)
    : userAgent_(std::move(userAgent)), options_(std::move(options)) {
  // Set explicitly, because a manager without a proxy of its own follows the application's proxy
  // settings.
  direct_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  setProxyPort(proxyPort);
}

SubscriptionHttpClient::~SubscriptionHttpClient() = default;

void SubscriptionHttpClient::setProxyPort(qint64 port) {
  log().debug(QStringLiteral("setting proxy port: [") + QString::number(port) + QLatin1Char(']'));
  proxyPort_ = port;
  // The range is checked before the cast to quint16, which would wrap: 65537 would become port 1.
  // For a value outside it, proxyReachable gives false and download uses direct_.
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
  // The probe has to reach the port itself and not go through a proxy set for the application.
  socket.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  detail::RaceSignal done;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &done, &detail::RaceSignal::finish);
  QObject::connect(&socket, &QTcpSocket::connected, &done, &detail::RaceSignal::finish);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &done, &detail::RaceSignal::finish);
  // Started before connecting, so a port that neither accepts nor refuses holds up the attempt for
  // no longer than the probe time-out, 500 ms by default.
  timer.start(options_.proxyProbeTimeout);
  socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(proxyPort_));
  // The connection may already have failed inside connectToHost. Waiting for a signal that has
  // been sent would then never end, hence the check of the flag.
  if (!done.done) co_await qCoro(&done, &detail::RaceSignal::finished);
  // The signal says only that something happened; the state of the socket tells a connection from
  // an error or the time-out.
  const bool reachable = socket.state() == QAbstractSocket::ConnectedState;
  socket.abort();
  co_return reachable;
}

QCoro::Task<DownloadResult> SubscriptionHttpClient::download(QString url, QString path,
                                                             std::shared_ptr<CancelToken> token) {
  auto failed = [](QString why) { return DownloadResult::failure(std::move(why)); };
  // StrictMode refuses malformed URLs instead of repairing them. The scheme check matters because
  // QNetworkAccessManager also opens others, such as "file".
  const QUrl target(url.trimmed(), QUrl::StrictMode);
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
    co_return failed(QStringLiteral("not a download URL"));
  }
  QNetworkRequest request(target.adjusted(QUrl::RemoveUserInfo));
  request.setRawHeader("User-Agent", userAgent_.toUtf8());
  // userInfo() does not accept FullyDecoded: join the decoded parts instead.
  QString userInfo = target.userName(QUrl::FullyDecoded);
  // Decoded parts are needed because the header carries the real characters: "bob:p%40w@host"
  // gives "bob:p@w" before Base64.
  const QString password = target.password(QUrl::FullyDecoded);
  if (!password.isNull()) userInfo += QLatin1Char(':') + password;
  if (!userInfo.isEmpty()) request.setRawHeader("authorization", "Basic " + userInfo.toUtf8().toBase64());
  request.setTransferTimeout(int(options_.timeout.count()));

  QPointer<SubscriptionHttpClient> self(this);
  // One first attempt plus one for each delay: three delays make four attempts. Attempt 1 waits
  // for retryDelays[0], attempt 3 for retryDelays[2].
  const std::size_t attempts = options_.retryDelays.size() + 1;
  QString lastError;
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      log().debug(QStringLiteral("retrying download (") + QString::number(attempt) + QStringLiteral(") after: ") +
                  lastError);
      co_await pause(options_.retryDelays[attempt - 1], token.get());
      // The client may have been destroyed during the pause, so this comes before any further use
      // of its members. The same check follows the probe.
      if (!self) co_return failed(QStringLiteral("download client closed"));
    }
    if (token && token->isCancelled()) co_return failed(QStringLiteral("download cancelled"));
    const bool viaProxy = co_await proxyReachable();
    if (!self) co_return failed(QStringLiteral("download client closed"));
    QNetworkAccessManager& manager = viaProxy ? proxied_ : direct_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager.get(request));
    QMetaObject::Connection abortOnCancel;
    if (token) {
      QNetworkReply* raw = reply.get();
      abortOnCancel = QObject::connect(token.get(), &CancelToken::cancelled, raw, &QNetworkReply::abort);
    }
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    QObject::disconnect(abortOnCancel);
    if (token && token->isCancelled()) co_return failed(QStringLiteral("download cancelled"));
    // The attribute is missing when no HTTP response arrived, and toInt() then gives 0. The status
    // is looked at before the Qt error because Qt also reports an error for answers such as 404 or
    // 503.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
      lastError = reply->errorString();
      // Our own aborts are cancellations (handled above); any other abort is
      // the transfer time-out.
      if (retryableError(reply->error()) || reply->error() == QNetworkReply::OperationCanceledError) continue;
      co_return failed(lastError);
    }
    // A 503 goes to the next round, while a 404 is in neither the set nor the 2xx range and fails
    // at once below.
    if (retryStatuses().contains(status)) {
      lastError = QStringLiteral("HTTP status ") + QString::number(status);
      continue;
    }
    if (status < 200 || status > 299) co_return failed(QStringLiteral("HTTP status ") + QString::number(status));

    DownloadResponse response;
    response.status = status;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
      // Names are put in lower case because HTTP does not distinguish case, while the lookups in
      // the map do.
      response.headers[QString::fromLatin1(name).toLower()].append(QString::fromUtf8(value));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      co_return failed(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    }
    const QByteArray body = reply->readAll();
    if (file.write(body) != body.size()) co_return failed(QStringLiteral("cannot write ") + path);
    file.close();
    co_return DownloadResult::success(std::move(response));
  }
  // Reached when the last attempt also ended in a retryable way; the caller gets the reason of
  // that attempt.
  co_return failed(lastError);
}

}  // namespace quorvel
