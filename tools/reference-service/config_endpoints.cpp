// "/api/app_config" and "/api/update_version": the remote configuration and
// the update check, with the data a production service sends.

#include "reference_service.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace quorvel::service {

namespace {

// The file name in download_url below spells this version out again, so the two must change
// together.
const char* const kLatestVersion = "1.2.0";
constexpr long long kUploadTokenLifetimeSeconds = 60 * 60;

// "1.10.0" > "1.9.3": numeric, part by part.
bool olderThan(const std::string& version, const std::string& than) {
  // Splits at the dots into numbers: "1.10.0" gives {1, 10, 0}. A part that is empty, holds a
  // non-digit or has more than nine digits counts as 0, so std::stol never throws: "1.2b.3" gives
  // {1, 0, 3}.
  auto parts = [](const std::string& v) {
    std::vector<long> out;
    size_t start = 0;
    // With "<=" the text after a final dot still counts as a part: "1." gives {1, 0}, and an empty
    // string gives {0}.
    while (start <= v.size()) {
      size_t dot = v.find('.', start);
      std::string part = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      out.push_back(part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9
                        ? 0
                        : std::stol(part));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  };
  auto a = parts(version), b = parts(than);
  // Pads the shorter list with zeros. Without this "1.2" would count as older than "1.2.0",
  // because a vector that is a prefix of another compares as less.
  a.resize(std::max(a.size(), b.size()));
  b.resize(a.size());
  return a < b;
}

Json privileges() {
  auto entry = [](const char* icon, const char* title, const char* description) {
    return Json{{"icon", icon}, {"title", title}, {"description", description}};
  };
  Json p = {
      {"VIP",
       Json::array({entry("rocket_launch", "高速线路", "畅享高速节点，告别卡顿"),
                    entry("devices", "多设备同时在线", "最多 3 台设备同时使用"),
                    entry("support_agent", "专属客服", "工作日 9:00-21:00 在线响应")})},
      {"SVIP",
       Json::array({entry("rocket_launch", "全部专线", "解锁全部地区的专属线路"),
                    entry("devices", "多设备同时在线", "最多 5 台设备同时使用"),
                    entry("support_agent", "一对一客服", "全天候优先响应")})},
  };
  return p;
}

// Falls back to a fixed loopback origin when the ApiRequest carries no raw HTTP request.
std::string requestOrigin(const ApiRequest& request) {
  return request.raw ? ownOrigin(*request.raw) : std::string("http://127.0.0.1");
}

// A storage domain on the deployment's own service (the demo's "/files") is
// named on the origin the request came to; any other stays as it is.
std::string onOrigin(const std::string& domain, std::string serviceBaseUrl, const std::string& origin) {
  while (!serviceBaseUrl.empty() && serviceBaseUrl.back() == '/') serviceBaseUrl.pop_back();
  // rfind with position 0 matches only at the start, so this is a prefix test.
  if (serviceBaseUrl.empty() || domain.rfind(serviceBaseUrl, 0) != 0) return domain;
  const std::string path = domain.substr(serviceBaseUrl.size());
  // The match must end at a path boundary. A base ending in ":80" is also a prefix of a domain
  // ending in ":8080/files"; the rest, "80/files", has no leading slash, so that domain is
  // returned unchanged.
  if (!path.empty() && path[0] != '/') return domain;
  return origin + path;
}

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void addConfigEndpoints(ReferenceService& service, AccountAccess accounts) {
  const ServiceSettings& settings = service.settings();
  // The settings are captured by reference and must outlive this handler, while the account access
  // is copied into it.
  service.addEndpoint("GET", "/api/app_config", [&settings, accounts](const ApiRequest& request) {
    const std::string origin = requestOrigin(request);
    ApiReply reply;
    reply.data = {
        {"pay_notice", "1. 支付成功后会员权益将立即生效\n2. 虚拟商品一经售出概不退款\n3. 如遇支付问题请联系客服"},
        {"customer_address", origin + "/pages/customer"},
        {"official_address", origin + "/"},
        {"customer_email", "support@quorvel.example"},
        {"business_email", "business@quorvel.example"},
        {"agreement_url", origin + "/pages/agreement"},
        {"privacy_url", origin + "/pages/privacy"},
        {"qn_ak", settings.storageAccessKey},
        {"qn_sk", settings.storageSecretKey},
        {"qn_bucket", settings.storageBucket},
        {"qn_domain", onOrigin(settings.storageDomain, settings.serviceBaseUrl, origin)},
        {"qn_domain_https", onOrigin(settings.storageHttpsDomain, settings.serviceBaseUrl, origin)},
        // The service sends the privileges as a text holding JSON.
        {"privilege", privileges().dump()},
        {"delete_url", origin + "/pages/delete-account"},
        {"invite_url", origin + "/pages/invite"},
        {"tutorial_url", origin + "/pages/tutorial"},
    };
    // A short-lived token for the signed-in account's own key prefix.
    if (const auto accountId = accounts.accountIdOf(request.token); accountId && !settings.storageBucket.empty()) {
      // The closing slash keeps accounts apart: "feedback/4" would also match keys under
      // "feedback/42/", but "feedback/4/" does not.
      const std::string prefix = "feedback/" + std::to_string(*accountId) + "/";
      Json policy = Json::object();
      policy["scope"] = settings.storageBucket + ":" + prefix;
      // An absolute time in Unix seconds, one hour after this request, not a duration.
      policy["deadline"] = nowSeconds() + kUploadTokenLifetimeSeconds;
      policy["isPrefixalScope"] = 1;
      // The token and its prefix go out together or not at all; an empty token leaves the rest of
      // the reply as it is.
      if (const std::string token = storageUploadToken(settings, policy); !token.empty()) {
        reply.data["qn_upload_token"] = token;
        reply.data["qn_upload_prefix"] = prefix;
      }
    }
    return reply;
  });

  // "auto" compares the reported version; the others fix the answer.
  auto mode = std::make_shared<std::string>("auto");
  // The mode and its mutex are shared by the two handlers below and live as long as either does.
  auto modeMutex = std::make_shared<std::mutex>();
  service.addAdminEndpoint("POST", "/__admin/update", [mode, modeMutex](const httplib::Request&, const Json& body) {
    // A body without a text "mode" sets "auto" again. Any other text is stored and echoed as sent,
    // but one the version check doesn't know behaves like "auto".
    const std::string wanted = body.is_object() && body.contains("mode") && body["mode"].is_string()
                                   ? body["mode"].get<std::string>()
                                   : std::string("auto");
    std::lock_guard lock(*modeMutex);
    *mode = wanted;
    return Json{{"mode", wanted}};
  });

  service.addEndpoint("POST", "/api/update_version", [mode, modeMutex](const ApiRequest& request) {
    ApiReply reply;
    std::string version;
    if (request.body.is_object() && request.body.contains("version") && request.body["version"].is_string()) {
      version = request.body["version"].get<std::string>();
    }
    std::string fixed;
    {
      // Copies the mode under the lock, so that the comparison and the reply are made without
      // holding it.
      std::lock_guard lock(*modeMutex);
      fixed = *mode;
    }
    // A missing or empty version never counts as outdated by itself. In "auto", "1.1.0" gets an
    // optional update, "0.9.5" a forced one and "1.2.0" none.
    bool update = !version.empty() && olderThan(version, kLatestVersion);
    bool forced = update && olderThan(version, "1.0.0");
    // A fixed mode overrides both results whatever version was reported, even none: "optional"
    // gives has_update 1 and force_update 0.
    if (fixed == "none" || fixed == "optional" || fixed == "forced") {
      update = fixed != "none";
      forced = fixed == "forced";
    }
    reply.data = {
        {"has_update", update ? 1 : 0},
        {"force_update", forced ? 1 : 0},
        {"latest_version", kLatestVersion},
        {"download_url", requestOrigin(request) + "/download/Quorvel-1.2.0-setup.exe"},
        {"changelog", "1. 新增安全模式\n2. 优化节点自动匹配\n3. 修复已知问题"},
    };
    return reply;
  });
}

}  // namespace quorvel::service
