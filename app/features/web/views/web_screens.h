#pragma once
// The web screens of the service's pages (see WebPageScreen):
//
//   InviteScreen           "/invite"            "邀请好友"  the configured invitation page
//   CustomerServiceScreen  "/customer-service"  "在线客服"  the customer-service page with the user's id
//   TutorialScreen         "/tutorial"          "使用教程"  the configured tutorial
//   WebViewScreen          "/webview"           the caller's title and address
//
// Each asks for the remote configuration once, when it is made. The
// invitation page talks to the client through the bridge (the deployment's
// object and handler names), and is handed its parameters after each load;
// both only while the page is on the invitation address's origin, and the
// session token only to an https or loopback page. The customer-service page
// may show notifications and, once the user has allowed it, use the
// microphone, on its own origin; nothing else, never screen capture.

#include "app/features/update/views/update_dialog.h"
#include "app/features/web/models/web_pages.h"
#include "app/features/web/views/web_page_screen.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

namespace quorvel {

class InviteScreen : public WebPageScreen {
  Q_OBJECT
 public:
  InviteScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent = nullptr);

 protected:
  void prepareView(WebView& view, const QUrl& url) override;

 private:
  void onMessage(const QString& message, const QUrl& pageUrl);
  void onPageLoaded(const QUrl& pageUrl);
  AppScope& scope_;
};

class CustomerServiceScreen : public WebPageScreen {
  Q_OBJECT
 public:
  CustomerServiceScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard,
                        QWidget* parent = nullptr);

 protected:
  void prepareView(WebView& view, const QUrl& url) override;

 private:
  void onPermission(const QUrl& origin, WebView::Permission permission, std::function<void(bool)> answer);
  AppScope& scope_;
  QUrl page_;
  bool microphoneAllowed_ = false;
};

class TutorialScreen : public WebPageScreen {
  Q_OBJECT
 public:
  TutorialScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent = nullptr);
};

class WebViewScreen : public WebPageScreen {
  Q_OBJECT
 public:
  // An address that is not an http(s) one shows "链接为空，稍后重试".
  WebViewScreen(const QString& title, const QString& url, Router& router, AppScope& scope, UrlOpener& opener,
                Clipboard& clipboard, QWidget* parent = nullptr);
};

// Opens `url` in "/webview" on top with `title`; false when the router
// refuses (no such route).
bool openInWebView(Router& router, const QString& title, const QUrl& url);
// The update dialog's embedded step: the download address in "/webview"
// titled "下载更新".
EmbeddedPage updatePage(Router& router);

}  // namespace quorvel
