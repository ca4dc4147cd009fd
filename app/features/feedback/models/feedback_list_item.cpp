/*
 * Turns the service's feedback reply into typed reports and derives what the screen shows from
 * them: status label, tone and picture addresses. Reading is all or nothing, as readFeedbackList()
 * passes each element to fromJson() and gives up at the first one refused.
 */
#include "feedback_list_item.h"

#include "app/core/network/api_response.h"
#include "app/core/network/strict_fields.h"
#include "app/features/feedback/models/feedback_image_item.h"

#include <QFileInfo>

namespace quorvel {

// The last path component, so "/tmp/a/shot.png" gives "shot.png".
QString FeedbackImageItem::fileName() const { return QFileInfo(file).fileName(); }

Result<FeedbackListItem, QString> FeedbackListItem::fromJson(const Json& object) {
  FeedbackListItem item;
  StrictFields read(object, "FeedbackListItem");
  read.number("id", item.id);
  read.number("user_id", item.userId);
  read.text("type", item.type);
  read.text("content", item.content);
  read.optionalText("img_url", item.imgUrl);
  // The status needs a rule of its own, so it is looked up by hand, and only while no earlier
  // field has been refused. Without "status", a reply of "ok" gives 2 and a missing reply gives 0.
  if (!read.refused()) {
    if (member(object, "status")) {
      read.number("status", item.status);
    } else {
      const Json* reply = member(object, "reply");
      item.status = reply && !textForm(*reply).isEmpty() ? 2 : 0;
    }
  }
  read.optionalText("reply", item.reply);
  read.text("created_at", item.createdAt);
  read.text("updated_at", item.updatedAt);
  // One check covers all the reads above, because the reader keeps the refusal.
  if (read.refused()) return Result<FeedbackListItem, QString>::failure(*read.refused());
  return Result<FeedbackListItem, QString>::success(std::move(item));
}

QString FeedbackListItem::statusLabel(qint64 status) {
  switch (status) {
    case 0: return QStringLiteral("已提交");
    case 1: return QStringLiteral("处理中");
    case 2: return QStringLiteral("已回复");
    default: return QStringLiteral("未知");
  }
}

// Unknown numbers share grey with 0, so a status added by the service still draws.
FeedbackListItem::Tone FeedbackListItem::statusTone(qint64 status) {
  if (status == 1) return Tone::amber;
  if (status == 2) return Tone::green;
  return Tone::grey;
}

QStringList FeedbackListItem::imageUrls(const std::optional<QString>& imgUrl) {
  if (!imgUrl || imgUrl->trimmed().isEmpty()) return {};
  const QString text = imgUrl->trimmed();
  if (text.startsWith(QLatin1Char('['))) {
    // With exceptions off, broken JSON yields a discarded value that is no array, so "[broken"
    // falls through and counts as one address.
    const Json list = Json::parse(toUtf8(text), nullptr, false);
    if (list.is_array()) {
      QStringList urls;
      for (const Json& element : list) {
        if (element.is_null()) continue;
        const QString url = textForm(element);
        if (!url.isEmpty()) urls << url;
      }
      // ["a", null, ""] gives just "a". A list without usable elements gives no address and never
      // falls back to the raw text.
      return urls;
    }
  }
  return {*imgUrl};
}

Result<QList<FeedbackListItem>, ReplyFailure> readFeedbackList(const ApiResponse& reply) {
  using R = Result<QList<FeedbackListItem>, ReplyFailure>;
  if (!reply.succeeded()) return R::failure(ReplyFailure::refused(reply.msg));
  QList<FeedbackListItem> items;
  if (!reply.data || !reply.data->is_array()) return R::success(items);
  for (const Json& element : *reply.data) {
    Result<FeedbackListItem, QString> item = FeedbackListItem::fromJson(element);
    // Reports read so far are dropped with the failure.
    if (!item.ok()) return R::failure(ReplyFailure::unreadable(std::move(item).error()));
    items << std::move(item).value();
  }
  return R::success(std::move(items));
}

}  // namespace quorvel
