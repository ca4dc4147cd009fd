#pragma once
// The desktop's proxy settings, pointed at the core's mixed inbound while it
// runs and always put back afterwards (no Qt: the core library links this).
//
//   DesktopProxy     one implementation per desktop: GNOME (GSettings
//                    org.gnome.system.proxy through GIO), KDE (kioslaverc
//                    through kwriteconfig5/6), Windows (WinINET); a snapshot
//                    of the current settings, pointing them at 127.0.0.1:port,
//                    and putting a snapshot back.
//   ProxyGuard       the crash-safe use of one: before anything changes the
//                    snapshot and the port are written atomically to a record
//                    file (mode 0600); stop() puts the snapshot back and
//                    deletes the record; restoreLeftover() (the next start of
//                    the application) puts back what a crash left.
//
// The record is the only copy of the user's settings, so it is deleted only
// when they are back (read back and compared), when they no longer need
// restoring (the user changed the settings meanwhile: what they are now is
// kept), or when it cannot be read (then settings recognisably Quorvel's own
// become "no proxy"). A record of another desktop, or one that cannot be put
// back now, stays for a later start. Settings that already point at this
// guard's address, or a record already there (a second start), are never
// taken as the earlier settings.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::sysproxy {

using Json = nlohmann::json;
// Log lines of this module: (warning?, text).
using Log = std::function<void(bool warning, const std::string& text)>;

class DesktopProxy {
 public:
  virtual ~DesktopProxy() = default;
  virtual std::string name() const = 0;
  // The current settings; nothing when they cannot be read.
  virtual std::optional<Json> snapshot() = 0;
  // HTTP, HTTPS and SOCKS on 127.0.0.1:port, loopback and private ranges excluded.
  virtual bool pointAt(std::uint16_t port) = 0;
  virtual bool restore(const Json& snapshot) = 0;
  // The port when a snapshot is recognisably Quorvel's own setting (a
  // loopback address with the bypass list pointAt writes), whatever the
  // port or the data folder of the instance that wrote it.
  virtual std::optional<std::uint16_t> quorvelPort(const Json& snapshot) const = 0;
  // Whether a snapshot is this module's own setting for `port`.
  bool isOwn(const Json& snapshot, std::uint16_t port) const { return quorvelPort(snapshot) == port; }
};

// Whether `host` names the loopback interface (127.0.0.0/8, ::1, localhost).
bool isLoopbackHost(const std::string& host);
// The port when `host` is a loopback address and `port` a port number in
// decimal (1 to 65535); nothing otherwise.
std::optional<std::uint16_t> loopbackPort(const std::string& host, const std::string& port);

// The addresses kept off the proxy.
const std::vector<std::string>& bypassedHosts();

// The desktop's implementation, or nullptr when no desktop proxy setting is
// found here or its settings cannot be saved (GNOME's through dconf without a
// session bus).
std::unique_ptr<DesktopProxy> detectDesktopProxy();
#ifdef _WIN32
// WinINET's LAN settings.
std::unique_ptr<DesktopProxy> windowsProxy();
#else
// GNOME's, when its schema is installed (nullptr otherwise).
std::unique_ptr<DesktopProxy> gnomeProxy();
// KDE's, when kreadconfig/kwriteconfig (6 or 5) are installed.
std::unique_ptr<DesktopProxy> kdeProxy();
bool kdeSession();
#endif

class ProxyGuard {
 public:
  ProxyGuard(std::filesystem::path record, Log log, std::unique_ptr<DesktopProxy> desktop);

  // Points the desktop at 127.0.0.1:port and reads the settings back; false
  // (and one log line) when no desktop setting was found, it could not be
  // changed, or it did not keep the change. A desktop that did not keep a
  // change gets no further writes from this process.
  bool start(std::uint16_t port);
  // Puts the earlier settings back, when they are still Quorvel's, and
  // deletes the record as described above.
  void stop();
  bool active() const { return _active; }

  // At application start: a record left by a crash, handled as stop() does.
  static void restoreLeftover(const std::filesystem::path& record, const Log& log,
                              DesktopProxy* desktop);

 private:
  std::filesystem::path _record;
  Log _log;
  std::unique_ptr<DesktopProxy> _desktop;
  bool _active = false;
};

}  // namespace quorvel::sysproxy
