#include "vip_type.h"

#include <cstdint>
#include <string>

namespace quorvel {

namespace {

QString refusal(const char* key, const char* expected) {
  return QStringLiteral("VipType.") + QLatin1String(key) + QStringLiteral(": expected ") + QLatin1String(expected);
}

// A number no qint64 holds (after truncation) is refused like one of the wrong type.
std::optional<qint64> wholeNumber(const Json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return qint64(d);
  }
  if (v->is_number_unsigned() && v->get<quint64>() > quint64(INT64_MAX)) return std::nullopt;
  return v->get<qint64>();
}

QString textValue(const Json& v) { return fromUtf8(v.get_ref<const std::string&>()); }

Json textOrNull(const std::optional<QString>& text) { return text ? Json(toUtf8(*text)) : Json(nullptr); }

}  // namespace

VipGroup vipGroupOf(qint64 groupId) {
  if (groupId == 100) return VipGroup::vip;
  if (groupId == 200) return VipGroup::svip;
  return VipGroup::unknown;
}

Result<VipType, QString> VipType::fromJson(const Json& object) {
  using R = Result<VipType, QString>;
  if (!object.is_object()) return R::failure(QStringLiteral("VipType: expected an object"));
  VipType plan;
  std::optional<QString> refused;

  auto number = [&](const char* key, qint64& field) {
    if (refused) return;
    if (std::optional<qint64> n = wholeNumber(member(object, key))) {
      field = *n;
    } else {
      refused = refusal(key, "a number");
    }
  };
  auto text = [&](const char* key, QString& field) {
    if (refused) return;
    const Json* v = member(object, key);
    if (v && v->is_string()) {
      field = textValue(*v);
    } else {
      refused = refusal(key, "a text");
    }
  };
  auto optionalText = [&](const char* key, std::optional<QString>& field) {
    if (refused) return;
    const Json* v = member(object, key);
    if (!v) return;
    if (v->is_string()) {
      field = textValue(*v);
    } else {
      refused = refusal(key, "a text or null");
    }
  };

  number("id", plan.id);
  text("name", plan.name);
  optionalText("desc", plan.description);
  text("price", plan.price);
  optionalText("break_price", plan.breakPrice);
  optionalText("off_price", plan.offPrice);
  optionalText("avg_price", plan.avgPrice);
  number("group_id", plan.groupId);
  if (refused) return R::failure(*refused);
  return R::success(std::move(plan));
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

size_t qHash(const VipType& plan, size_t seed) {
  auto optional = [](const std::optional<QString>& text) { return text.value_or(QString()); };
  // Which optional texts are present, so that an absent text and an empty one differ.
  const int present = int(plan.description.has_value()) | int(plan.breakPrice.has_value()) << 1 |
                      int(plan.offPrice.has_value()) << 2 | int(plan.avgPrice.has_value()) << 3;
  return qHashMulti(seed, plan.id, plan.name, optional(plan.description), plan.price, optional(plan.breakPrice),
                    optional(plan.offPrice), optional(plan.avgPrice), plan.groupId, present);
}

std::optional<qint64> defaultVipPlanId(const QList<VipType>& plans) {
  if (plans.isEmpty()) return std::nullopt;
  for (const VipType& plan : plans) {
    if (plan.group() == VipGroup::vip) return plan.id;
  }
  return plans.first().id;
}

}  // namespace quorvel
