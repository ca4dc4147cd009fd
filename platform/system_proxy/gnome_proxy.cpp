/*
 * Reads and changes the desktop's proxy settings through GSettings, and chooses between the KDE
 * and GNOME implementations. A GnomeProxy is created only when its schema is installed and writes
 * can be saved. snapshot records the current settings as JSON, pointAt sends all three protocols
 * to a local port, and restore puts a snapshot back or resets to the defaults. quorvelPort works
 * on a snapshot alone and tells whether it has the shape that pointAt leaves behind.
 */
#include "system_proxy.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <filesystem>

#include <cstdlib>
#include <cstring>

namespace quorvel::sysproxy {

namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
// The order fixes the index into _children, so snapshot and restore pair each name with its
// settings object.
constexpr const char* kProtocols[] = {"http", "https", "socks"};

// Must pass before g_settings_new is called, since that ends the process when the schema is
// missing. TRUE extends the lookup to parent schema sources.
bool schemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

// dconf commits a write through the session bus; without one every write is
// queued in memory and lost, so the settings cannot be changed at all.
bool settingsCanBeSaved() {
  GSettingsBackend* backend = g_settings_backend_get_default();
  const bool dconf = std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
  g_object_unref(backend);
  // The bus test below applies to dconf alone; other backends are accepted as they are.
  if (!dconf) return true;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  // The usual place of the session bus socket when no address is set. The error_code overload
  // gives false on a failed lookup where the other one would throw.
  return runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

// GNOME: the mode ("none", "manual", "auto"), the hosts kept off the proxy,
// and a host and port per protocol.
class GnomeProxy final : public DesktopProxy {
 public:
  GnomeProxy() : _proxy(g_settings_new(kSchema)) {
    // Each child is a new reference, released in the destructor.
    for (int i = 0; i < 3; ++i) _children[i] = g_settings_get_child(_proxy, kProtocols[i]);
  }
  ~GnomeProxy() override {
    for (GSettings* child : _children) g_object_unref(child);
    g_object_unref(_proxy);
  }

  std::string name() const override { return "gnome"; }

  std::optional<Json> snapshot() override {
    Json snap;
    gchar* mode = g_settings_get_string(_proxy, "mode");
    // The JSON value copies the text, so the string from GSettings can be freed straight after.
    snap["mode"] = mode;
    g_free(mode);
    gchar** ignore = g_settings_get_strv(_proxy, "ignore-hosts");
    snap["ignore-hosts"] = Json::array();
    for (gchar** h = ignore; h && *h; ++h) snap["ignore-hosts"].push_back(*h);
    g_strfreev(ignore);
    for (int i = 0; i < 3; ++i) {
      gchar* host = g_settings_get_string(_children[i], "host");
      snap[kProtocols[i]] = {{"host", host}, {"port", g_settings_get_int(_children[i], "port")}};
      g_free(host);
    }
    return snap;
  }

  bool pointAt(std::uint16_t port) override {
    bool ok = true;
    for (GSettings* child : _children) {
      // The call stands before "&& ok" so that it runs even after an earlier write failed; the
      // other way round, one failure would skip the rest.
      ok = g_settings_set_string(child, "host", "127.0.0.1") && ok;
      ok = g_settings_set_int(child, "port", port) && ok;
    }
    std::vector<const gchar*> hosts;
    for (const std::string& h : bypassedHosts()) hosts.push_back(h.c_str());
    // g_settings_set_strv takes no length and reads up to the null pointer.
    hosts.push_back(nullptr);
    ok = g_settings_set_strv(_proxy, "ignore-hosts", hosts.data()) && ok;
    // Switched on last, when hosts, ports and exceptions have been set, so manual mode does not
    // start with the previous ones.
    ok = g_settings_set_string(_proxy, "mode", "manual") && ok;
    // GSettings writes asynchronously; this blocks until they are done, which matters if the
    // process exits soon after.
    g_settings_sync();
    return ok;
  }

  bool restore(const Json& snap) override {
    if (snap.is_null()) {
      // No earlier settings of their own: the defaults (no proxy).
      for (GSettings* child : _children) {
        g_settings_reset(child, "host");
        g_settings_reset(child, "port");
      }
      g_settings_reset(_proxy, "ignore-hosts");
      g_settings_reset(_proxy, "mode");
      g_settings_sync();
      return true;
    }
    // Checked before the first write, so a snapshot without a usable mode changes nothing.
    if (!snap.is_object() || !snap.contains("mode") || !snap["mode"].is_string()) return false;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      // A missing protocol becomes an empty object and keeps its current host and port. Entries or
      // fields of the wrong type are skipped without making the result false.
      const Json& entry = snap.value(kProtocols[i], Json::object());
      if (!entry.is_object()) continue;
      if (entry.contains("host") && entry["host"].is_string()) {
        ok = g_settings_set_string(_children[i], "host", entry["host"].get<std::string>().c_str()) && ok;
      }
      if (entry.contains("port") && entry["port"].is_number_integer()) {
        ok = g_settings_set_int(_children[i], "port", entry["port"].get<int>()) && ok;
      }
    }
    if (snap.contains("ignore-hosts") && snap["ignore-hosts"].is_array()) {
      // Filled completely before pointers are taken from it, because growing the vector may move
      // its strings and leave c_str() pointers dangling.
      std::vector<std::string> texts;
      for (const Json& h : snap["ignore-hosts"]) {
        if (h.is_string()) texts.push_back(h.get<std::string>());
      }
      std::vector<const gchar*> hosts;
      for (const std::string& h : texts) hosts.push_back(h.c_str());
      hosts.push_back(nullptr);
      ok = g_settings_set_strv(_proxy, "ignore-hosts", hosts.data()) && ok;
    }
    // The mode comes last here too, after the values it puts into use.
    ok = g_settings_set_string(_proxy, "mode", snap["mode"].get<std::string>().c_str()) && ok;
    g_settings_sync();
    return ok;
  }

  std::optional<std::uint16_t> quorvelPort(const Json& snap) const override {
    // The ignored hosts must equal bypassedHosts() exactly, order included. Only the http entry is
    // looked at for the port; https and socks are not compared.
    if (!snap.is_object() || snap.value("mode", "") != "manual" || !snap.contains("http") ||
        !snap["http"].is_object() || snap.value("ignore-hosts", Json()) != Json(bypassedHosts())) {
      return std::nullopt;
    }
    const Json& http = snap["http"];
    // loopbackPort takes the port as text, so 8080 is passed as "8080" and a missing port as "0".
    return loopbackPort(http.value("host", ""), std::to_string(http.value("port", 0)));
  }

 private:
  GSettings* _proxy;
  GSettings* _children[3] = {};
};

}  // namespace

std::unique_ptr<DesktopProxy> gnomeProxy() {
  if (!schemaInstalled(kSchema) || !settingsCanBeSaved()) return nullptr;
  return std::make_unique<GnomeProxy>();
}

std::unique_ptr<DesktopProxy> detectDesktopProxy() {
  // In a KDE session its own settings are the ones its applications read.
  if (kdeSession()) {
    // kdeProxy may give null even in a KDE session; GNOME's settings are then tried, and that
    // result may be null as well.
    if (auto kde = kdeProxy()) return kde;
  }
  return gnomeProxy();
}

}  // namespace quorvel::sysproxy
