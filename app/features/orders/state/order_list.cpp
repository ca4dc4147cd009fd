/*
 * Binds the list loading of ReplyList to the orders path, a fallback error text and readOrderList;
 * fetch simply reloads.
 */
#include "order_list.h"

#include "app/features/orders/models/order_replies.h"

namespace quorvel {

OrderList::OrderList(AppScope& scope) : OrderList(scope.get<ApiClient>()) {}

OrderList::OrderList(ApiClient& api)
    : ReplyList<OrderModel>(api, QStringLiteral("/api/order_list"), QStringLiteral("加载失败，请稍后重试"),
                            &readOrderList) {}

QCoro::Task<> OrderList::fetch() { return reload(); }

}  // namespace quorvel
