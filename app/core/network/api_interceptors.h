#pragma once
// The five interceptors of the ApiClient, in the order they run:
// public parameters, signature, log, crypto, unauthorized.

#include "api_request.h"
#include "orv_singbox_plugin/core/logger/logger.h"

#include <memory>

namespace quorvel {

class SessionStore;

// What the interceptors read from the client. Filled by ApiClient::setup.
struct ApiClientConfig {
  QString baseUrl;
  PublicParams params;
  bool encrypt = false;
  std::shared_ptr<const CryptoUtil> crypto;
  QString signingSecret;
  std::function<SessionStore*()> session;
  std::function<QCoro::Task<>()> unauthorizedHook;
  std::function<void(const QString&)> navigate;
};

// MD5 (32 lower-case hex digits) of channel, app key, device id, platform,
// time stamp and secret joined without separator.
QByteArray requestSignature(const QString& channel, const QString& appKey, const QString& deviceId,
                            const QString& platform, const QString& timestamp, const QString& secret);

class PublicParamsInterceptor : public ApiInterceptor {
 public:
  explicit PublicParamsInterceptor(const ApiClientConfig& config) : config_(config) {}
  void onRequest(RequestOptions& options) override;

 private:
  const ApiClientConfig& config_;
  Logger log_{QStringLiteral("ApiClient")};
};

class SignatureInterceptor : public ApiInterceptor {
 public:
  explicit SignatureInterceptor(const ApiClientConfig& config) : config_(config) {}
  void onRequest(RequestOptions& options) override;

 private:
  const ApiClientConfig& config_;
};

class LogInterceptor : public ApiInterceptor {
 public:
  void onRequest(RequestOptions& options) override;
  QCoro::Task<> onResponse(const RequestOptions& options, ReceivedResponse& response) override;
  QCoro::Task<> onError(const RequestOptions& options, HttpFailure& failure) override;

 private:
  Logger log_{QStringLiteral("ApiClient")};
};

class CryptoInterceptor : public ApiInterceptor {
 public:
  explicit CryptoInterceptor(const ApiClientConfig& config) : config_(config) {}
  QCoro::Task<> onResponse(const RequestOptions& options, ReceivedResponse& response) override;

 private:
  const ApiClientConfig& config_;
  Logger log_{QStringLiteral("ApiClient")};
};

// Signs the user out once per process on the first 401 reply: runs the
// unauthorized hook, clears the session and navigates to "/login".
class UnauthorizedInterceptor : public ApiInterceptor {
 public:
  explicit UnauthorizedInterceptor(const ApiClientConfig& config) : config_(config) {}
  QCoro::Task<> onError(const RequestOptions& options, HttpFailure& failure) override;

  static void resetForTesting();

 private:
  const ApiClientConfig& config_;
  Logger log_{QStringLiteral("ApiClient")};
};

}  // namespace quorvel
