#pragma once
// RemoteFeedbackList: the user's earlier reports ("/api/feedback_list"), in
// the service's order; fall-back text "获取反馈列表失败". The newest reply goes
// to UnreadNotifications. Held by the screens
// that show it (scope.watch<RemoteFeedbackList>()); load() on their first
// show, reload() on "重试" and on a pull (loading is shown first).

#include "app/core/network/reply_list.h"
#include "app/features/feedback/models/feedback_list_item.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QDateTime>

namespace quorvel {

class UnreadNotifications;

class RemoteFeedbackList : public ReplyList<FeedbackListItem> {
 public:
  explicit RemoteFeedbackList(AppScope& scope);
  // `unread`: told the time of the newest reply whenever the list loads.
  explicit RemoteFeedbackList(ApiClient& api, UnreadNotifications* unread = nullptr);
};

// The newest time a report was answered ("updated_at" of a report with a
// reply), nothing when none was.
std::optional<QDateTime> newestReplyTime(const QList<FeedbackListItem>& items);

}  // namespace quorvel
