// libFuzzer target: the service's order list.
//
// The input is a service reply, as fuzz_reply.h builds it. Checked:
//
//   readOrderList  a refusal carries the reply's msg (without a leading
//                  "Exception: "); a list (or a text holding one) gives one
//                  order per object element, in order, each read as
//                  OrderModel::fromServiceJson reads it alone; anything else,
//                  no data included, is unreadable
//   OrderModel     every order reads back from its JSON form; its time is
//                  "--" exactly when it has none, else "yyyy-MM-dd HH:mm:ss";
//                  its amount is "¥" with two decimals; its method has a
//                  name to show
//
// An object as the whole data also goes through both readers of the model.

#include "app/core/network/api_response.h"
#include "fuzz_reply.h"
#include "app/features/orders/models/order_model.h"
#include "app/features/orders/models/order_replies.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "order list: %s\n", what);
  std::abort();
}

void checkOrder(const quorvel::OrderModel& order) {
  using namespace quorvel;
  if (OrderModel::fromJson(order.toJson()) != order) fault("an order changes through its JSON form");
  const QString time = order.purchaseTimeText();
  if (order.purchaseTime.has_value() == (time == QLatin1String("--"))) fault("a time shown as -- or none made up");
  if (order.purchaseTime && time.size() != 19) fault("a time not in yyyy-MM-dd HH:mm:ss");
  static const QRegularExpression amount(QStringLiteral("^¥-?\\d+\\.\\d\\d$"));
  if (!amount.match(order.amountText()).hasMatch()) fault("an amount without exactly two decimals");
  if (order.paymentMethod.label().isEmpty()) fault("a payment method shown without a name");
  if (order.id != order.orderId) fault("an id other than the order number");
}

void checkList(const quorvel::ApiResponse& reply) {
  using namespace quorvel;
  const auto read = readOrderList(reply);
  if (!reply.succeeded()) {
    QString msg = reply.msg;
    if (msg.startsWith(QLatin1String("Exception: "))) msg = msg.mid(11);
    if (read.ok() || read.error() != ReplyFailure::refused(msg)) fault("a refusal read, or without its msg");
    return;
  }
  const std::optional<Json> list = reply.data ? jsonArrayFrom(*reply.data) : std::nullopt;
  if (!list) {
    if (read.ok() || read.error().kind != ReplyFailure::Kind::unreadable) fault("orders from data that holds no list");
    return;
  }
  if (!read.ok()) fault("a readable list failed");
  const QList<OrderModel>& orders = read.value();
  qsizetype index = 0;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    if (index >= orders.size()) fault("orders lost");
    const OrderModel& order = orders[index++];
    if (order != OrderModel::fromServiceJson(element)) fault("an order read otherwise in the list");
    checkOrder(order);
  }
  if (index != orders.size()) fault("orders that no object gave");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::optional<ApiResponse> built = fuzz::replyFrom(data, size);
  if (!built) return 0;
  const ApiResponse& reply = *built;

  checkList(reply);
  if (reply.data && reply.data->is_object()) {
    checkOrder(OrderModel::fromServiceJson(*reply.data));
    const OrderModel asForm = OrderModel::fromJson(*reply.data);
    if (OrderModel::fromJson(asForm.toJson()) != asForm) fault("an order read from its form changes");
  }
  return 0;
}
