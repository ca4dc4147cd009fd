/*
 * Supplies the web screens with their addresses and handles what their pages ask for. An address
 * comes from the remote configuration or from the caller, is checked by configuredPage() or
 * customerServicePage(), and goes to showPage(), which calls prepareView() before loading. Screens
 * that need the configuration start a detached task in the constructor and show the spinner until
 * it ends. The invitation page talks through a bridge and a script, the customer-service page
 * through permission requests, and both are compared with the origin of the loaded address before
 * they get anything.
 */
#include "web_screens.h"

#include "app/core/device/device_info.h"
#include "app/core/device/distribution_channel.h"
#include "app/core/network/session_store.h"
#include "app/core/router/router.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/update/state/app_config.h"
#include "platform/desktop/clipboard.h"

#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/core/utils/detached.h"

namespace quorvel {

namespace {

// The configuration, or nothing when it cannot be had.
QCoro::Task<std::optional<AppConfigModel>> configOf(AppScope& scope) {
  try {
    co_return co_await scope.watch<AppConfig>()->fetch();
  } catch (...) {
    // A failed fetch looks the same to the caller as a missing configuration, so both end in the
    // screen's text for an empty address.
    co_return std::nullopt;
  }
}

}  // namespace

InviteScreen::InviteScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent)
    : WebPageScreen(QStringLiteral("邀请好友"), router, scope.get<WebViews>(), opener, clipboard, parent), scope_(scope) {
  // The screen travels as a QPointer parameter kept in the coroutine's frame, so closing it during
  // the wait is noticed; the scope is a plain reference and must outlive the task.
  runDetached([](QPointer<InviteScreen> self, AppScope& scope) -> QCoro::Task<> {
    const std::optional<AppConfigModel> config = co_await configOf(scope);
    // onPageLoaded() reads the token from this store, so the store has to be ready before the page
    // starts to load.
    co_await scope.get<SessionStore>().ready();
    if (!self) co_return;
    const PageAddress page = configuredPage(config ? config->inviteUrl : QString(), QStringLiteral("邀请链接为空"));
    self->showPage(page.url, page.problem);
  }(this, scope));
}

void InviteScreen::prepareView(WebView& view, const QUrl& url) {
  const DeploymentSettings& settings = scope_.get<DeploymentSettings>();
  view.exposeBridge(settings.inviteBridgeObject, settings.inviteBridgeHandler, url);
  connect(&view, &WebView::messageReceived, this, &InviteScreen::onMessage);
  // The base class has connected its own slot to this signal already, so it runs first and the
  // page is switched in before the script is sent.
  connect(&view, &WebView::loadFinished, this, &InviteScreen::onPageLoaded);
}

void InviteScreen::onMessage(const QString& message, const QUrl& pageUrl) {
  // The view can move on to another site while the bridge is connected; messages from any origin
  // but that of the loaded address are dropped.
  if (webOrigin(pageUrl) != webOrigin(address())) return;
  const InviteMessage read = readInviteMessage(message);
  switch (read.kind) {
    case InviteMessage::Kind::refreshUserInfo:
      // The task owns a shared pointer to Auth and does not use the screen, so a refresh that has
      // begun can finish after the screen is closed.
      runDetached([](std::shared_ptr<Auth> auth) -> QCoro::Task<> {
        co_await auth->refreshUserInfo();
      }(scope_.watch<Auth>()));
      break;
    case InviteMessage::Kind::copy:
      clipboard_.setText(read.text);
      break;
    case InviteMessage::Kind::ignored:
      break;
  }
}

void InviteScreen::onPageLoaded(const QUrl& pageUrl) {
  // Runs after each load, including later navigation, and the values are gathered anew each time.
  // A page of a different origin receives no script at all.
  if (!view() || webOrigin(pageUrl) != webOrigin(address())) return;
  const DeviceInfo& device = scope_.get<DeviceInfo>();
  InviteParameters parameters;
  parameters.appKey = scope_.get<DeploymentSettings>().appKey;
  // Covers a device id that is absent; inviteParametersJson() makes the same replacement for one
  // that is present but empty.
  parameters.deviceId = device.deviceId().value_or(QStringLiteral("default_device_id"));
  parameters.deviceName = device.deviceName();
  parameters.adChannel = scope_.get<DistributionChannel>().value();
  // When the page may not have the token, or nobody is signed in, the field stays an empty string
  // and the other parameters are still sent.
  if (mayReceiveToken(pageUrl)) parameters.token = scope_.get<SessionStore>().token().value_or(QString());
  view()->runScript(inviteScript(parameters));
}

