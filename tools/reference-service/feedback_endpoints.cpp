// The feedback reports of signed-in accounts ("/api/feedback_commit",
// "/api/feedback_list") and the admin call that answers one.

#include "reference_service.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::service {

namespace {

constexpr int kBadRequestCode = 1001;
constexpr int kAnsweredStatus = 2;

// "yyyy-MM-dd HH:mm:ss" in the service's local time.
std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A member that is absent (nothing) or a text; `valid` turns false for any
// other kind.
std::optional<std::string> optionalText(const Json& body, const char* key, bool& valid) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    valid = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

class Feedback {
 public:
  explicit Feedback(AccountAccess accounts) : accounts_(std::move(accounts)) {}

  ApiReply commit(const ApiRequest& request) {
    const auto accountId = accounts_.accountIdOf(request.token);
    if (!accountId) return unauthorized();
    if (!request.body.is_object()) return ApiReply{kBadRequestCode, "参数错误", nullptr};
    bool valid = true;
    const std::optional<std::string> type = optionalText(request.body, "type", valid);
    const std::optional<std::string> content = optionalText(request.body, "content", valid);
    const std::optional<std::string> imageUrl = optionalText(request.body, "img_url", valid);
    if (!valid) return ApiReply{kBadRequestCode, "参数错误", nullptr};
    if (!content || blank(*content)) return ApiReply{kBadRequestCode, "请填写反馈内容", nullptr};

    std::lock_guard lock(mutex_);
    const std::string now = localTimeText();
    Json report = {{"id", nextId_++}, {"user_id", *accountId}, {"type", type.value_or("")}, {"content", *content}};
    if (imageUrl) report["img_url"] = *imageUrl;
    report["status"] = 0;
    report["reply"] = nullptr;
    report["created_at"] = now;
    report["updated_at"] = now;
    reports_.push_back(std::move(report));
    return ApiReply{0, "提交成功", nullptr};
  }

  ApiReply list(const ApiRequest& request) {
    const auto accountId = accounts_.accountIdOf(request.token);
    if (!accountId) return unauthorized();
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const Json& report : reports_) {
      if (report["user_id"] == *accountId) out.push_back(report);
    }
    ApiReply reply;
    reply.data = std::move(out);
    return reply;
  }

  Json adminReply(const Json& body) {
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer() || !body.contains("reply") ||
        !body["reply"].is_string()) {
      return Json{{"ok", false}, {"error", "expected {\"id\": n, \"reply\": \"...\", \"status\"?: n}"}};
    }
    const int status =
        body.contains("status") && body["status"].is_number_integer() ? body["status"].get<int>() : kAnsweredStatus;
    std::lock_guard lock(mutex_);
    for (Json& report : reports_) {
      if (report["id"] == body["id"]) {
        report["reply"] = body["reply"];
        report["status"] = status;
        report["updated_at"] = localTimeText();
        return Json{{"ok", true}};
      }
    }
    return Json{{"ok", false}, {"error", "unknown report"}};
  }

 private:
  static ApiReply unauthorized() { return ApiReply{401, "登录已失效，请重新登录", nullptr, 401}; }

  AccountAccess accounts_;
  std::mutex mutex_;
  long long nextId_ = 1;
  std::vector<Json> reports_;  // oldest first
};

}  // namespace

void addFeedbackEndpoints(ReferenceService& service, AccountAccess accounts) {
  auto feedback = std::make_shared<Feedback>(std::move(accounts));
  service.addEndpoint(
      "POST", "/api/feedback_commit", [feedback](const ApiRequest& request) { return feedback->commit(request); },
      true);
  service.addEndpoint(
      "GET", "/api/feedback_list", [feedback](const ApiRequest& request) { return feedback->list(request); }, true);
  service.addAdminEndpoint("POST", "/__admin/feedback_reply", [feedback](const httplib::Request&, const Json& body) {
    return feedback->adminReply(body);
  });
}

}  // namespace quorvel::service
