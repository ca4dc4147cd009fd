#pragma once
// ApiClient: the one client of the service API.
//
//   scope.get<ApiClient>().setup(crypto, params, baseUrl, signingSecret);  // start-up
//   ApiResponse r = co_await api.get("/api/app_config");
//   ApiResponse r = co_await api.post("/api/update_version", {{"version", "1.0.0"}});
//
// Every request passes five interceptors in order: public parameters (headers
// and bearer token), signature, log, crypto (response decryption) and
// unauthorized (401 handling). get/post never raise for HTTP, time-out or
// connection failures: those come back as an ApiResponse (errorCode = HTTP
// status or -1).
//
// A 401 reply signs the user out locally once per process: the unauthorized
// hook runs (start-up sets it to abort the core connection), the session is
// cleared through SessionStore and the navigator is asked for "/login".

#include "api_interceptors.h"
#include "api_request.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <memory>
#include <vector>

namespace quorvel {

class ApiClient {
 public:
  struct Timeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds receive{15000};
  };

  explicit ApiClient(AppScope& scope);
  ~ApiClient();

  void setup(std::shared_ptr<const CryptoUtil> crypto, PublicParams params, const QString& baseUrl,
             const QString& signingSecret);

  QCoro::Task<ApiResponse> get(const QString& path);
  QCoro::Task<ApiResponse> post(const QString& path, Json data = Json::object());
  QCoro::Task<ApiResponse> post(const QString& path, FormData data);

  void setUnauthorizedHook(std::function<QCoro::Task<>()> hook);
  // Where a 401 reply navigates to "/login" (the root view registers its router).
  void setNavigator(std::function<void(const QString&)> navigate);
  void setTimeouts(Timeouts timeouts);

  const QString& baseUrl() const;

 private:
  struct State;
  static QCoro::Task<ApiResponse> send(std::shared_ptr<State> state, RequestOptions options);

  std::shared_ptr<State> state_;
};

}  // namespace quorvel
