/*
 * Adds parameters, token and signature to outgoing requests, logs the traffic, decrypts replies
 * and signs the user out after a 401. The steps that need settings read one configuration by
 * reference, so a value changed later applies from its next use. The signature step depends on
 * headers the parameter step has already written, and the token has to be loaded before that step
 * runs. Sign-out is guarded by a flag shared across the process.
 */
#include "api_interceptors.h"

#include "session_store.h"

#include "orv_singbox_plugin/core/utils/async.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <atomic>

namespace quorvel {

namespace {

// Shared by all clients in the process. Once set it stays set until resetForTesting(), so a later
// login does not arm the sign-out again.
std::atomic<bool> unauthorizedHandled{false};

QString currentChannel(const ApiClientConfig& config) {
  // A missing callback and an unknown channel both give empty text, so the header and the
  // signature see the same value.
  if (!config.params.adChannel) return {};
  return config.params.adChannel().value_or(QString());
}

bool isPostOrPut(const QByteArray& method) {
  QByteArray upper = method.toUpper();
  return upper == "POST" || upper == "PUT";
}

}  // namespace

std::optional<QByteArray> RequestOptions::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

// Replacing the first match avoids sending a name twice: setting "content-type" after
// "Content-Type" changes the value and keeps the earlier spelling.
void RequestOptions::setHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& entry : headers) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
      entry.second = value;
      return;
    }
  }
  headers.append({name, value});
}

QString PublicParams::value(const QString& key) const {
  auto it = values.find(key);
  return it == values.end() ? QString() : it->second;
}

QByteArray requestSignature(const QString& channel, const QString& appKey, const QString& deviceId,
                            const QString& platform, const QString& timestamp, const QString& secret) {
  // The order of the parts is part of the signature, and the verifying side has to join them the
  // same way. Parts "c", "k", "d", "p", "1" and "s" are hashed as "ckdp1s".
  QByteArray signing = (channel + appKey + deviceId + platform + timestamp + secret).toUtf8();
  return QCryptographicHash::hash(signing, QCryptographicHash::Md5).toHex();
}

void PublicParamsInterceptor::onRequest(RequestOptions& options) {
  if (isPostOrPut(options.method)) {
    if (auto* form = std::get_if<FormData>(&options.body)) {
      Json object = Json::object();
      for (const FormField& field : form->fields) {
        if (field.isFile) {
          log_.debug(QStringLiteral("表单字段 ") + field.name + QStringLiteral(" 是文件类型，无法转换为 JSON。"));
          continue;
        }
        // Values stay text and a repeated name keeps its last value: fields a=1 and a=2 give {"a":
        // "2"}.
        object[toUtf8(field.name)] = toUtf8(field.value);
      }
      // Assigned only after the loop, because form points into options.body and this assignment
      // destroys it.
      options.body = std::move(object);
      log_.debug(QStringLiteral("POST/PUT 请求已将表单数据转换为 JSON 格式。"));
    }
  } else if (options.method.toUpper() == "GET" && !std::holds_alternative<std::monostate>(options.body)) {
    log_.debug(QStringLiteral("GET 请求已设置为发送 JSON 数据。"));
  }

  const PublicParams& p = config_.params;
  // A parameter that is not configured is still sent, as an empty header.
  options.setHeader("X-App-Key", p.value(QStringLiteral("app_key")).toUtf8());
  options.setHeader("X-App-Platform", p.value(QStringLiteral("platform")).toUtf8());
  options.setHeader("X-App-Device-Id", p.value(QStringLiteral("device_id")).toUtf8());
  options.setHeader("X-App-Device-Name", p.value(QStringLiteral("device_name")).toUtf8());
  options.setHeader("X-App-Ad-Channel", currentChannel(config_).toUtf8());

  std::optional<QString> token;
  // If looking up the session or reading its token throws, the request goes out without a token
  // instead of failing.
  try {
    if (SessionStore* session = config_.session ? config_.session() : nullptr) token = session->token();
  } catch (...) {
    token.reset();
  }
  if (token && !token->isEmpty()) options.setHeader("Authorization", "Bearer " + token->toUtf8());

  if (isPostOrPut(options.method)) options.setHeader("Content-Type", "application/json");
}

