#pragma once
// DevicePlatform: the system a signed-in device runs, as the service names it
// in a device's "platform": "android", "ios", "macos", "windows", "linux",
// "unknown". A text is matched without regard to case; any other text is
// unknown.

#include <QString>

namespace quorvel {

// GNU mode, and moc (which takes the compiler's default macros), define
// `linux` as 1; the enumerator is spelt as the service spells the platform.
#pragma push_macro("linux")
#undef linux
enum class DevicePlatform { android, ios, macos, windows, linux, unknown };
#pragma pop_macro("linux")

QString devicePlatformText(DevicePlatform platform);
DevicePlatform devicePlatformFromText(const QString& text);

}  // namespace quorvel
