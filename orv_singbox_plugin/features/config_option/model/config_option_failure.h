#pragma once

#include <QString>

namespace quorvel {

// Failure of the option repository. One variant: unexpected(error, stackTrace).
struct ConfigOptionFailure {
  QString error;
  QString stackTrace;
  QString toString() const {
    return QStringLiteral("ConfigOptionFailure.unexpected(error: ") + error + QStringLiteral(", stackTrace: ") +
           stackTrace + QLatin1Char(')');
  }
  bool operator==(const ConfigOptionFailure&) const = default;
};

}  // namespace quorvel
