#pragma once
// ActiveProxyNotifier: the proxy the tunnel uses now (the first member of the
// first group of the latest core report, with its measured latency), or why
// there is none.
//
// The value follows the connection: while the core is not running it is the
// failure serviceNotRunning and nothing is subscribed; once it runs the
// holder follows the core's group reports (loading until the first). An empty
// report, or a first group without members, is a failure of the value.
//
// urlTest(groupTag) measures the latency of "auto" or "select" (any other tag
// tests "select"). Calls are throttled: a call within 2 s of the last accepted
// one is dropped. A failed test is logged and thrown (its text form); the new
// delays arrive with the next report.
//
// Auto-disposed, kept 20 s after its last observer leaves: get it with
// ActiveProxyNotifier::observe(scope).

#include "../data/proxy_repository.h"
#include "../../connection/model/connection_status.h"
#include "../../../core/haptic/haptic_service.h"
#include "../../../core/logger/logger.h"
#include "../../../core/utils/state_holder.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quorvel {

class ActiveProxyValue {
 public:
  static ActiveProxyValue loading() { return ActiveProxyValue(); }
  static ActiveProxyValue proxy(ProxyItemEntity item) { return ActiveProxyValue(std::move(item)); }
  static ActiveProxyValue error(ProxyFailure failure) { return ActiveProxyValue(std::move(failure)); }

  bool isLoading() const { return std::holds_alternative<std::monostate>(state_); }
  // The proxy when known, else nullptr.
  const ProxyItemEntity* proxyOrNull() const { return std::get_if<ProxyItemEntity>(&state_); }
  const ProxyFailure* failureOrNull() const { return std::get_if<ProxyFailure>(&state_); }
  bool operator==(const ActiveProxyValue&) const = default;

 private:
  ActiveProxyValue() = default;
  explicit ActiveProxyValue(ProxyItemEntity item) : state_(std::move(item)) {}
  explicit ActiveProxyValue(ProxyFailure failure) : state_(std::move(failure)) {}
  std::variant<std::monostate, ProxyItemEntity, ProxyFailure> state_;
};

class ActiveProxyNotifier : public StateHolder<ActiveProxyValue> {
 public:
  static constexpr std::chrono::seconds keepAliveTime{20};
  static constexpr std::chrono::microseconds throttleTime{2'000'000};
  // A monotonic time; a hand-set one in tests.
  using Clock = std::function<std::chrono::microseconds()>;

  ActiveProxyNotifier(ProxyRepository& repository, StateHolder<ConnectionValue>& connection, HapticService& haptic,
                      Clock clock = {});
  explicit ActiveProxyNotifier(AppScope& scope);
  ~ActiveProxyNotifier() override;

  static std::shared_ptr<ActiveProxyNotifier> observe(AppScope& scope);

  QCoro::Task<> urlTest(QString groupTag);

 private:
  void onConnection();
  void subscribe();
  void onProxies(const QList<ProxyGroupEntity>& groups);
  QCoro::Task<> runUrlTest(QString groupTag);

  ProxyRepository& repository_;
  StateHolder<ConnectionValue>& connection_;
  HapticService& haptic_;
  Clock clock_;
  std::optional<bool> running_;  // the connection's running state the value was built for
  std::shared_ptr<ActiveProxiesFeed> feed_;
  std::optional<std::chrono::microseconds> lastTest_;
  Logger log_{QStringLiteral("ActiveProxyNotifier")};
};

}  // namespace quorvel
