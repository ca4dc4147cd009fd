#pragma once
// NativePluginHost: the host side of the plug-in interface without Qt. It
// gives plug-in libraries a registrar handle, routes their channel messages
// and answers the host's own channels; PluginHost (plugin_host.h) is its Qt
// face inside the application, and the Windows probes use it as it is.
//
//   NativePluginHost host;
//   host.messenger().setMessageHandler(...);                  // a host channel
//   host.loadPlugin(dir + "/" + NativePluginHost::libraryFileName("orv_singbox_plugin_plugin"),
//                   "OrvSingboxPluginCApiRegisterWithRegistrar");
//
// Messages are delivered synchronously on the calling (UI) thread. Loaded
// libraries stay loaded for the life of the process (dlopen / LoadLibraryW,
// through platform/dynamic_library); the registrars (and with them every
// plug-in object) are destroyed with the host.

#include "binary_messenger.h"
#include "plugin_host_api.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class NativePluginHost {
 public:
  NativePluginHost();
  ~NativePluginHost();
  NativePluginHost(const NativePluginHost&) = delete;
  NativePluginHost& operator=(const NativePluginHost&) = delete;

  // A new registrar handle on the host's messenger (one per plug-in).
  QuorvelPluginRegistrarRef createRegistrar();
  // The host's own end of the messenger plug-ins talk to.
  plugin::BinaryMessenger& messenger() { return *hostMessenger_; }

  // Loads the library (a UTF-8 path) and calls its registration export with a
  // new registrar. Gives the error text, empty on success, when the library or
  // the export is missing.
  std::string loadPlugin(const std::string& path, const char* exportName);
  // The platform's file name of a plug-in library (liborv_x.so, orv_x.dll).
  static std::string libraryFileName(const std::string& baseName);

  struct Messenger;
  struct Registrar;

 private:
  std::unique_ptr<Messenger> messenger_;
  std::vector<std::unique_ptr<Registrar>> registrars_;
  std::unique_ptr<plugin::BinaryMessenger> hostMessenger_;
};

}  // namespace quorvel
