#pragma once
// AuthType: the kind of account identifier, "phone" or "email" in JSON.

#include <QString>

#include <optional>

namespace quorvel {

enum class AuthType { phone, email };

inline QString authTypeName(AuthType type) {
  return type == AuthType::email ? QStringLiteral("email") : QStringLiteral("phone");
}

// The enumeration of a JSON text; nothing for any other text.
inline std::optional<AuthType> authTypeFromName(const QString& name) {
  if (name == QLatin1String("phone")) return AuthType::phone;
  if (name == QLatin1String("email")) return AuthType::email;
  return std::nullopt;
}

}  // namespace quorvel
