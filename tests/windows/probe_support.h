#pragma once
// What the Windows probes share: UTF-8 texts for the system's UTF-16 ones, the
// probe's own folder, and one line of output per check. Output is ASCII
// except for the paths, which are printed in UTF-8.

#include <windows.h>

#include "platform/win32/utf16.h"

#include <cstdio>
#include <string>

namespace probe {

inline std::string utf8(const std::wstring& text) { return quorvel::win32::narrow(text); }

// The folder of this program, without the last separator.
inline std::wstring programFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/"));
}

// Counts the failed checks; the probe's exit status is 0 only without one.
struct Checks {
  int failed = 0;

  void expect(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failed;
  }
  int status() const { return failed == 0 ? 0 : 1; }
};

// "--ready": the test's question whether Wine starts programs at all.
inline bool readyQuestion(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "--ready") return false;
  std::printf("ready\n");
  return true;
}

}  // namespace probe
