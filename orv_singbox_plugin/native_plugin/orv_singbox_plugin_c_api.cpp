/*
 * Bridges the C entry point to C++, turning the registrar handle into a PluginRegistrar before
 * registration.
 */
#include "orv_singbox_plugin_c_api.h"

#include "orv_singbox_plugin.h"

void OrvSingboxPluginCApiRegisterWithRegistrar(QuorvelPluginRegistrarRef registrar) {
  quorvel::OrvSingboxPlugin::registerWithRegistrar(
      quorvel::plugin::PluginRegistrarManager::instance().getRegistrar<quorvel::plugin::PluginRegistrar>(registrar));
}
