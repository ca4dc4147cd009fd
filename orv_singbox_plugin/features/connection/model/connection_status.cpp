/*
 * Translates the core's status into the application's ConnectionStatus and renders statuses,
 * failures and published values as log text. fromSingbox() maps the running states directly; for a
 * stopped core the alert picks the failure and the core's message is passed along with it. The
 * text forms nest: a ConnectionValue prints its status, and a disconnected status prints its
 * failure.
 */
#include "connection_status.h"

namespace quorvel {

namespace {

// An absent field prints as the word null, while an empty text prints as nothing.
QString shown(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

}  // namespace

QString ConnectionFailure::toString() const {
  const QString prefix = QStringLiteral("ConnectionFailure.");
  switch (kind) {
    case Kind::unexpected:
      return prefix + QStringLiteral("unexpected(error: ") + shown(error) + QStringLiteral(", stackTrace: ") +
             shown(stackTrace) + QLatin1Char(')');
    case Kind::missingVpnPermission:
      return prefix + QStringLiteral("missingVpnPermission(message: ") + shown(message) + QLatin1Char(')');
    case Kind::missingNotificationPermission:
      return prefix + QStringLiteral("missingNotificationPermission(message: ") + shown(message) + QLatin1Char(')');
    case Kind::missingPrivilege:
      return prefix + QStringLiteral("missingPrivilege()");
    case Kind::invalidConfigOption:
      return prefix + QStringLiteral("invalidConfigOption(message: ") + shown(message) + QLatin1Char(')');
    case Kind::invalidConfig:
      return prefix + QStringLiteral("invalidConfig(message: ") + shown(message) + QLatin1Char(')');
  }
  // Reached only by a value outside the enum, since each enumerator returns above. A new variant
  // needs its own case, or it prints as empty text.
  return {};
}

ConnectionStatus ConnectionStatus::fromSingbox(const SingboxStatus& status) {
  switch (status.kind()) {
    case SingboxStatus::Kind::starting: return connecting();
    case SingboxStatus::Kind::started: return connected();
    case SingboxStatus::Kind::stopping: return disconnecting();
    case SingboxStatus::Kind::stopped: break;
  }
  // Only a stopped core gets this far. Without an alert the stop is an ordinary one and carries no
  // failure.
  if (!status.alert()) return disconnected();
  const std::optional<QString>& message = status.message();
  switch (*status.alert()) {
    case SingboxAlert::emptyConfiguration: return disconnected(ConnectionFailure::invalidConfig(message));
    case SingboxAlert::requestNotificationPermission:
      return disconnected(ConnectionFailure::missingNotificationPermission(message));
    case SingboxAlert::requestVPNPermission: return disconnected(ConnectionFailure::missingVpnPermission(message));
    // These three share one failure, with the core's message in its error field and no stack
    // trace. The message "x" prints as "CONNECTION FAILURE: ConnectionFailure.unexpected(error: x,
    // stackTrace: null)".
    case SingboxAlert::startCommandServer:
    case SingboxAlert::createService:
    case SingboxAlert::startService: return disconnected(ConnectionFailure::unexpected(message));
  }
  return disconnected();
}

QString ConnectionStatus::toString() const {
  switch (kind_) {
    case Kind::disconnected:
      return failure_ ? QStringLiteral("CONNECTION FAILURE: ") + failure_->toString() : QStringLiteral("DISCONNECTED");
    case Kind::connecting: return QStringLiteral("CONNECTING");
    case Kind::connected: return QStringLiteral("CONNECTED");
    case Kind::disconnecting: return QStringLiteral("DISCONNECTING");
  }
  return {};
}

QString ConnectionValue::toString() const {
  // The factories fill at most one of the two members, so the order of these checks does not
  // matter; with neither filled the value is loading.
  if (status_) return status_->toString();
  if (failure_) return QStringLiteral("error: ") + failure_->toString();
  return QStringLiteral("loading");
}

}  // namespace quorvel
