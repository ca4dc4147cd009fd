#pragma once
// The plan and channel lists of the subscription tab, and what the user
// picked from them.
//
//   VipPlans      GET "/api/vip_types"; fall-back text "获取套餐失败".
//                 Held by the tab (scope.watch<VipPlans>()): a new tab asks again.
//   PayChannels   GET "/api/pay_channel_groups"; fall-back text "获取支付渠道失败".
//                 Kept for the run (scope.get<PayChannels>()); a failed list
//                 is asked for again on the tab's next show.
//   VipPlanSelection, PayChannelSelection
//                 the plan id / channel key last tapped; empty at start; for the run.
//
// The selected plan is the tapped one if any, else (once the list is loaded)
// defaultVipPlanId; the selected channel is the tapped key if not empty, else
// the first channel's key.

#include "app/core/network/reply_list.h"
#include "app/features/subscription/models/vip_replies.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <optional>

namespace quorvel {

class VipPlans : public ReplyList<VipType> {
 public:
  explicit VipPlans(AppScope& scope);
  explicit VipPlans(ApiClient& api);
};

class PayChannels : public ReplyList<PayChannel> {
 public:
  explicit PayChannels(AppScope& scope);
  explicit PayChannels(ApiClient& api);
};

class VipPlanSelection : public StateHolder<std::optional<qint64>> {
 public:
  void select(qint64 id) { setValue(id); }
};

class PayChannelSelection : public StateHolder<std::optional<QString>> {
 public:
  void select(const QString& key) { setValue(key); }
};

std::optional<qint64> selectedVipPlanId(const std::optional<qint64>& tapped, const AsyncValue<QList<VipType>>& plans);
std::optional<QString> selectedPayChannelKey(const std::optional<QString>& tapped,
                                             const AsyncValue<QList<PayChannel>>& channels);
// The loaded plan with that id, if any.
std::optional<VipType> planWithId(const AsyncValue<QList<VipType>>& plans, const std::optional<qint64>& id);

}  // namespace quorvel
