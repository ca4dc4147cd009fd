#pragma once
// The plug-in side of a registrar handle.
//
//   Plugin                  base of every plug-in object (virtual destructor)
//   PluginRegistrar         wraps a handle: messenger() and addPlugin(), which
//                           keeps the plug-in alive as long as the registrar
//   PluginRegistrarManager  the process-wide wrapper per handle; the wrapper is
//                           freed when the host destroys the registrar
//
// Each plug-in library holds its own copy of these classes; only the C
// handles of plugin_host_api.h cross the library boundary.

#include "binary_messenger.h"

#include <map>
#include <memory>
#include <vector>

namespace quorvel::plugin {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(QuorvelPluginRegistrarRef registrar);
  virtual ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() { return messenger_.get(); }
  void addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

 private:
  QuorvelPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class PluginRegistrarManager {
 public:
  static PluginRegistrarManager& instance();

  // The wrapper of `registrar`, created on first use.
  template <typename T = PluginRegistrar>
  T* getRegistrar(QuorvelPluginRegistrarRef registrar) {
    auto it = registrars_.find(registrar);
    if (it != registrars_.end()) return static_cast<T*>(it->second.get());
    auto wrapper = std::make_unique<T>(registrar);
    T* raw = wrapper.get();
    registrars_[registrar] = std::move(wrapper);
    registrar->api->registrar_set_destruction_handler(registrar, &PluginRegistrarManager::onRegistrarDestroyed);
    return raw;
  }

  size_t size() const { return registrars_.size(); }

 private:
  static void onRegistrarDestroyed(QuorvelPluginRegistrarRef registrar);
  std::map<QuorvelPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace quorvel::plugin
