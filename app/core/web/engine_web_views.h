#pragma once
// EngineWebViews: web views over the web engine module
// (libquorvel_web_engine.so beside the executable). The module, and with it
// Qt WebEngine, is opened on the first create(), never before; when it or its
// factory is missing, create() gives nullptr from then on and the reason is
// logged once.

#include "app/core/web/web_view.h"
#include "platform/web_engine/web_engine_page.h"

#include <memory>

namespace quorvel {

class DynamicLibrary;

class EngineWebViews : public WebViews {
 public:
  // The module beside the executable.
  EngineWebViews();
  // The module at `modulePath` (tests).
  explicit EngineWebViews(QString modulePath);
  ~EngineWebViews() override;

  std::unique_ptr<WebView> create(QWidget* parent) override;
  QString unavailableReason() const override;

  static QString defaultModulePath();

 private:
  bool open();

  QString modulePath_;
  bool tried_ = false;
  std::unique_ptr<DynamicLibrary> library_;
  CreateWebEnginePage factory_ = nullptr;
  QString reason_;
};

}  // namespace quorvel
