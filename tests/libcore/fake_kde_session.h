#pragma once
// A KDE session for the desktop proxy settings of the code under test, in
// this process: XDG_CURRENT_DESKTOP=KDE and, first on PATH, kreadconfig5 and
// kwriteconfig5 scripts over a folder of the test (kioslaverc as one file per
// key). The environment is put back when it ends.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace libcore_test {

// Every write notes which descriptors of the calling process a program it
// starts would inherit (no close-on-exec). Modes (FAKE_KDE_MODE): "" works,
// "fail-writes" makes every write fail, "bad-text" makes the proxy address
// unreadable as UTF-8.
class FakeKdeSession {
 public:
  FakeKdeSession(const std::filesystem::path& dir, const char* mode) : _dir(dir / "kde") {
    std::filesystem::create_directories(_dir / "bin");
    std::filesystem::create_directories(_dir / "rc");
    script("kreadconfig5", R"sh(key="$6"
if [ "$FAKE_KDE_MODE" = bad-text ] && [ "$key" = httpProxy ]; then printf 'http://\377 8080\n'; exit 0; fi
cat "$FAKE_KDE_DIR/rc/$key" 2>/dev/null
exit 0)sh");
    script("kwriteconfig5", R"sh(key="$6"; value="$7"
for f in /proc/$PPID/fdinfo/*; do
  n=${f##*/}
  [ "$n" -le 2 ] && continue
  flags=$(sed -n 's/^flags:[[:space:]]*//p' "$f")
  [ -n "$flags" ] && [ $(( 0$flags & 02000000 )) -eq 0 ] && echo "$n $(readlink /proc/$PPID/fd/$n)" >> "$FAKE_KDE_DIR/inherited"
done
[ "$FAKE_KDE_MODE" = fail-writes ] && exit 1
if [ "$value" = --delete ]; then rm -f "$FAKE_KDE_DIR/rc/$key"; else printf '%s\n' "$value" > "$FAKE_KDE_DIR/rc/$key"; fi
exit 0)sh");
    _path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((_dir / "bin").string() + ":" + _path).c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    ::setenv("FAKE_KDE_DIR", _dir.c_str(), 1);
    ::setenv("FAKE_KDE_MODE", mode, 1);
  }
  ~FakeKdeSession() {
    ::setenv("PATH", _path.c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("FAKE_KDE_DIR");
    ::unsetenv("FAKE_KDE_MODE");
  }
  void mode(const char* m) { ::setenv("FAKE_KDE_MODE", m, 1); }
  std::string value(const char* key) const { return readFile(_dir / "rc" / key); }
  // "<fd> <target>" per descriptor a started program would have inherited.
  std::set<std::string> inherited() const {
    std::set<std::string> lines;
    std::istringstream in(std::filesystem::exists(_dir / "inherited") ? readFile(_dir / "inherited") : "");
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  }

 private:
  void script(const char* name, const std::string& body) {
    const auto file = _dir / "bin" / name;
    writeFile(file, "#!/bin/sh\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
  }
  std::filesystem::path _dir;
  std::string _path;
};

}  // namespace libcore_test
