/*
 * Builds the log text of a proxy failure; an absent error or stack trace is printed as null.
 */
#include "proxy_failure.h"

namespace quorvel {

QString ProxyFailure::toString() const {
  if (kind == Kind::serviceNotRunning) return QStringLiteral("ProxyFailure.serviceNotRunning()");
  return QStringLiteral("ProxyFailure.unexpected(error: ") + error.value_or(QStringLiteral("null")) +
         QStringLiteral(", stackTrace: ") + stackTrace.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

}  // namespace quorvel
