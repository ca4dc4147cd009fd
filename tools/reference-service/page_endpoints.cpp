// The web pages named by the remote configuration: small HTML pages of the
// service's own, and what the invitation page was handed.

#include "reference_service.h"

#include <memory>
#include <mutex>

namespace quorvel::service {

namespace {

std::string page(const std::string& title, const std::string& body, const std::string& script = {}) {
  return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         title +
         "</title><style>body{font-family:sans-serif;margin:0;padding:20px;color:#0f172a;background:#f8fafc}"
         "h1{font-size:20px}p{line-height:1.6;color:#475569}.card{background:#fff;border-radius:14px;padding:16px;"
         "margin:12px 0;box-shadow:0 1px 3px rgba(0,0,0,.08)}button{background:#3b82f6;color:#fff;border:0;"
         "border-radius:10px;padding:10px 16px;font-size:15px;margin:6px 6px 0 0}#code{font-size:28px;"
         "font-weight:700;letter-spacing:4px;color:#1e40af}</style></head><body>" +
         body + (script.empty() ? "" : "<script>" + script + "</script>") + "</body></html>";
}

std::string inviteScript(const ServiceSettings& settings) {
  const std::string bridge = Json(settings.inviteBridgeObject).dump();
  const std::string handler = Json(settings.inviteBridgeHandler).dump();
  return "var code = '';"
         "function post(message) { var b = window[" + bridge + "]; if (b && b[" + handler + "]) b[" + handler +
         "](message); }"
         "window.loadInviteInfo = function (p) {"
         "  code = 'Q' + String(p.deviceId || '').replace(/[^0-9a-z]/gi, '').slice(-6).toUpperCase();"
         "  document.getElementById('code').textContent = code;"
         "  document.getElementById('device').textContent = p.deviceName || '';"
         "  var r = new XMLHttpRequest(); r.open('POST', '/pages/invite/received'); "
         "  r.setRequestHeader('Content-Type', 'application/json'); r.send(JSON.stringify(p));"
         "};"
         "document.getElementById('copy').onclick = function () { post('copyToClipboard_' + code); };"
         "document.getElementById('refresh').onclick = function () { post('refreshUserInfo'); };";
}

class InviteRecord {
 public:
  void add(Json params, std::string origin) {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(params));
    origins_.push_back(std::move(origin));
  }
  Json list() {
    std::lock_guard lock(mutex_);
    return Json{{"received", received_}, {"origins", origins_}};
  }
  void clear() {
    std::lock_guard lock(mutex_);
    received_ = Json::array();
    origins_ = Json::array();
  }

 private:
  std::mutex mutex_;
  Json received_ = Json::array();
  Json origins_ = Json::array();
};

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void html(httplib::Response& res, const std::string& text) { res.set_content(text, "text/html; charset=utf-8"); }

}  // namespace

void addPageEndpoints(ReferenceService& service) {
  auto record = std::make_shared<InviteRecord>();
  const std::string invite = page(
      "邀请好友",
      "<h1>邀请好友，共享加速</h1><div class=\"card\"><p>您的邀请码</p><div id=\"code\">------</div>"
      "<p>设备：<span id=\"device\"></span></p><button id=\"copy\">复制邀请码</button>"
      "<button id=\"refresh\">刷新会员信息</button></div><div class=\"card\"><p>好友通过您的邀请码注册并开通会员后，"
      "您将获得 7 天 VIP 时长。</p></div>",
      inviteScript(service.settings()));
  service.addPlainEndpoint("GET", "/pages/invite",
                           [invite](const httplib::Request&, httplib::Response& res) { html(res, invite); });
  service.addPlainEndpoint("POST", "/pages/invite/received", [record](const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      res.status = 400;
      return;
    }
    record->add(std::move(body), req.has_header("Origin") ? req.get_header_value("Origin") : req.get_header_value("Host"));
    res.status = 204;
  });
  service.addAdminEndpoint("GET", "/__admin/invite_params",
                           [record](const httplib::Request&, const Json&) { return record->list(); });
  service.addAdminEndpoint("DELETE", "/__admin/invite_params", [record](const httplib::Request&, const Json&) {
    record->clear();
    return Json{{"ok", true}};
  });

  service.addPlainEndpoint("GET", "/pages/customer", [](const httplib::Request& req, httplib::Response& res) {
    const std::string uid = req.has_param("uid") ? req.get_param_value("uid") : std::string();
    html(res, page("在线客服", "<h1>在线客服</h1><div class=\"card\"><p>您好，请问有什么可以帮您？</p><p>用户编号：<span id=\"uid\">" +
                                   (uid.empty() ? std::string("未登录") : escaped(uid)) +
                                   "</span></p></div>"));
  });
  const std::pair<const char*, std::string> fixed[] = {
      {"/pages/tutorial",
       page("使用教程", "<h1>使用教程</h1><div class=\"card\"><p>1. 登录后在首页选择节点，或使用自动匹配。</p>"
                        "<p>2. 点击中间的按钮开始加速，连接成功后按钮变为绿色。</p><p>3. 在“连接模式”中切换极速模式或安全模式。</p></div>")},
      {"/pages/agreement", page("用户协议", "<h1>用户协议</h1><div class=\"card\"><p>欢迎使用 Quorvel 加速服务。"
                                            "使用本服务即表示您同意遵守本协议的全部条款。</p></div>")},
      {"/pages/privacy", page("隐私政策", "<h1>隐私政策</h1><div class=\"card\"><p>我们仅收集提供服务所必需的信息，"
                                          "并采取严格措施保护您的个人数据。</p></div>")},
      {"/pages/delete-account",
       page("注销协议", "<h1>注销协议</h1><div class=\"card\"><p>注销后，您的账号及会员权益将被永久删除且无法恢复。</p></div>")},
  };
  for (const auto& [path, text] : fixed) {
    service.addPlainEndpoint("GET", path, [text](const httplib::Request&, httplib::Response& res) { html(res, text); });
  }
}

}  // namespace quorvel::service
