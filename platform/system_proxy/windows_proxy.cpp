#include "system_proxy.h"

#ifdef _WIN32

#include <windows.h>
#include <wininet.h>

#include "platform/win32/utf16.h"

namespace quorvel::sysproxy {

namespace {

using win32::wide;

std::string narrow(const wchar_t* text) { return text ? win32::narrow(text) : std::string(); }

// WinINET's per-connection options of the LAN settings (the ones browsers
// and most applications read): flags, proxy server, bypass list and the
// automatic configuration address.
class WindowsProxy final : public DesktopProxy {
 public:
  std::string name() const override { return "windows"; }

  std::optional<Json> snapshot() override {
    // The flags as the settings page shows them (with "automatically detect
    // settings", which INTERNET_PER_CONN_FLAGS leaves out since Windows 7);
    // a system that does not know that option answers the plain flags.
    // (Wine answers that option with no flags at all: every real setting has
    // at least one.)
    std::optional<Json> snap = query(INTERNET_PER_CONN_FLAGS_UI);
    if (snap && (*snap)["flags"].get<std::uint32_t>() != 0) return snap;
    return query(INTERNET_PER_CONN_FLAGS);
  }

  bool pointAt(std::uint16_t port) override {
    const std::string address = "127.0.0.1:" + std::to_string(port);
    return apply(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY,
                 "http=" + address + ";https=" + address + ";socks=" + address, bypassList(), "");
  }

  bool restore(const Json& snap) override {
    // No earlier settings of their own: a direct connection.
    if (snap.is_null()) return apply(PROXY_TYPE_DIRECT, "", "", "");
    if (!snap.is_object() || !snap.contains("flags") || !snap["flags"].is_number_unsigned()) return false;
    auto text = [&](const char* key) {
      return snap.contains(key) && snap[key].is_string() ? snap[key].get<std::string>() : std::string();
    };
    return apply(snap["flags"].get<std::uint32_t>(), text("server"), text("bypass"), text("autoconfig"));
  }

  std::optional<std::uint16_t> quorvelPort(const Json& snap) const override {
    if (!snap.is_object() || !snap.contains("flags") || !snap["flags"].is_number_unsigned()) return std::nullopt;
    if ((snap["flags"].get<std::uint32_t>() & PROXY_TYPE_PROXY) == 0) return std::nullopt;
    // The bypass list pointAt writes; Wine keeps no bypass list at all.
    const std::string bypass = snap.value("bypass", "");
    if (!bypass.empty() && bypass != bypassList()) return std::nullopt;
    // "http=<address>;https=<address>;socks=<address>" with one loopback
    // address, or that address alone for every protocol (as Wine keeps it).
    const std::string server = snap.value("server", "");
    const std::string first = "http=";
    std::string address = server;
    if (server.rfind(first, 0) == 0) {
      const std::size_t end = server.find(';');
      if (end == std::string::npos) return std::nullopt;
      address = server.substr(first.size(), end - first.size());
      if (server != "http=" + address + ";https=" + address + ";socks=" + address) return std::nullopt;
    } else if (server.find_first_of("=;") != std::string::npos) {
      return std::nullopt;
    }
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    return loopbackPort(address.substr(0, colon), address.substr(colon + 1));
  }

 private:
  static std::optional<Json> query(DWORD flagsOption) {
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    options[0].dwOption = flagsOption;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = 4;
    list.pOptions = options;
    DWORD size = sizeof(list);
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) return std::nullopt;
    Json snap = {{"flags", static_cast<std::uint32_t>(options[0].Value.dwValue)}};
    const char* keys[] = {"server", "bypass", "autoconfig"};
    for (int i = 1; i < 4; ++i) {
      snap[keys[i - 1]] = narrow(options[i].Value.pszValue);
      if (options[i].Value.pszValue) GlobalFree(options[i].Value.pszValue);
    }
    return snap;
  }

  // WinINET takes wildcards, not address ranges: the same ranges as
  // bypassedHosts(), plus "<local>" for names without a dot.
  static std::string bypassList() {
    std::string list = "localhost;127.*;10.*;192.168.*";
    for (int second = 16; second <= 31; ++second) list += ";172." + std::to_string(second) + ".*";
    return list + ";<local>";
  }

  static bool apply(std::uint32_t flags, const std::string& server, const std::string& bypass,
                    const std::string& autoconfig) {
    std::wstring values[3] = {wide(server), wide(bypass), wide(autoconfig)};
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = flags;
    const DWORD ids[3] = {INTERNET_PER_CONN_PROXY_SERVER, INTERNET_PER_CONN_PROXY_BYPASS,
                          INTERNET_PER_CONN_AUTOCONFIG_URL};
    for (int i = 0; i < 3; ++i) {
      options[i + 1].dwOption = ids[i];
      options[i + 1].Value.pszValue = values[i].empty() ? nullptr : values[i].data();
    }
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = 4;
    list.pOptions = options;
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list))) return false;
    // Running applications re-read the settings on these two notifications.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return true;
  }
};

}  // namespace

std::unique_ptr<DesktopProxy> windowsProxy() { return std::make_unique<WindowsProxy>(); }

std::unique_ptr<DesktopProxy> detectDesktopProxy() { return windowsProxy(); }

}  // namespace quorvel::sysproxy

#endif  // _WIN32
