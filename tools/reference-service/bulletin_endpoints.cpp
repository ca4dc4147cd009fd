// "/api/bulletin_list": the service's announcements, newest first, each
// {"title", "content", "publish_time" ("yyyy-MM-dd HH:mm:ss", the service's
// local time), "type"}. A demo set until an admin call replaces it.

#include "reference_service.h"

#include <ctime>
#include <memory>
#include <mutex>

namespace quorvel::service {

namespace {

std::string localTime(std::time_t at) {
  std::tm parts{};
  // localtime_r fills the caller's own struct, so concurrent requests don't share a buffer.
  localtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

Json demoBulletins() {
  const std::time_t now = std::time(nullptr);
  return Json::array({
      {{"title", "新增东京、新加坡高速线路"},
       {"content", "我们新增了东京与新加坡的高速线路，会员可在线路列表中选择。"},
       {"publish_time", localTime(now - 2 * 3600)},
       {"type", "normal"}},
      {{"title", "系统维护通知"},
       {"content", "为提升服务质量，我们将于本周日凌晨 2:00-4:00 进行系统维护，期间部分线路可能短暂不可用。"},
       {"publish_time", localTime(now - 3 * 86400)},
       {"type", "normal"}},
  });
}

// Holds the announcements behind one mutex, since the public and the admin handler both reach
// them.
class Bulletins {
 public:
  Json list() {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so a later replace() can't change a reply in
    // progress.
    return bulletins_;
  }
  Json replace(const Json& body) {
    // The order matters: the key is looked up only once the body is known to be an object that has
    // it. A refused body leaves the old list in place, while an empty array is accepted and
    // empties it.
    if (!body.is_object() || !body.contains("bulletins") || !body["bulletins"].is_array()) {
      return Json{{"ok", false}, {"error", "expected {\"bulletins\": [...]}"}};
    }
    std::lock_guard lock(mutex_);
    bulletins_ = body["bulletins"];
    return Json{{"ok", true}};
  }

 private:
  std::mutex mutex_;
  Json bulletins_ = demoBulletins();
};

}  // namespace

void addBulletinEndpoints(ReferenceService& service) {
  // Both handlers hold a share of this object, which keeps it alive after the function returns.
  auto bulletins = std::make_shared<Bulletins>();
  service.addEndpoint(
      "GET", "/api/bulletin_list",
      [bulletins](const ApiRequest&) {
        ApiReply reply;
        reply.data = bulletins->list();
        return reply;
      },
      true);
  service.addAdminEndpoint("POST", "/__admin/bulletins", [bulletins](const httplib::Request&, const Json& body) {
    return bulletins->replace(body);
  });
}

}  // namespace quorvel::service
