/*
 * Ties plug-in objects to the host's registrar handle: the wrapper gets its messenger through the
 * handle's function table, and the host's destruction callback erases the wrapper from the
 * process-wide map, which destroys its plug-ins.
 */
#include "plugin_registrar.h"

namespace quorvel::plugin {

PluginRegistrar::PluginRegistrar(QuorvelPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(std::make_unique<BinaryMessenger>(registrar->api->registrar_get_messenger(registrar))) {}

PluginRegistrar::~PluginRegistrar() {
  // Plug-ins go first: their channels still refer to the messenger.
  plugins_.clear();
}

PluginRegistrarManager& PluginRegistrarManager::instance() {
  static PluginRegistrarManager manager;
  return manager;
}

void PluginRegistrarManager::onRegistrarDestroyed(QuorvelPluginRegistrarRef registrar) {
  instance().registrars_.erase(registrar);
}

}  // namespace quorvel::plugin
