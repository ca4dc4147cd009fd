/*
 * Converts a User to and from JSON. Reading is all or nothing: one member of the wrong type
 * rejects the whole record, while a missing optional member only leaves its field empty. A stored
 * text is first parsed by fromJsonText and then checked by fromJson; writing goes the opposite
 * way. The local readers report validity in their return value and the value itself through a
 * parameter, which keeps absent and invalid apart.
 */
#include "user.h"

#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// A text member: absent/null gives nothing; another type fails.
bool readText(const Json& object, const char* key, std::optional<QString>& out) {
  auto it = object.find(key);
  // True means acceptable, not found; the output is left untouched.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = fromUtf8(it->get_ref<const std::string&>());
  return true;
}

// A number member, truncated to an integer: absent/null gives nothing.
bool readInteger(const Json& object, const char* key, std::optional<qint64>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_number_integer()) {
    // An unsigned value above the signed maximum would come out negative after conversion:
    // 9223372036854775807 is accepted, one more is refused.
    if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return false;
    out = it->get<qint64>();
    return true;
  }
  if (it->is_number_float()) {
    // Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. The limit lies just under 2^63 (about
    // 9.22e18), because converting a double outside the integer's range is undefined.
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
    out = qint64(value);
    return true;
  }
  return false;
}

// Null stands for absent, and the readers above take it back as absent, so an empty field survives
// a round trip.
Json optionalText(const std::optional<QString>& value) { return value ? Json(toUtf8(*value)) : Json(nullptr); }
Json optionalInteger(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// The text carries no zone and is read back as local time, so a stored time returns as the same
// instant only while the machine's time zone is unchanged.
QString localIsoText(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<User> User::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  User user;
  auto id = json.find("id");
  auto account = json.find("account");
  auto type = json.find("type");
  // The type is tested before the value is taken, because get_ref throws when the stored type
  // differs.
  if (id == json.end() || !id->is_string()) return std::nullopt;
  if (account == json.end() || !account->is_string()) return std::nullopt;
  if (type == json.end() || !type->is_string()) return std::nullopt;
  user.id = fromUtf8(id->get_ref<const std::string&>());
  user.account = fromUtf8(account->get_ref<const std::string&>());
  std::optional<AuthType> kind = authTypeFromName(fromUtf8(type->get_ref<const std::string&>()));
  if (!kind) return std::nullopt;
  user.type = *kind;

  std::optional<QString> lastLogin;
  // The chain stops at the first bad member, and the partly filled record is dropped with it.
  if (!readText(json, "nickname", user.nickname) || !readText(json, "avatar", user.avatar) ||
      !readText(json, "lastLogin", lastLogin) || !readText(json, "tel", user.tel) ||
      !readText(json, "email", user.email) || !readInteger(json, "today_checkin_bonus", user.todayCheckinBonus) ||
      !readInteger(json, "vip_level", user.vipLevel) || !readText(json, "vip_expire_at", user.vipExpireAt)) {
    return std::nullopt;
  }
  // The text was read as a plain member above and is parsed here. An empty text is no valid time
  // and rejects the record too; a text with an offset is converted, so the field holds local time.
  if (lastLogin) {
    QDateTime parsed = QDateTime::fromString(*lastLogin, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    user.lastLogin = parsed.toLocalTime();
  }
  return user;
}

Json User::toJson() const {
  Json json = Json::object();
  json["id"] = toUtf8(id);
  json["account"] = toUtf8(account);
  json["type"] = toUtf8(authTypeName(type));
  json["nickname"] = optionalText(nickname);
  json["avatar"] = optionalText(avatar);
  json["lastLogin"] = lastLogin ? Json(toUtf8(localIsoText(*lastLogin))) : Json(nullptr);
  json["tel"] = optionalText(tel);
  json["email"] = optionalText(email);
  json["today_checkin_bonus"] = optionalInteger(todayCheckinBonus);
  json["vip_level"] = optionalInteger(vipLevel);
  json["vip_expire_at"] = optionalText(vipExpireAt);
  return json;
}

std::optional<User> User::fromJsonText(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::optional<Json> json = parseJsonText(toUtf8(text));
  if (!json || !json->is_object()) return std::nullopt;
  return fromJson(*json);
}

QString User::toJsonText() const { return fromUtf8(toJson().dump()); }

}  // namespace quorvel
