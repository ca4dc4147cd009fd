// The region lists from quorvel-service and the region selection over a real
// preference file, across restarts.

#include "app/features/nodes/state/region_lists.h"
#include "app/features/nodes/state/region_selection.h"
#include "../auth/service_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QStringList uids(const RegionList& list) {
  QStringList out;
  if (const QList<Region>* regions = list.value().valueOrNull()) {
    for (const Region& r : *regions) out << r.uid;
  }
  return out;
}

bool settled(const RegionList& list) {
  return test::waitUntil([&] { return !list.value().isLoading(); });
}

struct Regions : test::AuthWorld {
  void SetUp() override {
    AuthWorld::SetUp();
    test::runSync(makeAuth()->guestLogin());
    ASSERT_TRUE(storedToken().has_value());
  }
};

}  // namespace

TEST_F(Regions, TheListsLoadFromTheServiceAndEachFailsAndReloadsOnItsOwn) {
  AllRegions all(api());
  FreeRegions free(api());
  ASSERT_TRUE(settled(all) && settled(free));
  EXPECT_EQ(uids(all), (QStringList{"all_2", "all_3", "all_4"}));
  EXPECT_EQ(uids(free), (QStringList{"free_1"}));
  const Region& us = all.value().value()[0];
  EXPECT_EQ(us.isoCode, QStringLiteral("US"));
  EXPECT_EQ(us.levelDesc, (LevelDesc{QStringLiteral("VIP"), 1}));
  EXPECT_EQ(all.value().value()[1].levelDesc->type, 2);
  EXPECT_TRUE(all.value().value()[2].autoChoose);

  // A refused free list carries its message, or the list's own words.
  service.fault(QStringLiteral("/api/region_list_free"), {{"code", 500}, {"msg", ""}});
  test::runSync(free.reload());
  EXPECT_EQ(free.value(), RegionListValue::error(QStringLiteral("获取免费线路失败")));
  service.fault(QStringLiteral("/api/region_list_free"), {{"code", 500}, {"msg", "线路维护中"}});
  test::runSync(free.reload());
  EXPECT_EQ(free.value(), RegionListValue::error(QStringLiteral("线路维护中")));
  EXPECT_EQ(uids(all), (QStringList{"all_2", "all_3", "all_4"}));

  // The catalog replaced on the service; a list sent as a text holding JSON.
  service.clearFaults();
  service.admin("POST", QStringLiteral("/__admin/regions"),
                {{"free", Json::array({{{"id", "12"}, {"iso_code", "JP"}, {"auto_choose", 1}}, "not an object"})},
                 {"all", Json::array({{{"id", 12}, {"iso_code", "JP"}}})}});
  test::runSync(free.reload());
  test::runSync(all.reload());
  EXPECT_EQ(uids(free), (QStringList{"free_12"}));
  EXPECT_EQ(uids(all), (QStringList{"all_12"}));  // the same id in both lists: two regions
  EXPECT_TRUE(free.value().value()[0].autoChoose);
  service.fault(QStringLiteral("/api/region_list"), {{"data", Json(R"([{"id": 7}])")}});
  test::runSync(all.reload());
  EXPECT_EQ(uids(all), (QStringList{"all_7"}));
}

