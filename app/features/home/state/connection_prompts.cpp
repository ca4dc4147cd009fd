/*
 * Puts the connect flow's messages on a screen that is visible at that moment. Each prompt asks
 * target() first and does nothing when it gets nullptr. topUp and alert suspend their caller until
 * the dialog closes; the others return at once.
 */
#include "connection_prompts.h"

#include "app/core/router/router.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/subscription/views/vip_dialogs.h"

namespace quorvel {

ScreenPrompts::ScreenPrompts(Router& router) : router_(&router) {}

QWidget* ScreenPrompts::target(QWidget* screen) const {
  // router_ is a QPointer and reads as null once the router is destroyed; the starting screen is
  // then the remaining candidate.
  if (router_) {
    if (QWidget* top = router_->topmost(); top && top->isVisible()) return top;
  }
  return screen && screen->isVisible() ? screen : nullptr;
}

void ScreenPrompts::notice(QWidget* screen, const QString& text, int durationMs) {
  QWidget* shown = target(screen);
  if (!shown) return;
  Notice::hide(shown);
  Notice::show(shown, text, durationMs);
}

QCoro::Task<> ScreenPrompts::topUp(QWidget* screen, const QString& message) {
  QWidget* shown = target(screen);
  // The dialog needs the router itself, so a visible screen alone is not enough here.
  if (!shown || !router_) co_return;
  auto* dialog = new VipRechargeDialog(shown, *router_, message);
  co_await dialog->result();
}

QCoro::Task<ConnectionPrompts::AlertChoice> ScreenPrompts::alert(QWidget* screen, const QString& text) {
  QWidget* shown = target(screen);
  // The connect flow treats none as a stop, so an alert that cannot be shown does not count as
  // agreement to connect.
  if (!shown) co_return AlertChoice::none;
  auto* dialog = new MessageDialog(shown, QStringLiteral("温馨提示"), text,
                                   {QStringLiteral("仍然连接"), QStringLiteral("切换到专线")}, true);
  dialog->setTextSelectable();
  const OverlayDialog::Outcome outcome = co_await dialog->result();
  // The mapping follows the order of the two button texts above; swapping them means swapping the
  // cases.
  switch (outcome) {
    case OverlayDialog::Outcome::primary: co_return AlertChoice::connectAnyway;
    case OverlayDialog::Outcome::secondary: co_return AlertChoice::switchToDedicated;
    case OverlayDialog::Outcome::dismissed: break;
  }
  co_return AlertChoice::none;
}

void ScreenPrompts::error(QWidget* screen, const QString& message) {
  if (QWidget* shown = target(screen)) new ErrorDialog(shown, QStringLiteral("连接失败"), message);
}

void ScreenPrompts::tunUnavailable(QWidget* screen) {
  if (QWidget* shown = target(screen)) {
    new ErrorDialog(shown, QStringLiteral("无法使用 TUN 模式"),
                    QStringLiteral("TUN 模式需要隧道助手的网络管理权限，但它没有安装或没有权限。"
                                   "请重新安装 Quorvel，或在“连接方式”中改用系统代理。"),
                    QStringLiteral("知道了"));
  }
}

}  // namespace quorvel
