/*
 * Fetches the report list through ReplyList and, when a change leaves a value, hands
 * UnreadNotifications the newest reply time, which is empty if no report has a reply. Without an
 * UnreadNotifications object nothing is connected.
 */
#include "remote_feedback_list.h"

#include "app/features/notifications/state/unread_notifications.h"

namespace quorvel {

RemoteFeedbackList::RemoteFeedbackList(AppScope& scope)
    : RemoteFeedbackList(scope.get<ApiClient>(), &scope.get<UnreadNotifications>()) {}

RemoteFeedbackList::RemoteFeedbackList(ApiClient& api, UnreadNotifications* unread)
    : ReplyList<FeedbackListItem>(api, QStringLiteral("/api/feedback_list"), QStringLiteral("获取反馈列表失败"),
                                  &readFeedbackList) {
  if (!unread) return;
  QObject::connect(this, &Observable::changed, this, [this, unread] {
    if (const QList<FeedbackListItem>* items = value().valueOrNull()) {
      unread->setNewest(UnreadNotifications::Source::feedbackReplies, newestReplyTime(*items));
    }
  });
}

std::optional<QDateTime> newestReplyTime(const QList<FeedbackListItem>& items) {
  std::optional<QDateTime> newest;
  for (const FeedbackListItem& item : items) {
    if (!item.reply || item.reply->isEmpty()) continue;
    QString text = item.updatedAt;
    // Turns "date time" into the ISO form "dateTtime" before parsing. A text that still cannot be
    // parsed gives an invalid time, which is skipped below.
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid() && (!newest || time > *newest)) newest = time;
  }
  return newest;
}

}  // namespace quorvel
