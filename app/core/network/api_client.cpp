/*
 * Sends API requests through a chain of interceptors and turns HTTP and connection outcomes into
 * an ApiResponse. The get and post methods just fill in the options; send then resolves the
 * address, waits for the session, runs the request hooks, performs the call and runs either the
 * response hooks or the error hooks, in the same forward order. A running send holds the shared
 * state itself, so it can outlast the client object. The setup call supplies the base address and
 * keys and belongs before the first request.
 */
#include "api_client.h"

#include "session_store.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

namespace quorvel {

// The interceptors keep references to config, so a State must stay at one address. With config
// declared first, it is also destroyed after them.
struct ApiClient::State {
  ApiClientConfig config;
  Timeouts timeouts;
  std::unique_ptr<QNetworkAccessManager> http;
  std::vector<std::unique_ptr<ApiInterceptor>> interceptors;

  QNetworkAccessManager& client() {
    // Created on first use, normally by setup(). The manager belongs to the thread that makes this
    // first call.
    if (!http) http = std::make_unique<QNetworkAccessManager>();
    return *http;
  }
};

namespace {

// Joins with exactly one slash: base "B//" with path "x" and base "B" with path "/x" both give
// "B/x". A path that is already a full web address ignores the base.
QUrl resolve(const QString& base, const QString& path) {
  if (path.startsWith(QStringLiteral("http://")) || path.startsWith(QStringLiteral("https://"))) return QUrl(path);
  QString joined = base;
  while (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
  if (!path.startsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
  return QUrl(joined + path);
}

// An HTTP status outside 200-299 decides the text. With status -1, or a 2xx reply that broke off,
// the Qt error decides instead.
QString failureMessage(QNetworkReply& reply, int status) {
  if (status > 299 || (status > 0 && status < 200)) return QStringLiteral("请求失败，状态码 ") + QString::number(status);
  switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:  // the transfer time-out aborts the reply
    case QNetworkReply::TimeoutError:
      return QStringLiteral("请求超时");
    default:
      return QStringLiteral("网络连接失败：") + reply.errorString();
  }
}

}  // namespace

ApiClient::ApiClient(AppScope& scope) : state_(std::make_shared<State>()) {
  AppScope* s = &scope;
  // The store is looked up for each request, not while the client is being built. The scope is
  // held as a bare pointer and must outlive the requests.
  state_->config.session = [s]() { return &s->get<SessionStore>(); };
  const ApiClientConfig& config = state_->config;
  // The order matters: the signature reads headers written by the first interceptor, and the log
  // prints the finished header set.
  state_->interceptors.push_back(std::make_unique<PublicParamsInterceptor>(config));
  state_->interceptors.push_back(std::make_unique<SignatureInterceptor>(config));
  state_->interceptors.push_back(std::make_unique<LogInterceptor>());
  state_->interceptors.push_back(std::make_unique<CryptoInterceptor>(config));
  state_->interceptors.push_back(std::make_unique<UnauthorizedInterceptor>(config));
}

ApiClient::~ApiClient() = default;

void ApiClient::setup(std::shared_ptr<const CryptoUtil> crypto, PublicParams params, const QString& baseUrl,
                      const QString& signingSecret) {
  // Changed in place, never replaced by a new object, because the interceptors refer to this one.
  // Hooks registered earlier stay as they are.
  ApiClientConfig& c = state_->config;
  c.baseUrl = baseUrl;
  c.params = std::move(params);
  c.encrypt = true;
  c.crypto = std::move(crypto);
  c.signingSecret = signingSecret;
  state_->client();
}

void ApiClient::setUnauthorizedHook(std::function<QCoro::Task<>()> hook) {
  state_->config.unauthorizedHook = std::move(hook);
}
void ApiClient::setNavigator(std::function<void(const QString&)> navigate) {
  state_->config.navigate = std::move(navigate);
}
void ApiClient::setTimeouts(Timeouts timeouts) { state_->timeouts = timeouts; }
const QString& ApiClient::baseUrl() const { return state_->config.baseUrl; }

QCoro::Task<ApiResponse> ApiClient::get(const QString& path) {
  RequestOptions options;
  options.method = "GET";
  options.path = path;
  return send(state_, std::move(options));
}

QCoro::Task<ApiResponse> ApiClient::post(const QString& path, Json data) {
  RequestOptions options;
  options.method = "POST";
  options.path = path;
  options.body = std::move(data);
  return send(state_, std::move(options));
}

QCoro::Task<ApiResponse> ApiClient::post(const QString& path, FormData data) {
  RequestOptions options;
  options.method = "POST";
  options.path = path;
  options.body = std::move(data);
  return send(state_, std::move(options));
}

QCoro::Task<ApiResponse> ApiClient::send(std::shared_ptr<State> state, RequestOptions options) {
  options.url = resolve(state->config.baseUrl, options.path);
  options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // The token comes from the credential store, loaded once before the first request.
  SessionStore* session = state->config.session ? state->config.session() : nullptr;
  if (session) {
    // Must finish before the request hooks run, since the public parameters interceptor reads the
    // token without waiting.
    co_await session->ready();
  }
  for (auto& interceptor : state->interceptors) interceptor->onRequest(options);

  QNetworkRequest request(options.url);
  for (const auto& [name, value] : options.headers) request.setRawHeader(name, value);
  // Qt's transfer time-out restarts with every byte received and also runs
  // while the connection is being made, so it bounds both waits.
  request.setTransferTimeout(int(std::max(state->timeouts.connect, state->timeouts.receive).count()));

  QByteArray payload;
  // A posted form has already become JSON in the first interceptor. A request without a body
  // leaves the payload empty.
  if (const Json* json = std::get_if<Json>(&options.body)) payload = QByteArray::fromStdString(json->dump());
  std::unique_ptr<QNetworkReply> reply(
      std::holds_alternative<std::monostate>(options.body) && options.method == "GET"
          ? state->client().get(request)
          : state->client().sendCustomRequest(request, options.method, payload));
  co_await qCoro(reply.get()).waitForFinished();

  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
  std::optional<ReceivedResponse> received;
  if (status > 0) {
    ReceivedResponse r;
    r.status = status;
    r.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // Matching part of the type also accepts variants such as "application/problem+json".
    const bool json = reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(
        QStringLiteral("json"), Qt::CaseInsensitive);
    r.body = decodeReplyBody(reply->readAll(), json);
    received = std::move(r);
  }

  const bool transportError = reply->error() != QNetworkReply::NoError;
  // Dropping the response makes the caller see errorCode -1 instead of a success status on a
  // truncated body.
  if (received && status >= 200 && status <= 299 && transportError) received.reset();  // cut off mid-body
  if (received && status >= 200 && status <= 299) {
    for (auto& interceptor : state->interceptors) {
      co_await interceptor->onResponse(options, *received);
    }
    co_return parseResponse(std::move(*received));
  }

  HttpFailure failure{failureMessage(*reply, status), std::move(received)};
  reply.reset();
  for (auto& interceptor : state->interceptors) {
    // Hooks may wait here, so after a 401 the caller gets its answer only once the sign-out steps
    // have ended.
    co_await interceptor->onError(options, failure);
  }
  co_return failureResponse(failure.response, failure.message);
}

}  // namespace quorvel
