#pragma once
// The Windows generation named by "getPlatformVersion".
//
// A VersionCheck answers "is the system at least major.minor with at least
// this service-pack major version?" On Windows it is the system's own version
// query; elsewhere there is no Windows version, so every check is false.

#include <functional>
#include <string>

namespace quorvel {

using VersionCheck = std::function<bool(unsigned major, unsigned minor, unsigned servicePackMajor)>;

VersionCheck systemVersionCheck();

// "Windows " followed by "10+", "8" or "7" (nothing for older systems).
std::string platformVersionText(const VersionCheck& atLeast);

}  // namespace quorvel
