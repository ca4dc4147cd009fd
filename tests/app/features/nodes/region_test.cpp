// Regions: reading the service's list elements, the automatic region, the
// stored form and reading a list reply.

#include "app/core/network/api_response.h"
#include "app/features/nodes/models/region.h"

#include <gtest/gtest.h>

using namespace quorvel;

// An element is read together with the list it came from. The source becomes part of the uid, so
// the free list's id 12 gives "free_12" and the full list's would give "all_12".
TEST(Region, ReadsListElementsLeniently) {
  // The id arrives as text and the flag as a number on purpose: "12" must end up as the number 12
  // and 1 as true.
  const Region free = Region::fromJsonWithSource(Json{{"id", "12"}, {"iso_code", "JP"}, {"auto_choose", 1}},
                                                 RegionSource::free);
  EXPECT_EQ(free.uid, QStringLiteral("free_12"));
  EXPECT_EQ(free.id, 12);
  EXPECT_EQ(free.isoCode, QStringLiteral("JP"));
  EXPECT_TRUE(free.autoChoose);
  EXPECT_FALSE(free.isAutoSelected);
  // An absent sort stays unset instead of becoming 0, which keeps "no position given" apart from a
  // real position.
  EXPECT_EQ(free.sort, std::nullopt);

  struct Case {
    const char* name;
    Json element;
    // Looks only at the fields its case is about, since each element leaves out nearly every other
    // member.
    std::function<void(const Region&)> check;
  };
  const Case cases[] = {
      {"groups as numbers and texts, negatives and garbage dropped", Json{{"groups", Json::array({3, "5", "x", -2})}},
       [](const Region& r) { EXPECT_EQ(r.groups, (QList<qint64>{3, 5})); }},
      {"groups not a list", Json{{"groups", "3,5"}}, [](const Region& r) { EXPECT_TRUE(r.groups.isEmpty()); }},
      {"level as text", Json{{"level_desc", "VIP"}},
       [](const Region& r) { EXPECT_EQ(r.levelDesc, (LevelDesc{QStringLiteral("VIP"), 0})); }},
      {"level as object", Json{{"level_desc", {{"name", "SVIP"}, {"type", "2"}}}},
       [](const Region& r) { EXPECT_EQ(r.levelDesc, (LevelDesc{QStringLiteral("SVIP"), 2})); }},
      {"level null", Json{{"level_desc", nullptr}}, [](const Region& r) { EXPECT_EQ(r.levelDesc, std::nullopt); }},
      {"auto flags", Json{{"auto_choose", "1"}, {"is_auto_selected", true}},
       [](const Region& r) {
         EXPECT_TRUE(r.autoChoose);
         EXPECT_TRUE(r.isAutoSelected);
       }},
      {"is_auto_selected only as true", Json{{"is_auto_selected", 1}, {"auto_choose", 2}},
       [](const Region& r) {
         // This flag takes a JSON true and not the number 1, while auto_choose takes 1 or "1" but
         // not 2.
         EXPECT_FALSE(r.isAutoSelected);
         EXPECT_FALSE(r.autoChoose);
       }},
      {"non-numeric id and sort", Json{{"id", "x"}, {"sort", "first"}},
       [](const Region& r) {
         // An id that is no number falls back to 0, and the uid is built from that fallback, hence
         // "all_0" below.
         EXPECT_EQ(r.id, 0);
         EXPECT_EQ(r.uid, QStringLiteral("all_0"));
         EXPECT_EQ(r.sort, std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(Region::fromJsonWithSource(c.element, RegionSource::all));
  }
  // The same id in both lists gives two regions.
  EXPECT_NE(Region::fromJsonWithSource(Json{{"id", 3}}, RegionSource::all).uid,
            Region::fromJsonWithSource(Json{{"id", 3}}, RegionSource::free).uid);
}

// Goes from a region to the stored JSON, then to text and back, so both the written keys and the
// reader are held to the same form.
TEST(Region, TheStoredFormRoundTripsAndMarksOnlyTheAutomaticRegion) {
  const Region& automatic = Region::autoRegion();
  EXPECT_EQ(automatic.uid, QStringLiteral("auto_0"));
  EXPECT_EQ(automatic.countryName, QStringLiteral("自动匹配最优线路"));
  EXPECT_TRUE(automatic.toStoredJson()["is_auto_selected"].get<bool>());

  // The automatic flag is set here on purpose, so the check on the stored form can show that it is
  // written as false.
  Region listed = Region::fromJsonWithSource(
      Json{{"id", 7}, {"iso_code", "US"}, {"country_name", "美国"}, {"level_desc", "VIP"}, {"sort", 2},
           {"groups", Json::array({1, 2})}, {"is_auto_selected", true}},
      RegionSource::all);
  const Json stored = listed.toStoredJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  // The keys are compared as an ordered list, so renaming one, adding one or moving one fails
  // here. Note is_auto_selected, the one key not in camel case.
  EXPECT_EQ(keys, (std::vector<std::string>{"uid", "id", "isoCode", "countryName", "icon", "iconUrl", "levelDesc",
                                            "sort", "autoChoose", "is_auto_selected", "createdAt", "updatedAt",
                                            "groups"}));
  EXPECT_FALSE(stored["is_auto_selected"].get<bool>());  // a listed region is never stored as automatic

  std::optional<Region> back = Region::fromStoredJson(fromUtf8(stored.dump()));
  ASSERT_TRUE(back);
  // Storing dropped the flag, so it is cleared on the original too; otherwise the comparison of
  // whole regions would differ in that one field.
  listed.isAutoSelected = false;
  EXPECT_EQ(*back, listed);
  // Text that does not parse and valid JSON that is a list both give no region, with no exception
  // reaching the caller.
  for (const char* bad : {"", "not json", "[1,2]"}) EXPECT_EQ(Region::fromStoredJson(QString::fromLatin1(bad)), std::nullopt);
}

TEST(Region, ListRepliesGiveTheRegionsOrTheFailureText) {
  struct Case {
    const char* name;
    ApiResponse reply;
    RegionSource source;
    int regions;
    // Left empty when the reply should be read; otherwise the exact text the caller gets as the
    // error.
    QString failure;
  };
  // Three elements but two regions: the bare text in the middle is skipped without failing the
  // whole list.
  const Json list = Json::array({{{"id", 1}}, "skipped", {{"id", 2}}});
  const Case cases[] = {
      {"a list", {0, QStringLiteral("ok"), list, std::nullopt}, RegionSource::all, 2, QString()},
      {"a text holding a list", {200, QStringLiteral("ok"), Json(list.dump()), std::nullopt}, RegionSource::free, 2, QString()},
      {"no list", {0, QStringLiteral("ok"), Json::object(), std::nullopt}, RegionSource::all, 0, QString()},
      {"refused with a message", {500, QStringLiteral("服务繁忙"), std::nullopt, std::nullopt}, RegionSource::all, 0,
       QStringLiteral("服务繁忙")},
      {"refused, full list", {500, QString(), std::nullopt, std::nullopt}, RegionSource::all, 0,
       QStringLiteral("获取全部线路失败")},
      {"refused, free list", {500, QString(), std::nullopt, std::nullopt}, RegionSource::free, 0,
       QStringLiteral("获取免费线路失败")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = readRegionList(c.reply, c.source);
    if (c.failure.isEmpty()) {
      // Leaves the test before value() is called on a failed result. The "no list" case passes
      // here too: an object instead of a list counts as a success with 0 regions.
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value().size(), c.regions);
    } else {
      ASSERT_FALSE(result.ok());
      // The service's own message wins; without one, the text depends on which list was asked for.
      EXPECT_EQ(result.error(), c.failure);
    }
  }
}
