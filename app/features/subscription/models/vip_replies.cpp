/*
 * Turns service replies into plans, channels, an order or a paid flag. Each reader checks
 * succeeded() before it looks at the data, so a refusal is told apart from a reply that merely
 * holds nothing. The two list readers go through listOf, the two order readers through objectOf.
 */
#include "vip_replies.h"

#include "app/core/network/api_response.h"

namespace quorvel {

namespace {

// The reply's list: data itself, or a text holding one; else an empty list.
Json listOf(const ApiResponse& reply) {
  if (!reply.data) return Json::array();
  return jsonArrayFrom(*reply.data).value_or(Json::array());
}

std::optional<Json> objectOf(const ApiResponse& reply) {
  return reply.data ? jsonObjectFrom(*reply.data) : std::nullopt;
}

std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

}  // namespace

Result<QList<VipType>, ReplyFailure> readVipTypes(const ApiResponse& reply) {
  using R = Result<QList<VipType>, ReplyFailure>;
  if (!reply.succeeded()) return R::failure(ReplyFailure::refused(reply.msg));
  QList<VipType> plans;
  for (const Json& element : listOf(reply)) {
    if (!element.is_object()) continue;
    Result<VipType, QString> plan = VipType::fromJson(element);
    // One object that breaks a VipType rule fails the whole list, and the plans read so far are
    // dropped. Elements that are no objects were skipped above and do no such harm.
    if (!plan.ok()) return R::failure(ReplyFailure::unreadable(std::move(plan).error()));
    plans << std::move(plan).value();
  }
  return R::success(std::move(plans));
}

Result<QList<PayChannel>, ReplyFailure> readPayChannels(const ApiResponse& reply) {
  using R = Result<QList<PayChannel>, ReplyFailure>;
  if (!reply.succeeded()) return R::failure(ReplyFailure::refused(reply.msg));
  QList<PayChannel> channels;
  for (const Json& element : listOf(reply)) {
    // Unlike a plan, a channel object cannot fail to read, so refusal is this reader's one
    // failure.
    if (element.is_object()) channels << PayChannel::fromJson(element);
  }
  return R::success(std::move(channels));
}

// A reply that succeeded without a usable object gives an order with both texts absent, not
// nullopt; the caller must still check payUrl.
std::optional<PayOrder> readPayOrder(const ApiResponse& reply) {
  if (!reply.succeeded()) return std::nullopt;
  PayOrder order;
  if (std::optional<Json> object = objectOf(reply)) {
    order.payUrl = textOf(*object, "pay_url");
    order.orderId = textOf(*object, "order_id");
  }
  return order;
}

bool isOrderPaid(const ApiResponse& reply) {
  if (!reply.succeeded()) return false;
  std::optional<Json> object = objectOf(reply);
  if (!object) return false;
  const Json* status = member(*object, "status");
  return status && coerceInt(*status) == 1;
}

}  // namespace quorvel
