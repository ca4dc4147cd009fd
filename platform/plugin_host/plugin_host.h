#pragma once
// PluginHost: the desktop host side of the plug-in interface. The application
// owns one; it gives plug-in libraries a registrar handle, routes their
// channel messages, and answers the host's own channels.
//
//   PluginHost host;
//   host.messenger().setMessageHandler(...);            // a host channel
//   host.loadPlugin(dir + "/liborv_singbox_plugin_plugin.so",
//                   "OrvSingboxPluginCApiRegisterWithRegistrar");
//
// Messages are delivered synchronously on the calling (UI) thread. Loaded
// libraries stay loaded for the life of the process; the registrars (and with
// them every plug-in object) are destroyed with the host.

#include "binary_messenger.h"
#include "plugin_host_api.h"

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

class PluginHost {
 public:
  PluginHost();
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // A new registrar handle on the host's messenger (one per plug-in).
  QuorvelPluginRegistrarRef createRegistrar();
  // The host's own end of the messenger plug-ins talk to.
  plugin::BinaryMessenger& messenger() { return *hostMessenger_; }

  // Loads the library and calls its registration export with the registrar.
  // Gives the error text when the library or the export is missing.
  QString loadPlugin(const QString& path, const char* exportName);
  // The platform's file name of a plug-in library (liborv_x.so, orv_x.dll).
  static QString libraryFileName(const QString& baseName);

  struct Messenger;
  struct Registrar;

 private:
  std::unique_ptr<Messenger> messenger_;
  std::vector<std::unique_ptr<Registrar>> registrars_;
  std::unique_ptr<plugin::BinaryMessenger> hostMessenger_;
};

}  // namespace quorvel
