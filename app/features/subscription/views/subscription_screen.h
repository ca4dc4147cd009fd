#pragma once
// SubscriptionScreen: the "套餐" tab ("/subscription"). Its title bar reads
// "会员套餐" with "我的订单" ("/orders") on the right; below it scroll the
// plans of both tiers, the payment channels and the purchase notice; the
// bottom bar shows the selected plan and pays for it (PaymentFlow).
//
// The tab is built at sign-in and lives until sign-out. It asks for nothing
// until it is first shown: then the plans, the channels and the remote
// configuration (for the notice) are loaded. A list that failed is asked for
// again on the tab's next show, or on "重试" beside its error; a loaded list is
// kept.
//
// The plan counted as selected is the one last tapped on this screen, else
// the run's selection (VipPlanSelection, else the default plan).

#include "app/features/subscription/views/payment_flow.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

namespace quorvel {

class AppConfig;
class PayChannels;
class PayChannelSelection;
class PaymentBar;
class PaymentMethods;
class PlanSection;
class Router;
class UserNotice;
class VipPlans;
class VipPlanSelection;

class SubscriptionScreen : public QWidget {
  Q_OBJECT
 public:
  struct Desktop {
    UrlOpener& opener;
    Clipboard& clipboard;
    AppActivation& activation;
    PaymentFlow::Wait wait = {};
  };
  SubscriptionScreen(Router& router, AppScope& scope, Desktop desktop, QWidget* parent = nullptr);
  ~SubscriptionScreen() override;

  PlanSection* plans() const { return plans_; }
  PaymentMethods* channels() const { return channels_; }
  UserNotice* notice() const { return notice_; }
  PaymentBar* bar() const { return bar_; }
  QPushButton* ordersButton() const { return orders_; }
  PaymentFlow* flow() const { return flow_; }
  std::optional<qint64> selectedPlanId() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void onPlanTapped(qint64 id);
  void onTierInfo(bool svip);
  std::shared_ptr<AppConfig> config();

  Router& router_;
  AppScope& scope_;
  std::shared_ptr<VipPlans> planList_;
  PayChannels& channelList_;
  VipPlanSelection& planSelection_;
  PayChannelSelection& channelSelection_;
  std::shared_ptr<AppConfig> config_;
  std::optional<qint64> tappedPlan_;  // the screen's own selection
  PlanSection* plans_;
  PaymentMethods* channels_;
  UserNotice* notice_;
  PaymentBar* bar_;
  QPushButton* orders_;
  PaymentFlow* flow_;
};

}  // namespace quorvel
