/*
 * Registration builds a channel and a plug-in object, installs a handler that forwards the
 * channel's calls to that object, and then gives the object to the registrar.
 */
#include "orv_singbox_plugin.h"

namespace quorvel {

OrvSingboxPlugin::OrvSingboxPlugin(VersionCheck versionCheck) : versionCheck_(std::move(versionCheck)) {}
OrvSingboxPlugin::~OrvSingboxPlugin() = default;

void OrvSingboxPlugin::registerWithRegistrar(plugin::PluginRegistrar* registrar, VersionCheck versionCheck) {
  auto channel = std::make_unique<plugin::MethodChannel>(registrar->messenger(), kChannel);
  auto instance = std::make_unique<OrvSingboxPlugin>(std::move(versionCheck));
  // Taken before instance is moved into addPlugin below. The handler captures this pointer without
  // owning the object, so the object kept by the registrar has to outlive the handler.
  const OrvSingboxPlugin* handler = instance.get();
  channel->setMethodCallHandler(
      [handler](const plugin::MethodCall& call, std::unique_ptr<plugin::MethodResult> result) {
        handler->handleMethodCall(call, std::move(result));
      });
  registrar->addPlugin(std::move(instance));
  // The channel object only installs the handler; the messenger keeps it.
}

void OrvSingboxPlugin::handleMethodCall(const plugin::MethodCall& call,
                                        std::unique_ptr<plugin::MethodResult> result) const {
  if (call.method == "getPlatformVersion") {
    result->success(plugin::EncodableValue(platformVersionText(versionCheck_)));
  } else {
    result->notImplemented();
  }
}

}  // namespace quorvel
