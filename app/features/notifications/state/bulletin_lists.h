#pragma once
// The service's bulletins, in the two places they are shown:
//
//   BannerBulletins    the home screen's banner: the renewal reminder
//                      (vipReminder) first, then the bulletins. The reminder
//                      is made here from the signed-in user, whatever the
//                      request gives; a refused or failed request only leaves
//                      the bulletins out.
//   OfficialBulletins  the "官方公告" tab: the bulletins, or the failure text
//                      (the service's message, else "获取公告失败"); "重试"
//                      reloads.
//
// Nothing is asked before load() (the first show of what displays them). A
// loaded list is asked for again when the signed-in account changes; the
// reminder follows every change of the user (a payment ends it). The newest
// publish time of the bulletins goes to UnreadNotifications.
//
// Process-lifetime: scope.get<BannerBulletins>(), scope.get<OfficialBulletins>().

#include "app/core/network/reply_list.h"
#include "app/features/notifications/models/bulletin_item.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <functional>
#include <memory>

namespace quorvel {

class Auth;
class UnreadNotifications;

class OfficialBulletins : public ReplyList<BulletinItem> {
 public:
  explicit OfficialBulletins(AppScope& scope);
  OfficialBulletins(ApiClient& api, std::shared_ptr<Auth> auth, UnreadNotifications* unread = nullptr);

 private:
  std::shared_ptr<Auth> auth_;
  std::optional<QString> account_;
};

class BannerBulletins : public StateHolder<AsyncValue<QList<BulletinItem>>> {
 public:
  using Clock = std::function<QDateTime()>;

  explicit BannerBulletins(AppScope& scope);
  BannerBulletins(ApiClient& api, std::shared_ptr<Auth> auth, UnreadNotifications* unread = nullptr,
                  Clock clock = {});

  void load();
  QCoro::Task<> reload();

 private:
  void publish();

  ApiClient* api_;
  std::shared_ptr<Auth> auth_;
  UnreadNotifications* unread_;
  Clock clock_;
  bool asked_ = false;
  quint64 generation_ = 0;
  std::optional<QList<BulletinItem>> bulletins_;  // the service's, once answered
  std::optional<QString> account_;
};

// The newest publish time among `items`.
std::optional<QDateTime> newestPublishTime(const QList<BulletinItem>& items);

}  // namespace quorvel
