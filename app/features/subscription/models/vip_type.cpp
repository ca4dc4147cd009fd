/*
 * Reads plans strictly, writes them back as JSON, hashes them and picks the default one. The group
 * is not stored but worked out from groupId whenever it is asked for, so the two cannot disagree.
 */
#include "vip_type.h"

#include "app/core/network/strict_fields.h"

namespace quorvel {

namespace {

// Keeps the key in the output with a null value, which fromJson reads back as an absent text.
Json textOrNull(const std::optional<QString>& text) { return text ? Json(toUtf8(*text)) : Json(nullptr); }

}  // namespace

VipGroup vipGroupOf(qint64 groupId) {
  if (groupId == 100) return VipGroup::vip;
  if (groupId == 200) return VipGroup::svip;
  return VipGroup::unknown;
}

Result<VipType, QString> VipType::fromJson(const Json& object) {
  VipType plan;
  StrictFields read(object, "VipType");
  read.number("id", plan.id);
  read.text("name", plan.name);
  read.optionalText("desc", plan.description);
  read.text("price", plan.price);
  read.optionalText("break_price", plan.breakPrice);
  read.optionalText("off_price", plan.offPrice);
  read.optionalText("avg_price", plan.avgPrice);
  read.number("group_id", plan.groupId);
  // The reads above run without a check in between, so plan may be half filled here; it leaves the
  // function only when no member was refused.
  if (read.refused()) return Result<VipType, QString>::failure(*read.refused());
  return Result<VipType, QString>::success(std::move(plan));
}

Json VipType::toJson() const {
  return Json{{"id", id},
              {"name", toUtf8(name)},
              {"desc", textOrNull(description)},
              {"price", toUtf8(price)},
              {"break_price", textOrNull(breakPrice)},
              {"off_price", textOrNull(offPrice)},
              {"avg_price", textOrNull(avgPrice)},
              {"group_id", groupId}};
}

// Covers the fields that operator== compares, so equal plans hash alike. Each optional text has
// its own bit in present: with only breakPrice and avgPrice set, it is 2 | 8 = 10.
size_t qHash(const VipType& plan, size_t seed) {
  auto optional = [](const std::optional<QString>& text) { return text.value_or(QString()); };
  // Which optional texts are present, so that an absent text and an empty one differ.
  const int present = int(plan.description.has_value()) | int(plan.breakPrice.has_value()) << 1 |
                      int(plan.offPrice.has_value()) << 2 | int(plan.avgPrice.has_value()) << 3;
  return qHashMulti(seed, plan.id, plan.name, optional(plan.description), plan.price, optional(plan.breakPrice),
                    optional(plan.offPrice), optional(plan.avgPrice), plan.groupId, present);
}

// With groups 200, 100, 100 the second plan is chosen; with 200 alone, that plan is.
std::optional<qint64> defaultVipPlanId(const QList<VipType>& plans) {
  if (plans.isEmpty()) return std::nullopt;
  for (const VipType& plan : plans) {
    if (plan.group() == VipGroup::vip) return plan.id;
  }
  return plans.first().id;
}

}  // namespace quorvel
