/*
 * Binds the two reply lists to their addresses, fallback texts and readers, and works out the
 * current selection. The selection functions keep no state: they answer from the last tap and the
 * list's present value, so a default appears once a list is held and gives way to a tap.
 */
#include "vip_plans.h"

namespace quorvel {

VipPlans::VipPlans(AppScope& scope) : VipPlans(scope.get<ApiClient>()) {}
VipPlans::VipPlans(ApiClient& api)
    : ReplyList<VipType>(api, QStringLiteral("/api/vip_types"), QStringLiteral("获取套餐失败"), &readVipTypes) {}

PayChannels::PayChannels(AppScope& scope) : PayChannels(scope.get<ApiClient>()) {}
PayChannels::PayChannels(ApiClient& api)
    : ReplyList<PayChannel>(api, QStringLiteral("/api/pay_channel_groups"), QStringLiteral("获取支付渠道失败"),
                            &readPayChannels) {}

std::optional<qint64> selectedVipPlanId(const std::optional<qint64>& tapped, const AsyncValue<QList<VipType>>& plans) {
  // The tapped id is not checked against the list; planWithId returns nothing if no loaded plan
  // has it.
  if (tapped) return tapped;
  const QList<VipType>* list = plans.valueOrNull();
  return list ? defaultVipPlanId(*list) : std::nullopt;
}

std::optional<QString> selectedPayChannelKey(const std::optional<QString>& tapped,
                                             const AsyncValue<QList<PayChannel>>& channels) {
  if (tapped && !tapped->isEmpty()) return tapped;
  const QList<PayChannel>* list = channels.valueOrNull();
  if (!list || list->isEmpty()) return std::nullopt;
  // This key can itself be empty, when the channel came with neither key nor type; startPayment
  // turns an empty key down.
  return list->first().key;
}

std::optional<VipType> planWithId(const AsyncValue<QList<VipType>>& plans, const std::optional<qint64>& id) {
  const QList<VipType>* list = plans.valueOrNull();
  if (!list || !id) return std::nullopt;
  for (const VipType& plan : *list) {
    if (plan.id == *id) return plan;
  }
  return std::nullopt;
}

}  // namespace quorvel
