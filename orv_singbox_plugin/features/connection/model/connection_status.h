#pragma once
// The connection's status as the application sees it, and why a connection
// failed. Both have fixed text forms used in log lines:
//
//   ConnectionStatus   "DISCONNECTED", "CONNECTION FAILURE: <failure>",
//                      "CONNECTING", "CONNECTED", "DISCONNECTING"
//   ConnectionFailure  "ConnectionFailure.<variant>(<field>: <value>, ...)"
//
// ConnectionValue is what ConnectionNotifier publishes: loading, a status, or
// an error carrying a failure.

#include "../../../singbox/model/singbox_status.h"

#include <QString>

#include <optional>

namespace quorvel {

struct ConnectionFailure {
  enum class Kind {
    unexpected,
    missingVpnPermission,
    missingNotificationPermission,
    missingPrivilege,
    invalidConfigOption,
    invalidConfig,
  };
  Kind kind = Kind::unexpected;
  std::optional<QString> error;       // unexpected
  std::optional<QString> stackTrace;  // unexpected
  std::optional<QString> message;     // the other variants with a message

  static ConnectionFailure unexpected(std::optional<QString> error = {}, std::optional<QString> stackTrace = {}) {
    return {Kind::unexpected, std::move(error), std::move(stackTrace), {}};
  }
  static ConnectionFailure missingVpnPermission(std::optional<QString> message = {}) {
    return {Kind::missingVpnPermission, {}, {}, std::move(message)};
  }
  static ConnectionFailure missingNotificationPermission(std::optional<QString> message = {}) {
    return {Kind::missingNotificationPermission, {}, {}, std::move(message)};
  }
  static ConnectionFailure missingPrivilege() { return {Kind::missingPrivilege, {}, {}, {}}; }
  static ConnectionFailure invalidConfigOption(std::optional<QString> message = {}) {
    return {Kind::invalidConfigOption, {}, {}, std::move(message)};
  }
  static ConnectionFailure invalidConfig(std::optional<QString> message = {}) {
    return {Kind::invalidConfig, {}, {}, std::move(message)};
  }

  QString toString() const;
  bool operator==(const ConnectionFailure&) const = default;
};

class ConnectionStatus {
 public:
  enum class Kind { disconnected, connecting, connected, disconnecting };

  static ConnectionStatus disconnected(std::optional<ConnectionFailure> failure = {}) {
    return ConnectionStatus(Kind::disconnected, std::move(failure));
  }
  static ConnectionStatus connecting() { return ConnectionStatus(Kind::connecting, {}); }
  static ConnectionStatus connected() { return ConnectionStatus(Kind::connected, {}); }
  static ConnectionStatus disconnecting() { return ConnectionStatus(Kind::disconnecting, {}); }

  // The core's status: a stop with an alert becomes a disconnection carrying
  // the matching failure (with the core's message).
  static ConnectionStatus fromSingbox(const SingboxStatus& status);

  Kind kind() const { return kind_; }
  const std::optional<ConnectionFailure>& connectionFailure() const { return failure_; }
  QString toString() const;
  bool operator==(const ConnectionStatus&) const = default;

 private:
  ConnectionStatus(Kind kind, std::optional<ConnectionFailure> failure) : kind_(kind), failure_(std::move(failure)) {}
  Kind kind_;
  std::optional<ConnectionFailure> failure_;
};

class ConnectionValue {
 public:
  static ConnectionValue loading() { return ConnectionValue(); }
  static ConnectionValue status(ConnectionStatus status) {
    ConnectionValue v;
    v.status_ = std::move(status);
    return v;
  }
  static ConnectionValue error(ConnectionFailure failure) {
    ConnectionValue v;
    v.failure_ = std::move(failure);
    return v;
  }

  bool isLoading() const { return !status_ && !failure_; }
  bool hasStatus() const { return status_.has_value(); }
  bool hasError() const { return failure_.has_value(); }
  const ConnectionStatus* statusOrNull() const { return status_ ? &*status_ : nullptr; }
  const ConnectionFailure* failureOrNull() const { return failure_ ? &*failure_ : nullptr; }
  bool is(ConnectionStatus::Kind kind) const { return status_ && status_->kind() == kind; }
  QString toString() const;
  bool operator==(const ConnectionValue&) const = default;

 private:
  ConnectionValue() = default;
  std::optional<ConnectionStatus> status_;
  std::optional<ConnectionFailure> failure_;
};

}  // namespace quorvel
