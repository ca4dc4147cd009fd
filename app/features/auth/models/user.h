#pragma once
// User: the signed-in account as the client keeps it ("auth_user").
//
// JSON: fromJson() accepts an object whose "id" and "account" are texts,
// "type" is "phone" or "email", the optional texts are texts or null,
// "today_checkin_bonus" and "vip_level" are numbers (truncated) or null and
// "lastLogin" is an ISO-8601 text or null; anything else makes the record
// unreadable. toJson() writes all eleven keys in a fixed order, absent
// fields as null.

#include "auth_type.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

struct User {
  QString id;
  QString account;  // as typed at sign-in; "guest" for a guest session
  AuthType type = AuthType::phone;
  std::optional<QString> nickname;
  std::optional<QString> avatar;
  std::optional<QDateTime> lastLogin;  // local time
  std::optional<QString> tel;
  std::optional<QString> email;
  std::optional<qint64> todayCheckinBonus;  // 0: today's check-in is done
  std::optional<qint64> vipLevel;
  std::optional<QString> vipExpireAt;

  bool operator==(const User&) const = default;

  static std::optional<User> fromJson(const Json& json);
  Json toJson() const;
  // The stored form: "auth_user" holds this text.
  static std::optional<User> fromJsonText(const QString& text);
  QString toJsonText() const;
};

// Local ISO-8601 with milliseconds and no zone: 2025-03-01T08:00:00.000.
QString localIsoText(const QDateTime& time);

}  // namespace quorvel
