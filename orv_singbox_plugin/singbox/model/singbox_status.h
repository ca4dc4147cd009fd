#pragma once
// The state of the proxy core as reported on its status port.
//
// SingboxStatus is one of stopped (with an optional alert and message),
// starting, started or stopping. fromEvent() reads one decoded status message:
//   {"status":"Stopped","alert":<text|null>,"message":<text|null>} and the
//   plain "Starting", "Started", "Stopping" (exact case); anything else throws
//   "unexpected status [<event>]".

#include "../../core/utils/json_lenient.h"

#include <QString>

#include <optional>

namespace quorvel {

enum class SingboxAlert {
  requestVPNPermission,
  requestNotificationPermission,
  emptyConfiguration,
  startCommandServer,
  createService,
  startService,
};

QString alertName(SingboxAlert alert);
// The alert whose name equals `text` ignoring case, if any.
std::optional<SingboxAlert> alertFromText(const QString& text);

class SingboxStatus {
 public:
  enum class Kind { stopped, starting, started, stopping };

  static SingboxStatus stopped(std::optional<SingboxAlert> alert = {}, std::optional<QString> message = {}) {
    return SingboxStatus(Kind::stopped, alert, std::move(message));
  }
  static SingboxStatus starting() { return SingboxStatus(Kind::starting, {}, {}); }
  static SingboxStatus started() { return SingboxStatus(Kind::started, {}, {}); }
  static SingboxStatus stopping() { return SingboxStatus(Kind::stopping, {}, {}); }

  // Throws std::runtime_error("unexpected status [...]").
  static SingboxStatus fromEvent(const Json& event);

  Kind kind() const { return kind_; }
  bool isStopped() const { return kind_ == Kind::stopped; }
  const std::optional<SingboxAlert>& alert() const { return alert_; }
  const std::optional<QString>& message() const { return message_; }
  QString toString() const;
  bool operator==(const SingboxStatus&) const = default;

 private:
  SingboxStatus(Kind kind, std::optional<SingboxAlert> alert, std::optional<QString> message)
      : kind_(kind), alert_(alert), message_(std::move(message)) {}
  Kind kind_;
  std::optional<SingboxAlert> alert_;
  std::optional<QString> message_;
};

}  // namespace quorvel
