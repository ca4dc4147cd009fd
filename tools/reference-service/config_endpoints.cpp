// "/api/app_config" and "/api/update_version": the remote configuration and
// the update check, with the data a production service sends.

#include "reference_service.h"

namespace quorvel::service {

namespace {

const char* const kLatestVersion = "1.2.0";

// "1.10.0" > "1.9.3": numeric, part by part.
bool olderThan(const std::string& version, const std::string& than) {
  auto parts = [](const std::string& v) {
    std::vector<long> out;
    size_t start = 0;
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
       Json::array({entry("speed", "高速线路", "畅享高速节点，告别卡顿"),
                    entry("devices", "多设备同时在线", "最多 3 台设备同时使用"),
                    entry("support_agent", "专属客服", "工作日 9:00-21:00 在线响应")})},
      {"SVIP",
       Json::array({entry("rocket_launch", "全部专线", "解锁全部地区的专属线路"),
                    entry("devices", "多设备同时在线", "最多 5 台设备同时使用"),
                    entry("support_agent", "一对一客服", "全天候优先响应")})},
  };
  return p;
}

}  // namespace

void addConfigEndpoints(ReferenceService& service) {
  service.addEndpoint("GET", "/api/app_config", [](const ApiRequest&) {
    ApiReply reply;
    reply.data = {
        {"pay_notice", "1. 支付成功后会员权益将立即生效\n2. 虚拟商品一经售出概不退款\n3. 如遇支付问题请联系客服"},
        {"customer_address", "http://127.0.0.1/pages/customer"},
        {"official_address", "http://127.0.0.1/"},
        {"customer_email", "support@quorvel.example"},
        {"business_email", "business@quorvel.example"},
        {"agreement_url", "http://127.0.0.1/pages/agreement"},
        {"privacy_url", "http://127.0.0.1/pages/privacy"},
        {"qn_ak", ""},
        {"qn_sk", ""},
        {"qn_bucket", ""},
        {"qn_domain", ""},
        {"qn_domain_https", ""},
        // The service sends the privileges as a text holding JSON.
        {"privilege", privileges().dump()},
        {"delete_url", "http://127.0.0.1/pages/delete-account"},
        {"invite_url", "http://127.0.0.1/pages/invite"},
        {"tutorial_url", "http://127.0.0.1/pages/tutorial"},
    };
    return reply;
  });

  service.addEndpoint("POST", "/api/update_version", [](const ApiRequest& request) {
    ApiReply reply;
    std::string version;
    if (request.body.is_object() && request.body.contains("version") && request.body["version"].is_string()) {
      version = request.body["version"].get<std::string>();
    }
    const bool update = !version.empty() && olderThan(version, kLatestVersion);
    reply.data = {
        {"has_update", update ? 1 : 0},
        {"force_update", update && olderThan(version, "1.0.0") ? 1 : 0},
        {"latest_version", kLatestVersion},
        {"download_url", "http://127.0.0.1/download/Quorvel-1.2.0-setup.exe"},
        {"changelog", "1. 新增安全模式\n2. 优化节点自动匹配\n3. 修复已知问题"},
    };
    return reply;
  });
}

}  // namespace quorvel::service