CustomerServiceScreen::CustomerServiceScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard,
                                             QWidget* parent)
    : WebPageScreen(QStringLiteral("在线客服"), router, scope.get<WebViews>(), opener, clipboard, parent),
      scope_(scope) {
  runDetached([](QPointer<CustomerServiceScreen> self, AppScope& scope) -> QCoro::Task<> {
    const std::optional<AppConfigModel> config = co_await configOf(scope);
    if (!self) co_return;
    // Read after the wait, so a user who signed in meanwhile is counted. Without a user the id is
    // empty and the address gets no "uid".
    const std::optional<User> user = scope.watch<Auth>()->value().user;
    const PageAddress page =
        customerServicePage(config ? config->customerAddress : QString(), user ? user->id : QString());
    if (!page.problem.isEmpty()) {
      self->showProblem(page.problem);
      co_return;
    }
    // Kept before the load starts, because onPermission() compares the requesting origin with it.
    self->page_ = page.url;
    self->showPage(page.url, page.problem);
  }(this, scope));
}

void CustomerServiceScreen::prepareView(WebView& view, const QUrl&) {
  // The handler holds the screen weakly, and a request that comes after it has gone is refused
  // instead of being left without an answer.
  view.setPermissionHandler([self = QPointer<CustomerServiceScreen>(this)](
                                const QUrl& origin, WebView::Permission permission, std::function<void(bool)> answer) {
    if (!self) return answer(false);
    self->onPermission(origin, permission, std::move(answer));
  });
}

// Each path has to call answer once, since the page waits for it. Notifications are granted
// outright, the microphone needs the user's consent, and other kinds are refused.
void CustomerServiceScreen::onPermission(const QUrl& origin, WebView::Permission permission,
                                         std::function<void(bool)> answer) {
  if (webOrigin(origin) != webOrigin(page_)) return answer(false);
  switch (permission) {
    case WebView::Permission::notifications:
      return answer(true);
    case WebView::Permission::microphone:
      // Consent lasts as long as this screen object. A refusal is not stored, so the next request
      // asks again.
      if (microphoneAllowed_) return answer(true);
      break;
    default:
      return answer(false);
  }
  auto* ask = new MessageDialog(this, QStringLiteral("使用麦克风"), QStringLiteral("在线客服请求使用您的麦克风，是否允许？"),
                                {QStringLiteral("允许"), QStringLiteral("拒绝")});
  runDetached([](QPointer<CustomerServiceScreen> self, MessageDialog* ask,
                 std::function<void(bool)> answer) -> QCoro::Task<> {
    // Only the primary outcome counts as consent; any other way of ending the dialog is a refusal.
    const bool allowed = co_await ask->result() == OverlayDialog::Outcome::primary;
    if (self && allowed) self->microphoneAllowed_ = true;
    // Answered even if the screen was closed during the question, with false in that case.
    answer(self && allowed);
  }(this, ask, std::move(answer)));
}

TutorialScreen::TutorialScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent)
    : WebPageScreen(QStringLiteral("使用教程"), router, scope.get<WebViews>(), opener, clipboard, parent) {
  runDetached([](QPointer<TutorialScreen> self, AppScope& scope) -> QCoro::Task<> {
    std::optional<AppConfigModel> config;
    bool failed = false;
    // Fetches directly and not through configOf(), because this screen tells a failed fetch,
    // "加载失败", from a missing address, "教程链接为空".
    try {
      config = co_await scope.watch<AppConfig>()->fetch();
    } catch (...) {
      failed = true;
    }
    if (!self) co_return;
    if (failed) {
      self->showProblem(QStringLiteral("加载失败"));
      co_return;
    }
    const PageAddress page = configuredPage(config ? config->tutorialUrl : QString(), QStringLiteral("教程链接为空"));
    self->showPage(page.url, page.problem);
  }(this, scope));
}

WebViewScreen::WebViewScreen(const QString& title, const QString& url, Router& router, AppScope& scope,
                             UrlOpener& opener, Clipboard& clipboard, QWidget* parent)
    : WebPageScreen(title, router, scope.get<WebViews>(), opener, clipboard, parent) {
  // The address is already known here, so there is nothing to wait for and the page is shown from
  // within the constructor.
  const PageAddress page = configuredPage(url, QStringLiteral("链接为空，稍后重试"));
  showPage(page.url, page.problem);
}

// The returned function keeps a reference to the router, so it must not be called after the router
// is gone. Its result is that of the push, which tells the update dialog whether the page could be
// opened.
EmbeddedPage updatePage(Router& router) {
  return [&router](const QUrl& url) { return openInWebView(router, QStringLiteral("下载更新"), url); };
}

bool openInWebView(Router& router, const QString& title, const QUrl& url) {
  return router.push(QStringLiteral("/webview"), {{QStringLiteral("title"), title}, {QStringLiteral("url"), url.toString()}});
}

}  // namespace quorvel
