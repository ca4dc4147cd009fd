#pragma once
// RemoteFeedbackList: the user's earlier reports ("/api/feedback_list"), in
// the service's order; fall-back text "获取反馈列表失败". Held by the screens
// that show it (scope.watch<RemoteFeedbackList>()); load() on their first
// show, reload() on "重试" and on a pull (loading is shown first).

#include "app/core/network/reply_list.h"
#include "app/features/feedback/models/feedback_list_item.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

namespace quorvel {

class RemoteFeedbackList : public ReplyList<FeedbackListItem> {
 public:
  explicit RemoteFeedbackList(AppScope& scope) : RemoteFeedbackList(scope.get<ApiClient>()) {}
  explicit RemoteFeedbackList(ApiClient& api)
      : ReplyList<FeedbackListItem>(api, QStringLiteral("/api/feedback_list"), QStringLiteral("获取反馈列表失败"),
                                    &readFeedbackList) {}
};

}  // namespace quorvel
