#pragma once
// BulletinItem: one announcement of the service ("/api/bulletin_list"), read
// leniently:
//
//   title        "title" in its text form, "" when absent
//   content      "content" in its text form, "" when absent
//   publishTime  "publish_time" read as ISO-8601 (a blank for the "T"), local
//                time; nothing when empty or unreadable
//   type         "vipRenewal", "vip_renewal" or "renewal" (exactly) give
//                vipRenewal; anything else normal
//
// A list reply's data is a list, or a non-empty text holding one; anything
// else is an empty list. Elements that are not objects are skipped, and so
// are bulletins with neither title nor content.

#include "app/core/network/reply_failure.h"
#include "app/features/auth/models/user.h"

#include "common/result/result.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct ApiResponse;

enum class BulletinType { normal, vipRenewal };

struct BulletinItem {
  QString title;
  QString content;
  std::optional<QDateTime> publishTime;
  BulletinType type = BulletinType::normal;

  bool operator==(const BulletinItem&) const = default;

  static BulletinItem fromJson(const Json& object);
};

Result<QList<BulletinItem>, ReplyFailure> readBulletins(const ApiResponse& reply);

// The renewal reminder for a VIP (level 100 or more) whose membership ends
// after `now` and less than seven whole days from it: "VIP到期提醒",
// "您的VIP将于 yyyy-MM-dd 到期". Nothing otherwise (no user, a free or
// ordinary level, an expiry that is past, unreadable or "forever").
std::optional<BulletinItem> vipReminder(const std::optional<User>& user, const QDateTime& now);

// "yyyy-MM-dd" of a time (the year padded to four digits).
QString bulletinDate(const QDateTime& time);

}  // namespace quorvel
