#pragma once
// PaymentFlow: buying a plan on the service's payment page, for one
// subscription screen.
//
//   startPayment(plan, channel)   "正在创建订单..."; POST "/api/pay_client"; the
//                                 page's address handed to the system's browser;
//                                 the order armed for verification
//   startOrderVerification(id)    "正在确认订单..."; up to 5 POSTs of
//                                 "/api/order_query" 1 s apart; "支付成功" and the
//                                 account reloaded, or "支付失败,请联系客服"
//
// When the application becomes active again (the user comes back from the
// browser) an armed order is verified, unless a verification runs. An order
// found unpaid stays armed, so that coming back again after paying verifies
// it again; it is cleared when it is paid or a new order replaces it.
//
// Only http(s) addresses are opened ("支付链接无效" otherwise, nothing armed).
// When the system cannot open the page, its address goes to the clipboard
// with a notice and the order stays armed. Dialogs and notices go over the
// router's topmost screen (the screen itself without a router).

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class ApiClient;
class AppActivation;
class Auth;
class Clipboard;
class Router;
class UrlOpener;

class PaymentFlow : public QObject {
  Q_OBJECT
 public:
  using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
  static constexpr int maxQueries = 5;

  struct Parts {
    ApiClient& api;
    UrlOpener& opener;
    Clipboard& clipboard;
    AppActivation& activation;
    std::shared_ptr<Auth> auth;
    Router* router = nullptr;
    Wait wait = {};  // pauseFor unless given
  };
  PaymentFlow(QWidget* screen, Parts parts);

  QCoro::Task<> startPayment(std::optional<qint64> planId, std::optional<QString> channelKey);
  QCoro::Task<> startOrderVerification(QString orderId);

  const std::optional<QString>& currentOrderId() const { return currentOrderId_; }
  bool awaitingPayment() const { return awaitingPayment_; }
  bool isVerifying() const { return isVerifying_; }

 signals:
  // A verification ended (after its dialog or notice was shown).
  void verified(bool paid);

 private:
  void onActivated();
  QWidget* host() const;
  QCoro::Task<bool> queryPaid(const QString& orderId);

  QPointer<QWidget> screen_;
  ApiClient& api_;
  UrlOpener& opener_;
  Clipboard& clipboard_;
  std::shared_ptr<Auth> auth_;
  QPointer<Router> router_;
  Wait wait_;
  std::optional<QString> currentOrderId_;
  bool awaitingPayment_ = false;
  bool isVerifying_ = false;
};

}  // namespace quorvel
