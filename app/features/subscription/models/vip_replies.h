#pragma once
// Pure readers of the service's replies about plans and payment.
//
//   readVipTypes(reply)      "/api/vip_types": the plans, or why there are none
//   readPayChannels(reply)   "/api/pay_channel_groups": the channels, or why there are none
//   readPayOrder(reply)      "/api/pay_client": the payment page and order id, nothing when refused
//   isOrderPaid(reply)       "/api/order_query": whether the order is reported paid
//
// A list reply's data is a list, or a non-empty text holding one in JSON;
// anything else (absent, undecodable, not a list) is an empty list. Elements
// that are not objects are skipped, the others read in the service's order.

#include "app/features/subscription/models/pay_channel.h"
#include "app/features/subscription/models/vip_type.h"

#include "app/core/network/reply_failure.h"
#include "common/result/result.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct ApiResponse;

Result<QList<VipType>, ReplyFailure> readVipTypes(const ApiResponse& reply);
Result<QList<PayChannel>, ReplyFailure> readPayChannels(const ApiResponse& reply);

// The answer to creating an order: "pay_url" and "order_id" in their text
// forms, each absent when the data (an object, or a non-empty text holding
// one) lacks it or is no object at all.
struct PayOrder {
  std::optional<QString> payUrl;
  std::optional<QString> orderId;

  bool operator==(const PayOrder&) const = default;
};

// Nothing when the service refused the order.
std::optional<PayOrder> readPayOrder(const ApiResponse& reply);

// True when the reply succeeded and its data (an object, or a non-empty text
// holding one) has a "status" of the integer 1 or a text holding it.
bool isOrderPaid(const ApiResponse& reply);

}  // namespace quorvel
