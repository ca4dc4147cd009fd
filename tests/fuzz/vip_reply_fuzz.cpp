// libFuzzer target: the service's replies about VIP plans and payment.
//
// The input is a service reply, as fuzz_reply.h builds it. The same reply
// goes through every reader:
//
//   readVipTypes     a refusal carries the reply's msg; a readable reply fails
//                    only for a plan that broke a rule, naming it; every plan
//                    survives its JSON form, and the default plan is one of
//                    them (of group vip when there is one)
//   readPayChannels  fails only on a refusal; a channel without a "key" has
//                    its lower-cased type text as key
//   readPayOrder / isOrderPaid   nothing and never paid on a refusal
//
// The plan cards' price texts are taken of every plan's prices.

#include "app/core/network/api_response.h"
#include "fuzz_reply.h"
#include "app/features/subscription/models/plan_prices.h"
#include "app/features/subscription/models/vip_replies.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "vip reply: %s\n", what);
  std::abort();
}

void checkPrice(const std::optional<QString>& price) {
  const QString whole = quorvel::stripFraction(price);
  if (whole.contains(QLatin1Char('.'))) fault("a price keeps its fraction");
  if (price && !price->trimmed().startsWith(whole)) fault("a price's whole part is not its start");
  const QString shown = quorvel::stripDot00(price);
  if (price && !price->trimmed().startsWith(shown)) fault("a price without .00 is not its start");
}

void checkPlans(const quorvel::ApiResponse& reply) {
  using namespace quorvel;
  const Result<QList<VipType>, ReplyFailure> read = readVipTypes(reply);
  if (!read.ok()) {
    const ReplyFailure& failure = read.error();
    if (!reply.succeeded()) {
      if (failure != ReplyFailure::refused(reply.msg)) fault("a refusal without the reply's msg");
    } else if (failure.kind != ReplyFailure::Kind::unreadable || failure.message.isEmpty()) {
      fault("a readable reply failed without naming the plan's fault");
    }
    if (failure.textOr(QStringLiteral("获取套餐失败")).isEmpty()) fault("a failure with nothing to show");
    return;
  }
  if (!reply.succeeded()) fault("a refused reply gave plans");
  const QList<VipType>& plans = read.value();
  bool anyVip = false;
  for (const VipType& plan : plans) {
    const Result<VipType, QString> back = VipType::fromJson(plan.toJson());
    if (!back.ok()) fault("a plan refuses its own JSON form");
    if (back.value() != plan) fault("a plan changes through its JSON form");
    if (qHash(back.value()) != qHash(plan)) fault("equal plans hash apart");
    anyVip = anyVip || plan.group() == VipGroup::vip;
    for (const std::optional<QString>& price :
         {std::optional<QString>(plan.price), plan.breakPrice, plan.offPrice, plan.avgPrice}) {
      checkPrice(price);
    }
  }
  const std::optional<qint64> chosen = defaultVipPlanId(plans);
  if (chosen.has_value() == plans.isEmpty()) fault("a default plan without plans, or none with plans");
  if (chosen) {
    bool found = false;
    for (const VipType& plan : plans) {
      if (plan.id == *chosen && (!anyVip || plan.group() == VipGroup::vip)) found = true;
    }
    if (!found) fault("the default plan is not a listed plan of the right group");
  }
}

void checkChannels(const quorvel::ApiResponse& reply) {
  using namespace quorvel;
  const Result<QList<PayChannel>, ReplyFailure> read = readPayChannels(reply);
  if (read.ok() != reply.succeeded()) fault("channels fail on a readable reply or read a refused one");
  if (!read.ok()) {
    if (read.error() != ReplyFailure::refused(reply.msg)) fault("a refusal without the reply's msg");
    return;
  }
  const std::optional<Json> list = reply.data ? jsonArrayFrom(*reply.data) : std::nullopt;
  qsizetype objects = 0;
  if (list) {
    for (const Json& element : *list) {
      if (!element.is_object()) continue;
      if (objects >= read.value().size()) fault("fewer channels than channel objects");
      const PayChannel& channel = read.value()[objects++];
      if (!member(element, "key")) {
        const bool typed = channel.type != PayChannelType::unknown;
        if (typed && channel.key !=
                         (channel.type == PayChannelType::wechat ? QLatin1String("wechat") : QLatin1String("alipay"))) {
          fault("a typed channel without a key does not take its type as key");
        }
        if (channel.key != channel.key.toLower()) fault("a channel's fallback key is not lower-cased");
      }
    }
  }
  if (objects != read.value().size()) fault("channels that no channel object gave");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::optional<ApiResponse> built = fuzz::replyFrom(data, size);
  if (!built) return 0;
  const ApiResponse& reply = *built;

  checkPlans(reply);
  checkChannels(reply);

  const std::optional<PayOrder> order = readPayOrder(reply);
  if (order.has_value() != reply.succeeded()) fault("an order answer read from a refused reply, or lost");
  if (isOrderPaid(reply) && !reply.succeeded()) fault("a refused query reported paid");
  return 0;
}
