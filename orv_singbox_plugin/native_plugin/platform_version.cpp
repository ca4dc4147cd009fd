/*
 * Builds the version text from yes-or-no answers of a check passed in by the caller.
 */
#include "platform_version.h"

#ifdef _WIN32
#include <windows.h>
#include <versionhelpers.h>
#endif

namespace quorvel {

VersionCheck systemVersionCheck() {
#ifdef _WIN32
  return [](unsigned major, unsigned minor, unsigned servicePackMajor) {
    return IsWindowsVersionOrGreater(WORD(major), WORD(minor), WORD(servicePackMajor)) != FALSE;
  };
#else
  return [](unsigned, unsigned, unsigned) { return false; };
#endif
}

std::string platformVersionText(const VersionCheck& atLeast) {
  std::string text = "Windows ";
  // Newest first, because a check means "at least": Windows 10 would pass the lower ones too.
  // Version 6.3 fails the first, passes (6, 2, 0) and reads "Windows 8".
  if (atLeast(10, 0, 0)) {
    text += "10+";
  } else if (atLeast(6, 2, 0)) {
    text += "8";
  } else if (atLeast(6, 1, 0)) {
    text += "7";
  }
  return text;
}

}  // namespace quorvel
