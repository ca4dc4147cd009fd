/*
 * Converts Qt strings to UTF-8 for NativePluginHost and turns the file names and error texts it
 * returns back into QString.
 */
#include "plugin_host.h"

namespace quorvel {

QString PluginHost::libraryFileName(const QString& baseName) {
  return QString::fromStdString(NativePluginHost::libraryFileName(baseName.toStdString()));
}

QString PluginHost::loadPlugin(const QString& path, const char* exportName) {
  return QString::fromStdString(
      NativePluginHost::loadPlugin(path.toUtf8().toStdString(), exportName));
}

}  // namespace quorvel
