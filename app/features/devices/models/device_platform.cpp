/*
 * Maps platforms to the service's words and back. The words stand only in devicePlatformText; the
 * reverse direction tries each entry of kPlatforms against it.
 */
#include "device_platform.h"

#include <array>

namespace quorvel {

namespace {

// A new enumerator must be added here as well as to the switch below; left out, its own word would
// be read back as unknown.
constexpr std::array kPlatforms = {DevicePlatform::android, DevicePlatform::ios,   DevicePlatform::macos,
                                   DevicePlatform::windows, DevicePlatform::linux, DevicePlatform::unknown};

}  // namespace

QString devicePlatformText(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::android: return QStringLiteral("android");
    case DevicePlatform::ios: return QStringLiteral("ios");
    case DevicePlatform::macos: return QStringLiteral("macos");
    case DevicePlatform::windows: return QStringLiteral("windows");
    case DevicePlatform::linux: return QStringLiteral("linux");
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case DevicePlatform::unknown: break;
  }
  return QStringLiteral("unknown");
}

DevicePlatform devicePlatformFromText(const QString& text) {
  for (DevicePlatform platform : kPlatforms) {
    if (text.compare(devicePlatformText(platform), Qt::CaseInsensitive) == 0) return platform;
  }
  return DevicePlatform::unknown;
}

}  // namespace quorvel
