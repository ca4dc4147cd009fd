#pragma once
// VipType: one plan the service sells ("/api/vip_types"), and VipGroup, the
// tier a plan belongs to.
//
// Read strictly from a plan object; a broken rule refuses the plan, naming
// the member ("VipType.name: expected a text"):
//
//   id           "id"           number, truncated (refused outside qint64)
//   name         "name"         text
//   description  "desc"         text, or absent/null
//   price        "price"        text (a decimal number written as text)
//   breakPrice   "break_price"  text, or absent/null (the former price)
//   offPrice     "off_price"    text, or absent/null (the saving)
//   avgPrice     "avg_price"    text, or absent/null (the price per day)
//   groupId      "group_id"     number, truncated (refused outside qint64)
//
// toJson() writes the same eight keys in this order, absent texts as null.

#include "common/result/result.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// group id 100: vip, 200: svip, any other: unknown.
enum class VipGroup { vip, svip, unknown };

VipGroup vipGroupOf(qint64 groupId);

struct VipType {
  qint64 id = 0;
  QString name;
  std::optional<QString> description;
  QString price;
  std::optional<QString> breakPrice;
  std::optional<QString> offPrice;
  std::optional<QString> avgPrice;
  qint64 groupId = 0;

  VipGroup group() const { return vipGroupOf(groupId); }

  bool operator==(const VipType&) const = default;

  // The plan, or the text naming the member that broke its rule.
  static Result<VipType, QString> fromJson(const Json& object);
  Json toJson() const;
};

size_t qHash(const VipType& plan, size_t seed = 0);

// The plan chosen when the user has tapped none: the first plan of group vip
// in list order, else the first plan; nothing for an empty list.
std::optional<qint64> defaultVipPlanId(const QList<VipType>& plans);

}  // namespace quorvel
