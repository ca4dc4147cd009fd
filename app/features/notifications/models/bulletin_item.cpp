/*
 * Converts the service's bulletin reply into items and makes the local VIP renewal reminder in the
 * same item type, so both can be shown in one list. Parsing drops unusable elements one by one;
 * only a refused reply fails as a whole.
 */
#include "bulletin_item.h"

#include "app/core/network/api_response.h"
#include "app/features/profile/models/vip_expiry.h"

namespace quorvel {

namespace {

QString textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? textForm(*value) : QString();
}

}  // namespace

BulletinItem BulletinItem::fromJson(const Json& object) {
  BulletinItem item;
  item.title = textOf(object, "title");
  item.content = textOf(object, "content");
  QString time = textOf(object, "publish_time");
  if (!time.isEmpty()) {
    // "2024-05-01 08:30:00" becomes "2024-05-01T08:30:00"; without an offset Qt reads it as local
    // time, and with one toLocalTime() converts it.
    time.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
    if (parsed.isValid()) item.publishTime = parsed.toLocalTime();
  }
  const QString type = textOf(object, "type");
  if (type == QLatin1String("vipRenewal") || type == QLatin1String("vip_renewal") || type == QLatin1String("renewal")) {
    item.type = BulletinType::vipRenewal;
  }
  return item;
}

Result<QList<BulletinItem>, ReplyFailure> readBulletins(const ApiResponse& reply) {
  using R = Result<QList<BulletinItem>, ReplyFailure>;
  if (!reply.succeeded()) return R::failure(ReplyFailure::refused(reply.msg));
  QList<BulletinItem> items;
  // Missing data or data that is not a list counts as a successful, empty reply.
  const Json list = reply.data ? jsonArrayFrom(*reply.data).value_or(Json::array()) : Json::array();
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    BulletinItem item = BulletinItem::fromJson(element);
    if (item.title.isEmpty() && item.content.isEmpty()) continue;
    items << std::move(item);
  }
  return R::success(std::move(items));
}

QString bulletinDate(const QDateTime& time) {
  const QDate date = time.date();
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::optional<BulletinItem> vipReminder(const std::optional<User>& user, const QDateTime& now) {
  if (!user || !user->vipExpireAt || user->vipExpireAt->isEmpty()) return std::nullopt;
  // A user without a level counts as level 0 and gets no reminder.
  if (user->vipLevel.value_or(0) < 100) return std::nullopt;
  const std::optional<QDateTime> expiry = parseExpire(user->vipExpireAt);
  if (!expiry || *expiry <= now) return std::nullopt;
  // The division drops the part day: 6 days 23 hours is 604799 s, which gives 6 and still reminds,
  // while exactly 7 days is 604800 s, which gives 7 and does not.
  if (now.secsTo(*expiry) / 86400 > 6) return std::nullopt;
  BulletinItem reminder;
  reminder.title = QStringLiteral("VIP到期提醒");
  reminder.content = QStringLiteral("您的VIP将于 ") + bulletinDate(*expiry) + QStringLiteral(" 到期");
  reminder.publishTime = now;
  reminder.type = BulletinType::vipRenewal;
  return reminder;
}

}  // namespace quorvel
