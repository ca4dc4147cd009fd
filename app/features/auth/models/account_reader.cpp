/*
 * Turns loosely typed service replies into a User. responseObject unwraps the payload,
 * accountObject finds the user in it, and readUser lays the fields it finds over a base record,
 * with extractBestVip supplying the membership. A missing or unusable member gives an empty value
 * instead of an error, so the caller keeps what it had. The code holds no state and reads no
 * clock; the current time is passed in as seconds.
 */
#include "account_reader.h"

#include "app/core/network/api_response.h"

#include <QDateTime>

namespace quorvel {

namespace {

// Rounds down, where C++ division rounds towards zero. For -1500 and 1000 the quotient is -1 with
// a remainder and the signs differ, so one more is taken off and the result is -2; 1500 gives 1. b
// must not be zero.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds since the epoch of an entry's "expire_at", when it has one.
std::optional<qint64> expirySeconds(const Json& entry) {
  const Json* value = member(entry, "expire_at");
  if (!value) return std::nullopt;
  if (std::optional<qint64> stamp = coerceInt(*value)) {
    qint64 seconds = *stamp;
    // A stamp above 10^12 is taken as milliseconds: 1740787200000 becomes 1740787200, while
    // 1740787200 is already in seconds and stays.
    if (seconds > 1000000000000LL) seconds /= 1000;
    return seconds;
  }
  if (!value->is_string()) return std::nullopt;
  QString text = fromUtf8(value->get_ref<const std::string&>());
  // Brings "2025-03-01 08:00:00" into the ISO form with a "T". A text without a zone is then read
  // as local time.
  text.replace(QLatin1Char(' '), QLatin1Char('T'));
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return floorDiv(parsed.toMSecsSinceEpoch(), 1000);
}

bool isForever(const Json& entry) {
  const Json* value = member(entry, "is_forever");
  if (!value) return false;
  // Compared as a double, so that 1 and 1.0 both count; anything else must have exactly "1" as its
  // text form.
  if (value->is_number() && value->get<double>() == 1.0) return true;
  return textForm(*value) == QLatin1String("1");
}

// Overwrites the field only when there is a fresh value, so a member missing from the reply cannot
// erase one already known.
template <typename T>
void take(std::optional<T>& field, std::optional<T> fresh) {
  if (fresh) field = std::move(fresh);
}

}  // namespace

std::optional<qint64> asInt(const Json* value) {
  if (!value) return std::nullopt;
  return coerceInt(*value);
}

std::optional<Json> tryParseJsonMap(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::optional<Json> parsed = parseJsonText(toUtf8(text));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  return textForm(*value);
}

std::optional<Json> responseObject(const ApiResponse& response) {
  if (!response.data) return std::nullopt;
  if (response.data->is_object()) return *response.data;
  if (response.data->is_string()) return tryParseJsonMap(fromUtf8(response.data->get_ref<const std::string&>()));
  return std::nullopt;
}

Json accountObject(const Json& object) {
  const Json* user = member(object, "user");
  return user && user->is_object() ? *user : Json::object();
}

// One pass keeps two candidates, the highest level and the highest active one; the strict
// comparison lets the first of equals stand. Given level 3 expired, level 1 forever and level 2
// still running, the result is level 2. If all had expired, it would be level 3.
Vip extractBestVip(const Json& user, qint64 nowSeconds) {
  const Json* info = member(user, "info");
  if (!info || !info->is_array()) return {};
  struct Best {
    qint64 level;
    std::optional<QString> expireAt;
  };
  std::optional<Best> best;
  std::optional<Best> bestActive;
  for (const Json& entry : *info) {
    if (!entry.is_object()) continue;
    std::optional<qint64> level = asInt(member(entry, "vip_level"));
    if (!level || *level < 0) continue;
    std::optional<QString> expireAt;
    bool active = false;
    // The forever mark is tried first, and "expire_at" is then not looked at. An expiry equal to
    // the current second already counts as expired, and an entry with neither is inactive and has
    // no expiry.
    if (isForever(entry)) {
      expireAt = QStringLiteral("forever");
      active = true;
    } else if (std::optional<qint64> seconds = expirySeconds(entry)) {
      active = *seconds > nowSeconds;
      expireAt = localIsoText(QDateTime::fromSecsSinceEpoch(*seconds));
    }
    if (!best || *level > best->level) best = Best{*level, expireAt};
    if (active && (!bestActive || *level > bestActive->level)) bestActive = Best{*level, expireAt};
  }
  if (bestActive) return Vip{bestActive->level, bestActive->expireAt};
  if (best) return Vip{best->level, best->expireAt};
  return {};
}

User readUser(const Json& u, User base, qint64 nowSeconds, UserKeys keys) {
  User user = std::move(base);
  std::optional<QString> id = textOf(u, "id");
  if (!id && keys.userIdKey) id = textOf(u, "user_id");
  if (id) user.id = *id;
  take(user.nickname, textOf(u, "nickname"));
  take(user.avatar, textOf(u, "avatar"));
  take(user.tel, textOf(u, "tel"));
  take(user.email, textOf(u, "email"));
  take(user.todayCheckinBonus, asInt(member(u, "today_checkin_bonus")));
  if (keys.vip) {
    const Vip vip = extractBestVip(u, nowSeconds);
    // The level is looked for in the best entry, then in "vip_level", then in "sup_id". The expiry
    // falls back separately, so an entry with a level but no expiry can still take its date from
    // "vip_expire_at".
    std::optional<qint64> level = vip.level ? vip.level : asInt(member(u, "vip_level"));
    if (!level) level = asInt(member(u, "sup_id"));
    take(user.vipLevel, level);
    take(user.vipExpireAt, vip.expireAt ? vip.expireAt : textOf(u, "vip_expire_at"));
  }
  return user;
}

}  // namespace quorvel