void SignatureInterceptor::onRequest(RequestOptions& options) {
  // Without a secret neither the time stamp nor the signature header is added.
  if (config_.signingSecret.isEmpty()) return;
  const PublicParams& p = config_.params;
  // The headers come before the configuration so that the signature covers the values actually
  // sent, even if the channel has changed since the previous interceptor ran.
  auto headerOr = [&options](const QByteArray& name, const QString& fallback) {
    auto value = options.header(name);
    return value ? QString::fromUtf8(*value) : fallback;
  };
  const QString channel = headerOr("X-App-Ad-Channel", currentChannel(config_));
  const QString appKey = headerOr("X-App-Key", p.value(QStringLiteral("app_key")));
  const QString deviceId = headerOr("X-App-Device-Id", p.value(QStringLiteral("device_id")));
  const QString platform = headerOr("X-App-Platform", p.value(QStringLiteral("platform")));
  // The same text is sent and hashed. Reading the clock a second time could give another
  // millisecond and a signature that does not match.
  const QString timestamp = QString::number(QDateTime::currentMSecsSinceEpoch());
  options.setHeader("X-App-Ts", timestamp.toUtf8());
  options.setHeader("X-App-Sg",
                    requestSignature(channel, appKey, deviceId, platform, timestamp, config_.signingSecret));
}

void LogInterceptor::onRequest(RequestOptions& options) {
  QString line = QStringLiteral("--> ") + QString::fromLatin1(options.method) + QLatin1Char(' ') +
                 options.url.toString();
  for (const auto& [name, value] : options.headers) {
    const bool secret = name.compare("Authorization", Qt::CaseInsensitive) == 0;
    line += QStringLiteral("\n    ") + QString::fromUtf8(name) + QStringLiteral(": ") +
            (secret ? QStringLiteral("<masked>") : QString::fromUtf8(value));
  }
  log_.debug(line);
}

QCoro::Task<> LogInterceptor::onResponse(const RequestOptions& options, ReceivedResponse& response) {
  log_.debug(QStringLiteral("<-- ") + QString::number(response.status) + QLatin1Char(' ') + options.url.toString());
  // The co_return makes this function a coroutine, as the interface requires, although it waits
  // for nothing.
  co_return;
}

QCoro::Task<> LogInterceptor::onError(const RequestOptions& options, HttpFailure& failure) {
  log_.debug(QStringLiteral("<-- error ") + options.url.toString() + QStringLiteral(": ") + failure.message);
  co_return;
}

QCoro::Task<> CryptoInterceptor::onResponse(const RequestOptions&, ReceivedResponse& response) {
  // Before setup() encryption is off and there is no key object, so bodies pass unchanged.
  if (!config_.encrypt || !config_.crypto) co_return;
  try {
    const Logger& log = log_;
    decryptResponse(response, *config_.crypto, [&log](const QString& line) { log.debug(line); });
  } catch (const std::exception& e) {
    log_.debug(QStringLiteral("响应解密失败: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> UnauthorizedInterceptor::onError(const RequestOptions&, HttpFailure& failure) {
  // A failure without a response, such as a time-out, counts as -1 and never signs the user out.
  const int status = failure.response ? failure.response->status : -1;
  if (status != 401) co_return;
  // Testing and setting happen in one step, so of several 401 replies arriving together one does
  // the work. The others return at once, without waiting for that sign-out to end.
  if (unauthorizedHandled.exchange(true)) co_return;

  // Copied because the hook may be replaced while it is suspended; a coroutine made from a lambda
  // still needs the captures held in its function object.
  std::function<QCoro::Task<>()> hook = config_.unauthorizedHook;
  if (hook) {
    // The hook, the clearing and the navigation each have their own try block, so a failure in one
    // does not keep the next from running.
    try {
      QCoro::Task<> running = hook();
      co_await std::move(running);
    } catch (...) {
      log_.debug(QStringLiteral("unauthorized hook failed: ") +
                 QString::fromStdString(errorText(std::current_exception())));
    }
  }
  try {
    if (SessionStore* session = config_.session ? config_.session() : nullptr) {
      bool cleared = co_await session->clear();
      // A false result and an exception are both just logged; navigation to the login page follows
      // either way.
      if (!cleared) log_.warning(QStringLiteral("could not clear the session after a 401 reply"));
    }
  } catch (...) {
    log_.warning(QStringLiteral("could not clear the session after a 401 reply"),
                 QString::fromStdString(errorText(std::current_exception())));
  }
  std::function<void(const QString&)> navigate = config_.navigate;
  if (navigate) {
    try {
      // An exception from the navigator is dropped here, so the request still ends with its
      // ApiResponse.
      navigate(QStringLiteral("/login"));
    } catch (...) {
    }
  }
}

void UnauthorizedInterceptor::resetForTesting() { unauthorizedHandled = false; }

}  // namespace quorvel
