// system_proxy_probe: the system proxy on WinINET's LAN settings, through
// ProxyGuard as the core uses it. For each earlier setting of a table (direct,
// a proxy server with a bypass list, an automatic configuration address):
//   - the settings are set to it and read back: the snapshot "earlier";
//   - start(port): the settings are Quorvel's own (isOwn) and the record file
//     exists; stop(): the settings are exactly "earlier" again, no record;
//   - a start that never stops (a crash): restoreLeftover() at the next start
//     puts "earlier" back and removes the record.
// The record lies in a folder whose name is not ASCII (as under a user folder
// named in Chinese), where an interrupted write left its temporary file.
// Prints one line per check and the settings read back ("started: {...}");
// exit status 0 when every check passed.

#include "platform/system_proxy/system_proxy.h"
#include "probe_support.h"

#include <filesystem>
#include <fstream>

using namespace quorvel::sysproxy;

namespace {

constexpr std::uint16_t kPort = 12334;

std::string text(const std::optional<Json>& snapshot) {
  return snapshot ? snapshot->dump() : std::string("(unreadable)");
}

}  // namespace

int main(int argc, char** argv) {
  if (probe::readyQuestion(argc, argv)) return 0;
  probe::Checks checks;

  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / (L"quorvel-probe-" + std::to_wstring(GetCurrentProcessId())) /
      L"\u4ee3\u7406 \u8bb0\u5f55";  // "proxy record"
  std::filesystem::create_directories(folder);
  const std::filesystem::path record = folder / L"system-proxy.json";
  const std::filesystem::path temporary = record.wstring() + L".tmp";
  std::printf("record: %s\n", probe::utf8(record.wstring()).c_str());
  // What an interrupted write left: the first record is written over it.
  std::ofstream(temporary) << "left by an interrupted write";
  const Log log = [](bool warning, const std::string& line) {
    std::printf("log%s: %s\n", warning ? " (warning)" : "", line.c_str());
  };

  // Flags: 1 direct, 2 proxy server, 4 automatic configuration address, 8
  // automatically detect settings. Wine 8 keeps only the flags and the server
  // (the second reads back as flags 2, the third as direct, the last without
  // automatic detection); Windows keeps all four values, and reports the
  // automatic detection only to a query of the flags the settings page shows.
  const Json earlierSettings[] = {
      {{"flags", 1u}, {"server", ""}, {"bypass", ""}, {"autoconfig", ""}},
      {{"flags", 3u},
       {"server", "proxy.corp.example:3128"},
       {"bypass", "*.corp.example;<local>"},
       {"autoconfig", ""}},
      {{"flags", 5u},
       {"server", ""},
       {"bypass", ""},
       {"autoconfig", "http://wpad.corp.example/proxy.pac"}},
      {{"flags", 9u}, {"server", ""}, {"bypass", ""}, {"autoconfig", ""}},
  };
  std::unique_ptr<DesktopProxy> desktop = detectDesktopProxy();
  checks.expect(desktop && desktop->name() == "windows", "the desktop proxy is WinINET's");
  if (!desktop) return checks.status();

  for (const Json& setting : earlierSettings) {
    std::printf("-- earlier setting %s\n", setting.dump().c_str());
    checks.expect(desktop->restore(setting), "the earlier setting is set");
    const std::optional<Json> earlier = desktop->snapshot();
    checks.expect(earlier.has_value(), "read back: " + text(earlier));
    if (!earlier) continue;

    ProxyGuard guard(record, log, detectDesktopProxy());
    checks.expect(guard.start(kPort), "start");
    const std::optional<Json> started = desktop->snapshot();
    std::printf("started: %s\n", text(started).c_str());
    checks.expect(started && desktop->isOwn(*started, kPort),
                  "while started the settings are Quorvel's own");
    checks.expect(std::filesystem::exists(record), "while started the record exists");
    guard.stop();
    checks.expect(desktop->snapshot() == earlier,
                  "stop puts back the earlier settings: " + text(desktop->snapshot()));
    checks.expect(!std::filesystem::exists(record), "stop removes the record");

    {
      ProxyGuard crashed(record, log, detectDesktopProxy());
      checks.expect(crashed.start(kPort), "start (never stopped)");
    }
    checks.expect(std::filesystem::exists(record), "the record is left behind");
    ProxyGuard::restoreLeftover(record, log, desktop.get());
    checks.expect(desktop->snapshot() == earlier,
                  "restoreLeftover puts back the earlier settings: " + text(desktop->snapshot()));
    checks.expect(!std::filesystem::exists(record), "restoreLeftover removes the record");
  }
  checks.expect(!std::filesystem::exists(temporary), "no temporary file is left");
  std::error_code ignored;
  std::filesystem::remove_all(folder.parent_path(), ignored);
  return checks.status();
}
