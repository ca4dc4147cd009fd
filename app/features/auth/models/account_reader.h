#pragma once
// Pure readers of the service's account replies: the reply's payload object,
// lenient integers, the best VIP entry, and the one place that assembles a
// User from an account object.
//
//   Json object = responseObject(reply).value_or(Json::object());
//   User user = readUser(accountObject(object), base, nowSeconds, UserKeys::signIn());

#include "app/features/auth/models/user.h"
#include "app/features/auth/models/vip.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <optional>
#include <string_view>

namespace quorvel {

struct ApiResponse;

// An integer, or a text holding a decimal integer; else nothing.
std::optional<qint64> asInt(const Json* value);
// A non-empty text that decodes to a JSON object; else nothing.
std::optional<Json> tryParseJsonMap(const QString& text);
// The text form of object[key] when present and not null.
std::optional<QString> textOf(const Json& object, std::string_view key);
// The reply's payload as an object: "data" itself, or a text holding one.
std::optional<Json> responseObject(const ApiResponse& response);
// object["user"] when it is an object, else an empty object.
Json accountObject(const Json& object);
// The best VIP entry of U["info"]: the highest active level, else the
// highest level at all (first in list order among equals).
Vip extractBestVip(const Json& user, qint64 nowSeconds);

// What readUser takes from an account object U.
struct UserKeys {
  bool userIdKey = true;  // "user_id" stands in for a missing "id"
  bool vip = true;        // the membership: the best VIP entry, "vip_level", "sup_id", "vip_expire_at"
  static UserKeys signIn() { return {}; }
  static UserKeys guest() { return {false, false}; }
};

// `base` with the fields U holds put over it: "id" (and "user_id"),
// "nickname", "avatar", "tel", "email", "today_checkin_bonus" and, with
// keys.vip, the membership. What U lacks stays as in `base`.
User readUser(const Json& u, User base, qint64 nowSeconds, UserKeys keys);

}  // namespace quorvel
