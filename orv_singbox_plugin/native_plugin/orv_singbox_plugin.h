#pragma once
// OrvSingboxPlugin: answers "getPlatformVersion" on the method channel
// "orv_singbox_plugin" with the Windows generation; every other method is
// not implemented. Holds no state.

#include "platform_version.h"
#include "platform/plugin_host/method_channel.h"
#include "platform/plugin_host/plugin_registrar.h"

namespace quorvel {

class OrvSingboxPlugin : public plugin::Plugin {
 public:
  static constexpr const char* kChannel = "orv_singbox_plugin";

  // Creates the channel and one plug-in object, which the registrar keeps.
  static void registerWithRegistrar(plugin::PluginRegistrar* registrar,
                                    VersionCheck versionCheck = systemVersionCheck());

  explicit OrvSingboxPlugin(VersionCheck versionCheck = systemVersionCheck());
  ~OrvSingboxPlugin() override;

  void handleMethodCall(const plugin::MethodCall& call, std::unique_ptr<plugin::MethodResult> result) const;

 private:
  VersionCheck versionCheck_;
};

}  // namespace quorvel
