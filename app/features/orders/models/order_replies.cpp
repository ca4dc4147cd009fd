/*
 * Turns a reply into orders or a failure: a refusal is settled first, then the data must be a
 * list, then its objects are read in turn.
 */
#include "order_replies.h"

#include "app/core/network/api_response.h"

namespace quorvel {

Result<QList<OrderModel>, ReplyFailure> readOrderList(const ApiResponse& reply) {
  using R = Result<QList<OrderModel>, ReplyFailure>;
  if (!reply.succeeded()) {
    static const QString kPrefix = QStringLiteral("Exception: ");
    return R::failure(ReplyFailure::refused(reply.msg.startsWith(kPrefix) ? reply.msg.mid(kPrefix.size()) : reply.msg));
  }
  const std::optional<Json> list = reply.data ? jsonArrayFrom(*reply.data) : std::nullopt;
  if (!list) return R::failure(ReplyFailure::unreadable(QStringLiteral("order list: data is no list")));
  QList<OrderModel> orders;
  for (const Json& element : *list) {
    // A list holding only non-objects still succeeds, with no orders in it.
    if (element.is_object()) orders << OrderModel::fromServiceJson(element);
  }
  return R::success(std::move(orders));
}

}  // namespace quorvel
