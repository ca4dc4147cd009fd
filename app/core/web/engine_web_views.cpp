/*
 * Loads the web engine module on demand and makes web views from the factory function it exports.
 * create goes through open, which tries once and remembers the outcome: later calls either reuse
 * the factory or return nullptr at once, with the reason kept for unavailableReason.
 */
#include "engine_web_views.h"

#include "app/core/web/engine_web_view.h"
#include "orv_singbox_plugin/core/logger/logger.h"
#include "platform/dynamic_library/dynamic_library.h"
#include "platform/plugin_host/plugin_host.h"

#include <QCoreApplication>
#include <QDir>

namespace quorvel {

EngineWebViews::EngineWebViews() : EngineWebViews(defaultModulePath()) {}

EngineWebViews::EngineWebViews(QString modulePath) : modulePath_(std::move(modulePath)) {}

// Defined here because the header only declares DynamicLibrary, and unique_ptr needs the complete
// type to delete it.
EngineWebViews::~EngineWebViews() = default;

QString EngineWebViews::defaultModulePath() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(PluginHost::libraryFileName(QStringLiteral("quorvel_web_engine")));
}

bool EngineWebViews::open() {
  if (tried_) return factory_ != nullptr;
  // Set before the attempt, so a failed load is neither repeated nor logged again.
  tried_ = true;
  std::string error;
  library_ = SystemDynamicLibrary::open(modulePath_.toUtf8().toStdString(), error);
  if (!library_) {
    reason_ = QStringLiteral("the web engine module could not be loaded: ") + QString::fromStdString(error);
  } else if (!(factory_ = reinterpret_cast<CreateWebEnginePage>(library_->symbol(createWebEnginePageSymbol)))) {
    reason_ = QStringLiteral("the web engine module %1 has no %2")
                  .arg(modulePath_, QString::fromLatin1(createWebEnginePageSymbol));
  }
  if (!factory_) Logger(QStringLiteral("web")).warning(reason_);
  return factory_ != nullptr;
}

std::unique_ptr<WebView> EngineWebViews::create(QWidget* parent) {
  if (!open()) return nullptr;
  return std::make_unique<EngineWebView>(factory_, parent);
}

QString EngineWebViews::unavailableReason() const { return reason_; }

}  // namespace quorvel
