#pragma once
// EngineWebView: a WebView over a page of the web engine module. It turns the
// page's reports into the view's signals and answers the page's permission
// requests through the handler (none: denied).

#include "app/core/web/web_view.h"
#include "platform/web_engine/web_engine_page.h"

namespace quorvel {

class EngineWebView : public WebView, private WebEnginePage::Events {
  Q_OBJECT
 public:
  // `create` is the module's factory.
  EngineWebView(CreateWebEnginePage create, QWidget* parent);
  ~EngineWebView() override;

  QWidget* widget() const override;
  void load(const QUrl& url) override;
  QUrl url() const override;
  void runScript(const QString& source) override;
  void exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) override;
  void setPermissionHandler(PermissionHandler handler) override;

 private:
  void onLoadStarted() override;
  void onLoadProgress(int percent) override;
  void onLoadFinished(const QUrl& url) override;
  void onLoadFailed(const QString& description) override;
  void onDownloadRequested(const QUrl& url) override;
  void onMessage(const QString& message, const QUrl& pageUrl) override;
  void onPermissionRequested(const QUrl& origin, WebEnginePage::Permission permission,
                             std::function<void(bool)> answer) override;

  std::unique_ptr<WebEnginePage> page_;
  PermissionHandler permissionHandler_;
};

}  // namespace quorvel
