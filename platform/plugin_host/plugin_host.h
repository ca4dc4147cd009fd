#pragma once
// PluginHost: the application's face of NativePluginHost (native_plugin_host.h),
// with Qt texts for the paths and error texts. The application owns one.
//
//   PluginHost host;
//   host.messenger().setMessageHandler(...);            // a host channel
//   host.loadPlugin(dir + "/liborv_singbox_plugin_plugin.so",
//                   "OrvSingboxPluginCApiRegisterWithRegistrar");

#include "native_plugin_host.h"

#include <QString>

namespace quorvel {

class PluginHost : public NativePluginHost {
 public:
  // Loads the library and calls its registration export with the registrar.
  // Gives the error text when the library or the export is missing.
  QString loadPlugin(const QString& path, const char* exportName);
  // The platform's file name of a plug-in library (liborv_x.so, orv_x.dll).
  static QString libraryFileName(const QString& baseName);
};

}  // namespace quorvel
