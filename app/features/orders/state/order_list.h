#pragma once
// OrderList: the account's orders ("/api/order_list"), in the service's
// order, as loading, the list, or the text to show when there is none (the
// service's message, else "加载失败，请稍后重试"). Held by the order screen
// (scope.watch<OrderList>()): every visit starts empty and loads again.
//
//   fetch()   asks for the list; it replaces the one shown

#include "app/core/network/reply_list.h"
#include "app/features/orders/models/order_model.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class OrderList : public ReplyList<OrderModel> {
 public:
  explicit OrderList(AppScope& scope);
  explicit OrderList(ApiClient& api);

  QCoro::Task<> fetch();
};

}  // namespace quorvel
