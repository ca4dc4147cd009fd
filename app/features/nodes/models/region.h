#pragma once
// Region: a country or line the service offers; the user connects to a
// region, not to a server. LevelDesc is a region's membership label.
//
//   Region::fromJsonWithSource(element, RegionSource::free)   a list element
//   Region::autoRegion()        automatic matching: uid "auto_0", "自动匹配最优线路"
//   region.toStoredJson() / Region::fromStoredJson(text)      "selected_region_json"
//   readRegionList(reply, source)   a list reply: the regions, or the failure text

#include "common/result/result.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct ApiResponse;

enum class RegionSource { all, free };

struct LevelDesc {
  QString name;
  qint64 type = 0;

  bool operator==(const LevelDesc&) const = default;
  // An object ("name", "type"), a text (the name), anything else: empty.
  static LevelDesc fromJson(const Json& value);
  Json toJson() const;
};

struct Region {
  QString uid;
  qint64 id = 0;
  QString isoCode;
  QString countryName;
  std::optional<QString> icon;
  std::optional<QString> iconUrl;
  std::optional<LevelDesc> levelDesc;
  std::optional<qint64> sort;
  bool autoChoose = false;
  bool isAutoSelected = false;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  QList<qint64> groups;

  bool operator==(const Region&) const = default;

  static Region fromJsonWithSource(const Json& object, RegionSource source);
  static const Region& autoRegion();
  static constexpr const char* autoUid = "auto_0";

  // The stored form, members in a fixed order; "is_auto_selected" is true only
  // for the automatic region (a uid without the "free_"/"all_" prefix).
  Json toStoredJson() const;
  // The stored form read back (also accepts the service's key names);
  // nothing when the text is empty or not an object. isAutoSelected is false.
  static std::optional<Region> fromStoredJson(const QString& text);
};

// A list reply: the regions of every object element in order (data as a list,
// or a text holding one; nothing usable: an empty list), or the failure text
// (the reply's msg, else "获取全部线路失败" / "获取免费线路失败").
Result<QList<Region>, QString> readRegionList(const ApiResponse& response, RegionSource source);

}  // namespace quorvel
