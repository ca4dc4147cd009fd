#pragma once

#include <QString>

namespace quorvel {

// Failure of the log repository. One variant: unexpected(error, stackTrace).
struct LogFailure {
  QString error;
  QString stackTrace;
  QString toString() const {
    return QStringLiteral("LogFailure.unexpected(error: ") + error + QStringLiteral(", stackTrace: ") + stackTrace +
           QLatin1Char(')');
  }
  bool operator==(const LogFailure&) const = default;
};

}  // namespace quorvel