TEST_F(Regions, AServiceStartedWithARegionsFileServesThoseRegions) {
  const QString file = dir.file(QStringLiteral("regions.json"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(R"({"free": [{"id": 5, "iso_code": "KR", "country_name": "韩国"}], "all": []})");
  out.close();
  test::ServiceProcess fromFile({QStringLiteral("--regions"), file});
  ASSERT_TRUE(fromFile.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
  fromFile.knowToken(*storedToken());
  useService(fromFile.baseUrl());

  FreeRegions free(api());
  AllRegions all(api());
  ASSERT_TRUE(settled(free) && settled(all));
  EXPECT_EQ(uids(free), (QStringList{"free_5"}));
  EXPECT_EQ(free.value().value()[0].countryName, QStringLiteral("韩国"));
  EXPECT_EQ(all.value(), RegionListValue::data({}));
  // The admin call refuses what is not a catalog, and keeps the old one.
  EXPECT_EQ(fromFile.admin("POST", QStringLiteral("/__admin/regions"), {{"free", 1}})["ok"], false);
  test::runSync(free.reload());
  EXPECT_EQ(uids(free), (QStringList{"free_5"}));
}

TEST_F(Regions, TheSelectionSurvivesARestart) {
  const QString file = dir.file(QStringLiteral("preferences.json"));
  {
    AllRegions all(api());
    FreeRegions free(api());
    RegionSelection selection(*store, all, free);
    EXPECT_EQ(selection.value(), std::nullopt);  // a fresh installation
    test::runSync(selection.selectAutoRegionWhenNone());
    EXPECT_EQ(selection.value(), Region::autoRegion());
    const Json stored = Json::parse(std::get<QString>(*pref("selected_region_json")).toStdString());
    EXPECT_EQ(stored["is_auto_selected"], true);
    EXPECT_EQ(std::get<bool>(*pref("selected_region_is_auto")), true);
  }
  {
    // Restart: automatic matching again, before any list has loaded.
    auto reopened = PreferenceStore::open(file);
    AllRegions all(api());
    FreeRegions free(api());
    RegionSelection selection(*reopened, all, free);
    EXPECT_TRUE(selection.isAuto());
    test::runSync(selection.selectAutoRegionWhenNone());  // something is stored: kept

    ASSERT_TRUE(settled(all));
    const Region sg = all.value().value()[1];
    test::runSync(selection.selectRegion(sg));
    EXPECT_EQ(selection.value(), sg);
    EXPECT_EQ(std::get<bool>(*reopened->get(QStringLiteral("selected_region_is_auto"))), false);
  }
  {
    // Restart with the full list still loading: the stored region is shown.
    service.fault(QStringLiteral("/api/region_list"), {{"delay_ms", 3000}});
    auto reopened = PreferenceStore::open(file);
    AllRegions all(api());
    FreeRegions free(api());
    RegionSelection selection(*reopened, all, free);
    EXPECT_TRUE(all.value().isLoading());
    ASSERT_TRUE(selection.value().has_value());
    EXPECT_EQ(selection.value()->uid, QStringLiteral("all_3"));
    EXPECT_EQ(selection.value()->countryName, QStringLiteral("新加坡"));
    EXPECT_FALSE(selection.isAuto());
  }
}

TEST_F(Regions, ARegionPickedWhileTheDefaultIsBeingWrittenWins) {
  // A fresh installation writes automatic matching as its default when the
  // home screen first shows; a user quick enough picks a region meanwhile.
  AllRegions all(api());
  FreeRegions free(api());
  ASSERT_TRUE(settled(all));
  const Region us = all.value().value()[0];
  RegionSelection selection(*store, all, free);
  QCoro::Task<> byDefault = selection.selectAutoRegionWhenNone();
  QCoro::Task<> picked = selection.selectRegion(us);
  test::runSync(std::move(byDefault));
  test::runSync(std::move(picked));
  EXPECT_EQ(selection.value(), us);
  EXPECT_EQ(std::get<QString>(*pref("selected_region_uid")), QStringLiteral("all_2"));
  EXPECT_EQ(std::get<bool>(*pref("selected_region_is_auto")), false);
  const Json stored = Json::parse(std::get<QString>(*pref("selected_region_json")).toStdString());
  EXPECT_EQ(stored["uid"], "all_2");

  // And the other way round: the default is not written over a pick.
  RegionSelection later(*store, all, free);
  test::runSync(later.selectAutoRegionWhenNone());
  EXPECT_EQ(later.value(), us);
}

TEST_F(Regions, AStoredRegionNoListOffersOrACorruptRecordGivesNoSelection) {
  test::runSync(store->set(QStringLiteral("selected_region_uid"), QStringLiteral("all_99")));
  test::runSync(store->set(QStringLiteral("selected_region_json"), QStringLiteral("{not json")));
  AllRegions all(api());
  FreeRegions free(api());
  RegionSelection selection(*store, all, free);
  ASSERT_TRUE(settled(all) && settled(free));
  EXPECT_EQ(selection.value(), std::nullopt);
  EXPECT_EQ(selection.savedRegionFull(), std::nullopt);

  // A uid the free list offers is found there once it has loaded.
  test::runSync(store->set(QStringLiteral("selected_region_uid"), QStringLiteral("free_1")));
  test::runSync(free.reload());
  ASSERT_TRUE(selection.value().has_value());
  EXPECT_EQ(selection.value()->isoCode, QStringLiteral("JP"));
}
