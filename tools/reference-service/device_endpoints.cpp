// The devices of an account: the list of its sign-ins ("/api/device_list"),
// ending one of them ("/api/revoke_device") and the limit text
// ("/api/device_rule").

#include "reference_service.h"

#include <ctime>
#include <string>

namespace quorvel::service {

namespace {

constexpr int kUnknownDeviceCode = 40051;
const char* const kDeviceRule = "同一账号最多可同时在 5 台设备上登录，超出后请先退出其他设备。";

std::string isoUtc(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

ApiReply unauthorized() { return ApiReply{401, "登录已失效，请重新登录", nullptr, 401}; }

// "id" as a text, or an integer written out; empty otherwise.
std::string idOf(const Json& body) {
  if (!body.is_object()) return {};
  auto it = body.find("id");
  if (it == body.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  return {};
}

}  // namespace

void addDeviceEndpoints(ReferenceService& service, AccountAccess accounts) {
  service.addEndpoint(
      "GET", "/api/device_list",
      [accounts](const ApiRequest& request) {
        const auto devices = accounts.devicesOf(request.token);
        if (!devices) return unauthorized();
        Json list = Json::array();
        for (const SignedInDevice& device : *devices) {
          list.push_back({{"id", device.id},
                          {"device_id", device.deviceId},
                          {"device_name", device.deviceName},
                          {"platform", device.platform},
                          {"last_seen_at", isoUtc(device.lastSeenAt)},
                          {"is_self", device.self}});
        }
        return ApiReply{0, "success", std::move(list)};
      },
      true);
  service.addEndpoint(
      "POST", "/api/revoke_device",
      [accounts](const ApiRequest& request) {
        if (!accounts.signOutDevice(request.token, idOf(request.body))) {
          return ApiReply{kUnknownDeviceCode, "设备不存在", nullptr};
        }
        return ApiReply{0, "设备已退出", nullptr};
      },
      true);
  service.addEndpoint(
      "GET", "/api/device_rule",
      [](const ApiRequest&) {
        return ApiReply{0, "success", Json{{"value", kDeviceRule}}};
      },
      true);
}

}  // namespace quorvel::service
