/*
 * Converts regions between the service's JSON, the stored JSON and Region values, and turns a list
 * reply into regions or a failure text. Reading is lenient: an absent member leaves a default or
 * an empty optional and does not reject the region. The uid prefix set while reading a list
 * element records which list it came from, and toStoredJson relies on that prefix later.
 */
#include "region.h"

#include "app/core/network/api_response.h"

namespace quorvel {

namespace {

// An integer, or a text holding a decimal integer.
std::optional<qint64> intOf(const Json* value) { return value ? coerceInt(*value) : std::nullopt; }

// Empty only when member() finds nothing, so callers can tell an absent member from an empty text.
std::optional<QString> optionalText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

// The fallback key is tried only when the first is absent; a first key that is present wins even
// if its text is empty.
QString textOr(const Json& object, std::string_view key, std::string_view fallbackKey = {}) {
  if (std::optional<QString> t = optionalText(object, key)) return *t;
  if (!fallbackKey.empty()) {
    if (std::optional<QString> t = optionalText(object, fallbackKey)) return *t;
  }
  return {};
}

// Each element an integer or a text holding one (else -1); negatives dropped.
QList<qint64> groupsOf(const Json& object) {
  QList<qint64> groups;
  const Json* value = member(object, "groups");
  if (!value || !value->is_array()) return groups;
  for (const Json& element : *value) {
    const qint64 group = coerceInt(element).value_or(-1);
    if (group >= 0) groups << group;
  }
  return groups;
}

// An absent text is written as null, so the key still appears in the stored object.
Json optionalJson(const std::optional<QString>& text) { return text ? Json(toUtf8(*text)) : Json(nullptr); }

}  // namespace

LevelDesc LevelDesc::fromJson(const Json& value) {
  LevelDesc desc;
  if (value.is_object()) {
    desc.name = textOr(value, "name");
    desc.type = intOf(member(value, "type")).value_or(0);
  } else if (value.is_string()) {
    // get_ref throws on any other kind of value, so the is_string check has to stay in front of
    // it. The type remains 0.
    desc.name = fromUtf8(value.get_ref<const std::string&>());
  }
  return desc;
}

Json LevelDesc::toJson() const { return Json{{"name", toUtf8(name)}, {"type", type}}; }

Region Region::fromJsonWithSource(const Json& object, RegionSource source) {
  Region r;
  r.id = intOf(member(object, "id")).value_or(0);
  // The same id may occur in both lists; the prefix keeps the entries apart, as id 7 becomes
  // "free_7" or "all_7".
  r.uid = (source == RegionSource::free ? QStringLiteral("free_") : QStringLiteral("all_")) + QString::number(r.id);
  r.isoCode = textOr(object, "iso_code");
  r.countryName = textOr(object, "country_name");
  r.icon = optionalText(object, "icon");
  r.iconUrl = optionalText(object, "icon_url");
  // A member that is neither object nor text still sets levelDesc, to an empty label; only an
  // absent member leaves it unset.
  if (const Json* level = member(object, "level_desc")) r.levelDesc = LevelDesc::fromJson(*level);
  r.sort = intOf(member(object, "sort"));
  r.autoChoose = intOf(member(object, "auto_choose")).value_or(0) == 1;
  const Json* autoSelected = member(object, "is_auto_selected");
  // get<bool> throws on a value that is not a boolean, hence the kind check before it.
  r.isAutoSelected = autoSelected && autoSelected->is_boolean() && autoSelected->get<bool>();
  r.createdAt = optionalText(object, "created_at");
  r.updatedAt = optionalText(object, "updated_at");
  r.groups = groupsOf(object);
  return r;
}

const Region& Region::autoRegion() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Region region = [] {
    Region r;
    r.uid = QString::fromLatin1(autoUid);
    r.countryName = QStringLiteral("自动匹配最优线路");
    r.isAutoSelected = true;
    return r;
  }();
  return region;
}

Json Region::toStoredJson() const {
  const bool listed = uid.startsWith(QStringLiteral("free_")) || uid.startsWith(QStringLiteral("all_"));
  Json j = Json::object();
  j["uid"] = toUtf8(uid);
  j["id"] = id;
  j["isoCode"] = toUtf8(isoCode);
  j["countryName"] = toUtf8(countryName);
  j["icon"] = optionalJson(icon);
  j["iconUrl"] = optionalJson(iconUrl);
  j["levelDesc"] = levelDesc ? levelDesc->toJson() : Json(nullptr);
  j["sort"] = sort ? Json(*sort) : Json(nullptr);
  j["autoChoose"] = autoChoose;
  // A listed region may arrive flagged by the service; "free_3" is still stored as false.
  // RegionSelection reads this member back to decide its own automatic flag, so the prefix test
  // matters beyond this object.
  j["is_auto_selected"] = isAutoSelected && !listed;
  j["createdAt"] = optionalJson(createdAt);
  j["updatedAt"] = optionalJson(updatedAt);
  Json list = Json::array();
  for (qint64 g : groups) list.push_back(g);
  j["groups"] = std::move(list);
  return j;
}

std::optional<Region> Region::fromStoredJson(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::optional<Json> parsed = parseJsonText(toUtf8(text));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& o = *parsed;
  Region r;
  r.uid = textOr(o, "uid");
  r.id = intOf(member(o, "id")).value_or(0);
  // The stored key is tried first, then the service's name for the same member.
  r.isoCode = textOr(o, "isoCode", "iso_code");
  r.countryName = textOr(o, "countryName", "country_name");
  r.icon = optionalText(o, "icon");
  r.iconUrl = optionalText(o, "iconUrl");
  if (!r.iconUrl) r.iconUrl = optionalText(o, "icon_url");
  const Json* level = member(o, "levelDesc");
  if (!level) level = member(o, "level_desc");
  if (level) r.levelDesc = LevelDesc::fromJson(*level);
  r.sort = intOf(member(o, "sort"));
  const Json* autoChoose = member(o, "autoChoose");
  // Either form is enough: a stored boolean true, or the service's integer 1. A stored false does
  // not override an "auto_choose" of 1.
  r.autoChoose = (autoChoose && autoChoose->is_boolean() && autoChoose->get<bool>()) ||
                 intOf(member(o, "auto_choose")).value_or(0) == 1;
  r.createdAt = optionalText(o, "createdAt");
  r.updatedAt = optionalText(o, "updatedAt");
  r.groups = groupsOf(o);
  return r;
}

Result<QList<Region>, QString> readRegionList(const ApiResponse& response, RegionSource source) {
  using R = Result<QList<Region>, QString>;
  if (!response.succeeded()) {
    if (!response.msg.isEmpty()) return R::failure(response.msg);
    return R::failure(source == RegionSource::all ? QStringLiteral("获取全部线路失败") : QStringLiteral("获取免费线路失败"));
  }
  QList<Region> regions;
  std::optional<Json> list = response.data ? jsonArrayFrom(*response.data) : std::nullopt;
  if (!list) return R::success(regions);
  for (const Json& element : *list) {
    // Only objects reach fromJsonWithSource: from the free list, [{"id": 4}, 5] yields one region,
    // "free_4".
    if (element.is_object()) regions << Region::fromJsonWithSource(element, source);
  }
  return R::success(regions);
}

}  // namespace quorvel
