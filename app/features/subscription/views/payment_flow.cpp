/*
 * Takes a purchase from the order to the confirmed payment. startPayment creates the order, opens
 * its payment page and arms the flow by setting currentOrderId_ and awaitingPayment_. When the
 * application is next activated, onActivated starts startOrderVerification, which queries the
 * order until it is paid or the attempts run out, then reports through verified. The methods are
 * coroutines that can outlive the flow, so they watch it through a QPointer and check that after
 * waiting.
 */
#include "payment_flow.h"

#include "app/core/network/api_client.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/progress_dialog.h"
#include "app/features/subscription/models/vip_replies.h"
#include "platform/desktop/app_activation.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/url_opener.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QUrl>

namespace quorvel {

namespace {

const Logger& flowLog() {
  static const Logger logger(QStringLiteral("PaymentFlow"));
  return logger;
}

// The dialog may have been destroyed while the coroutine was suspended; the QPointer is null then
// and nothing is closed.
void closeProgress(QPointer<ProgressDialog>& progress) {
  if (progress) progress->close();
}

}  // namespace

// As a child of the screen the flow is destroyed with it. An empty parts.wait is replaced by
// pauseFor, so wait_ can be called without a check.
PaymentFlow::PaymentFlow(QWidget* screen, Parts parts)
    : QObject(screen),
      screen_(screen),
      api_(parts.api),
      opener_(parts.opener),
      clipboard_(parts.clipboard),
      auth_(std::move(parts.auth)),
      router_(parts.router),
      wait_(parts.wait ? std::move(parts.wait) : Wait(&pauseFor)) {
  connect(&parts.activation, &AppActivation::activated, this, &PaymentFlow::onActivated);
}

// Asked anew for each notice or dialog, because the topmost page can change while a coroutine is
// suspended.
QWidget* PaymentFlow::host() const {
  if (router_ && router_->topmost()) return router_->topmost();
  return screen_;
}

void PaymentFlow::onActivated() {
  // isVerifying_ keeps a second activation from starting another round of queries while one is
  // running.
  if (!awaitingPayment_ || !currentOrderId_ || isVerifying_) return;
  runDetached(startOrderVerification(*currentOrderId_));
}

QCoro::Task<> PaymentFlow::startPayment(std::optional<qint64> planId, std::optional<QString> channelKey) {
  // After a co_await, self must be checked before any member is used, since this may be gone by
  // then.
  QPointer<PaymentFlow> self(this);
  if (!planId || !channelKey || channelKey->isEmpty()) {
    Notice::show(host(), QStringLiteral("请选择套餐和支付方式后再试"));
    co_return;
  }
  QPointer<ProgressDialog> progress = new ProgressDialog(host(), QStringLiteral("正在创建订单..."));
  ApiClient& api = api_;
  // A copy in the coroutine's own frame, so the callable stays alive even if the flow is destroyed
  // during the wait.
  const Wait wait = wait_;
  try {
    Json body = Json::object();
    body["vip_id"] = *planId;
    body["pay_type"] = toUtf8(*channelKey);
    ApiResponse reply = co_await api.post(QStringLiteral("/api/pay_client"), body);
    if (!self || !self->screen_) co_return;
    closeProgress(progress);
    const std::optional<PayOrder> order = readPayOrder(reply);
    if (!order) {
      flowLog().warning(QStringLiteral("the service refused the order"), reply.msg);
      Notice::show(self->host(), QStringLiteral("下单失败,请稍后重试"));
      co_return;
    }
    const QString address = order->payUrl.value_or(QString()).trimmed();
    // Strict mode rejects a malformed address instead of repairing it.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !isWebAddress(url)) {
      Notice::show(self->host(), QStringLiteral("支付链接无效"));
      co_return;
    }
    co_await wait(std::chrono::milliseconds(50));
    if (!self) co_return;
    // The flow is armed before the page opens, so an activation that follows finds the order. A
    // new order replaces the one tracked before; without an id, the earlier one is dropped too.
    if (order->orderId && !order->orderId->isEmpty()) {
      self->currentOrderId_ = order->orderId;
      self->awaitingPayment_ = true;
    } else {
      // The page still opens; with no order id there is nothing to verify.
      self->currentOrderId_.reset();
      self->awaitingPayment_ = false;
    }
    if (!self->opener_.open(url)) {
      flowLog().warning(QStringLiteral("the system did not open the payment page"));
      // The order stays armed here, as the user can still pay through the copied link.
      self->clipboard_.setText(address);
      Notice::show(self->host(), QStringLiteral("无法打开浏览器，已复制支付链接"));
    }
  } catch (...) {
    flowLog().warning(QStringLiteral("creating the order failed"), QString::fromStdString(errorText(std::current_exception())));
    if (!self || !self->screen_) co_return;
    closeProgress(progress);
    Notice::show(self->host(), QStringLiteral("网络错误,请稍后重试"));
  }
}

