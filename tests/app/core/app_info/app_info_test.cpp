/*
 * Pins exact results for the app's descriptive values: the device type picked from a window size,
 * and the text, JSON, user-agent and release forms built from two info structs. The tests share no
 * state; each builds its input inline and compares whole strings, so a changed field order,
 * separator or bracket fails here.
 */
#include "app/core/app_info/app_info.h"
#include "orv_singbox_plugin/core/model/app_info_entity.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

// The shorter side decides: 1280x900 is judged by 900 and is a desktop, 1280x800 by 800 and is a
// tablet. 599 is still a phone, and a NaN side is passed over, leaving 650 to give a tablet.
TEST(AppInfo, DeviceTypeFromTheShortestLogicalSide) {
  struct Case {
    double w, h;
    DeviceType expected;
  } cases[] = {
      {1280, 900, DeviceType::desktop}, {1280, 800, DeviceType::tablet}, {700, 1000, DeviceType::tablet}, {400, 800, DeviceType::phone},
      {900, 900, DeviceType::desktop},  {599, 2000, DeviceType::phone},  {NAN, 650, DeviceType::tablet},
  };
  for (const auto& c : cases) EXPECT_EQ(deviceTypeForLogicalSize(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(AppInfo, TextAndJsonForms) {
  AppInfo info{QStringLiteral("Quorvel"), QStringLiteral("com.quorvel.app"), QStringLiteral("1.0.0"),
               QStringLiteral("1"), QStringLiteral("windows"), DeviceType::tablet};
  EXPECT_EQ(info.toString(), QStringLiteral("AppInfo(appName: Quorvel, packageName: com.quorvel.app, version: 1.0.0, "
                                            "buildNumber: 1, platform: windows, deviceType: tablet)"));
  // Keys are expected in insertion order, not sorted, so the Json type has to preserve it.
  EXPECT_EQ(info.toJson().dump(),
            R"({"appName":"Quorvel","packageName":"com.quorvel.app","version":"1.0.0","buildNumber":"1","platform":"windows","deviceType":"tablet"})");
}

TEST(AppInfoEntity, FormatUserAgentAndRelease) {
  AppInfoEntity e{QStringLiteral("Quorvel"), QStringLiteral("com.quorvel.app"), QStringLiteral("1.0.0"),
                  QStringLiteral("7"), Release::general, QStringLiteral("windows"), QStringLiteral("Windows 11"),
                  Environment::prod};
  EXPECT_EQ(e.format(), QStringLiteral("Quorvel v1.0.0 (7) [prod]\ngeneral release\nwindows [Windows 11]"));
  // The leading product name is fixed text; only the version and the platform come from the
  // entity.
  EXPECT_EQ(e.userAgent(), QStringLiteral("Tavelnix/1.0.0 (windows) like ClashMeta v2ray sing-box"));
  EXPECT_EQ(releaseFromFlag(QString()), Release::general);
  EXPECT_EQ(releaseFromFlag(QStringLiteral("google-play")), Release::googlePlay);
  // Flags match by exact spelling; anything else, like the empty flag, means the general release.
  EXPECT_EQ(releaseFromFlag(QStringLiteral("googlePlay")), Release::general);
}
