#pragma once
// Why a proxy-group operation failed. Text forms (log lines):
//
//   "ProxyFailure.unexpected(error: <error>, stackTrace: <trace>)"
//   "ProxyFailure.serviceNotRunning()"

#include <QString>

#include <optional>

namespace quorvel {

struct ProxyFailure {
  enum class Kind { unexpected, serviceNotRunning };
  Kind kind = Kind::unexpected;
  std::optional<QString> error;       // unexpected
  std::optional<QString> stackTrace;  // unexpected

  static ProxyFailure unexpected(std::optional<QString> error = {}, std::optional<QString> stackTrace = {}) {
    return {Kind::unexpected, std::move(error), std::move(stackTrace)};
  }
  static ProxyFailure serviceNotRunning() { return {Kind::serviceNotRunning, {}, {}}; }

  QString toString() const;
  bool operator==(const ProxyFailure&) const = default;
};

}  // namespace quorvel