// A failed query counts as "not paid", so it uses up one attempt and does not end the
// verification.
QCoro::Task<bool> PaymentFlow::queryPaid(const QString& orderId) {
  ApiClient& api = api_;
  try {
    Json body = Json::object();
    body["oid"] = toUtf8(orderId);
    ApiResponse reply = co_await api.post(QStringLiteral("/api/order_query"), body);
    co_return isOrderPaid(reply);
  } catch (...) {
    flowLog().warning(QStringLiteral("querying the order failed"), QString::fromStdString(errorText(std::current_exception())));
    co_return false;
  }
}

// orderId is taken by value: currentOrderId_ may change during the waits, and queryPaid holds a
// reference to this copy.
QCoro::Task<> PaymentFlow::startOrderVerification(QString orderId) {
  QPointer<PaymentFlow> self(this);
  if (!screen_) co_return;
  isVerifying_ = true;
  QPointer<ProgressDialog> progress = new ProgressDialog(host(), QStringLiteral("正在确认订单..."));
  const Wait wait = wait_;
  bool paid = false;
  try {
    // An order reported paid on the third query has gone through two waits, two seconds in all.
    for (int attempt = 0; attempt < maxQueries && !paid; ++attempt) {
      const bool answer = co_await queryPaid(orderId);
      if (!self) co_return;
      paid = answer;
      if (!paid) {
        co_await wait(std::chrono::seconds(1));
        if (!self) co_return;
      }
    }
  } catch (...) {
    // queryPaid handles its own failures, so this is for others, such as one from wait. If
    // isVerifying_ stayed true, onActivated would ignore every later activation.
    if (self) {
      closeProgress(progress);
      self->isVerifying_ = false;
      self->awaitingPayment_ = false;
    }
    throw;
  }
  closeProgress(progress);
  isVerifying_ = false;
  if (!screen_) co_return;
  if (!paid) {
    // Kept armed: the user may pay now and come back again.
    Notice::show(host(), QStringLiteral("支付失败,请联系客服"));
    emit verified(false);
    co_return;
  }
  // Disarmed before the dialog opens: isVerifying_ is already false, so an activation while the
  // dialog is showing would otherwise verify the same order again.
  awaitingPayment_ = false;
  auto* dialog = new MessageDialog(host(), QStringLiteral("支付成功"), QStringLiteral("您的订单已支付成功。"),
                                   {QStringLiteral("知道了")}, true);
  dialog->setTextSelectable();
  dialog->setTextColor(AppTheme::lightTheme().secondary);
  // This copy keeps Auth alive through the reload, even if the flow is destroyed meanwhile.
  std::shared_ptr<Auth> auth = auth_;
  co_await dialog->result();
  // Gone with its screen (a sign-out): there is no account to show any more.
  if (!self) co_return;
  if (auth) {
    std::optional<QString> failure = co_await auth->refreshUserInfo();
    if (failure) flowLog().warning(QStringLiteral("reloading the account after a payment failed"), *failure);
  }
  if (!self) co_return;
  // A new order may have been placed while the dialog or the reload was pending; its id must
  // survive, so only the id verified here is cleared.
  if (currentOrderId_ == orderId) currentOrderId_.reset();
  emit verified(true);
}

}  // namespace quorvel
