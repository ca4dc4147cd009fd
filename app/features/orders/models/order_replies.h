#pragma once
// readOrderList(reply): "/api/order_list" as the account's orders, in the
// service's order. A refusal gives the service's msg (a leading "Exception: "
// dropped). The data is a list, or a non-empty text holding one in JSON;
// anything else (no data included) is unreadable: only a list the service
// sent empty is an empty list. Elements that are no objects are dropped; each
// object is read by OrderModel::fromServiceJson.

#include "app/core/network/reply_failure.h"
#include "app/features/orders/models/order_model.h"

#include "common/result/result.h"

#include <QList>

namespace quorvel {

struct ApiResponse;

Result<QList<OrderModel>, ReplyFailure> readOrderList(const ApiResponse& reply);

}  // namespace quorvel
