// plugin_probe: the application's plug-in loading on Windows. Loads
// orv_singbox_plugin_plugin.dll from beside this program through
// NativePluginHost::loadPlugin (the file name the host builds, LoadLibraryW,
// GetProcAddress of the one export), asks "getPlatformVersion" on the
// plug-in's channel and prints
//   platform version: <answer>
// then checks that a missing library and a missing export are reported.
// Exit status 0 when every check passed.

#include "platform/plugin_host/method_channel.h"
#include "platform/plugin_host/native_plugin_host.h"
#include "probe_support.h"

#include <optional>

using quorvel::NativePluginHost;
using namespace quorvel::plugin;

namespace {

constexpr const char* kExport = "OrvSingboxPluginCApiRegisterWithRegistrar";

}  // namespace

int main(int argc, char** argv) {
  if (probe::readyQuestion(argc, argv)) return 0;
  probe::Checks checks;
  const std::string folder = probe::utf8(probe::programFolder());
  const std::string library =
      folder + "\\" + NativePluginHost::libraryFileName("orv_singbox_plugin_plugin");
  std::printf("library: %s\n", library.c_str());

  NativePluginHost host;
  const std::string error = host.loadPlugin(library, kExport);
  checks.expect(error.empty(), "loaded" + (error.empty() ? "" : ": " + error));

  std::optional<MethodReply> reply;
  MethodChannel(&host.messenger(), "orv_singbox_plugin")
      .invokeMethod("getPlatformVersion", EncodableValue(),
                    [&reply](const MethodReply& r) { reply = r; });
  const bool answered = reply && reply->kind == MethodReply::Kind::success && reply->result.text();
  checks.expect(answered, "getPlatformVersion answered with a text");
  if (answered) std::printf("platform version: %s\n", reply->result.text()->c_str());

  NativePluginHost other;
  const std::string missingLibrary = other.loadPlugin(folder + "\\orv_missing_plugin.dll", kExport);
  checks.expect(!missingLibrary.empty(), "a missing library is reported: " + missingLibrary);
  const std::string missingExport = other.loadPlugin(library, "NoSuchExport");
  checks.expect(!missingExport.empty(), "a missing export is reported: " + missingExport);
  return checks.status();
}
