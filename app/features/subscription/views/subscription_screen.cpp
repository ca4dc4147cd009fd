/*
 * Connects the lists and selections shared through AppScope with the sections of the tab. Showing
 * the tab starts the loads; whenever a holder reports a change, refresh redraws the sections from
 * the holders' current values, so no section keeps a selection of its own. A tapped plan is
 * written both to the shared selection and to tappedPlan_. Paying passes the chosen plan and
 * channel to PaymentFlow, which runs the order from there.
 */
#include "subscription_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/features/auth/state/auth.h"
#include "app/features/subscription/state/vip_plans.h"
#include "app/features/subscription/views/subscription_sections.h"
#include "app/features/subscription/views/vip_dialogs.h"
#include "app/features/update/state/app_config.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

SubscriptionScreen::SubscriptionScreen(Router& router, AppScope& scope, Desktop desktop, QWidget* parent)
    : QWidget(parent),
      router_(router),
      scope_(scope),
      planList_(scope.watch<VipPlans>()),
      channelList_(scope.get<PayChannels>()),
      planSelection_(scope.get<VipPlanSelection>()),
      channelSelection_(scope.get<PayChannelSelection>()),
      plans_(new PlanSection()),
      channels_(new PaymentMethods()),
      notice_(new UserNotice()),
      bar_(new PaymentBar()),
      orders_(new QPushButton(QStringLiteral("我的订单"))),
      flow_(nullptr) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("subscriptionScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("SubscriptionHeader"));
  header->setFixedHeight(52);
  // The selector names the header, so the background is not passed down to the title and the
  // button.
  header->setStyleSheet(QStringLiteral("QWidget#SubscriptionHeader { background: white; }"));
  auto* bar = new QHBoxLayout(header);
  bar->setContentsMargins(16, 0, 12, 0);
  auto* title = new QLabel(QStringLiteral("会员套餐"));
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  orders_->setFlat(true);
  orders_->setCursor(Qt::PointingHandCursor);
  orders_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; font-size: 14px; padding: 6px; }")
                             .arg(AppTheme::css(t.primary)));
  // An empty space as wide as the button balances it, which keeps the title near the middle. The
  // size hint is asked for after the style is set, since font and padding change it.
  bar->addSpacing(orders_->sizeHint().width());
  bar->addStretch(1);
  bar->addWidget(title);
  bar->addStretch(1);
  bar->addWidget(orders_);
  layout->addWidget(header);

  auto* scroll = new QScrollArea();
  // The body follows the viewport's width, so with the horizontal bar off the sections are laid
  // out to fit and grow downwards.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("SubscriptionBody"));
  body->setStyleSheet(QStringLiteral("QWidget#SubscriptionBody { background: %1; }").arg(AppTheme::css(t.background)));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 14, 12, 84);  // the last card clears the floating invite button
  column->setSpacing(14);
  column->addWidget(plans_);
  column->addWidget(channels_);
  column->addWidget(notice_);
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
  layout->addWidget(bar_);

  // The values are matched to the fields of Parts by position, so a field added or moved there
  // must be added or moved here too.
  flow_ = new PaymentFlow(this, PaymentFlow::Parts{scope.get<ApiClient>(), desktop.opener, desktop.clipboard,
                                                   desktop.activation, scope.watch<Auth>(), &router,
                                                   std::move(desktop.wait)});

  connect(orders_, &QPushButton::clicked, this, [this] { router_.push(QStringLiteral("/orders")); });
  connect(plans_, &PlanSection::tapped, this, &SubscriptionScreen::onPlanTapped);
  connect(plans_, &PlanSection::tierInfoAsked, this, &SubscriptionScreen::onTierInfo);
  // A slot cannot await, so the coroutine is run detached. A retry calls reload, while showEvent
  // calls load, which leaves a loaded list alone.
  connect(plans_, &PlanSection::retry, this, [this] { runDetached(planList_->reload()); });
  connect(channels_, &PaymentMethods::chosen, this, [this](const QString& key) { channelSelection_.select(key); });
  connect(channels_, &PaymentMethods::retry, this, [this] { runDetached(channelList_.reload()); });
  connect(bar_, &PaymentBar::pay, this, [this] {
    runDetached(flow_->startPayment(selectedVipPlanId(planSelection_.value(), planList_->value()),
                                    selectedPayChannelKey(channelSelection_.value(), channelList_.value())));
  });
  // The element type is spelled out because the pointers are of different classes and no common
  // type could be deduced. The configuration is missing from this list because config() connects
  // it on first use.
  for (Observable* holder : std::initializer_list<Observable*>{planList_.get(), &channelList_, &planSelection_,
                                                               &channelSelection_}) {
    connect(holder, &Observable::changed, this, &SubscriptionScreen::refresh);
  }
}

SubscriptionScreen::~SubscriptionScreen() = default;

std::shared_ptr<AppConfig> SubscriptionScreen::config() {
  // The holder is taken and connected once, then kept. Showing the tab again therefore adds no
  // second connection, and constructing the screen does not yet ask for the configuration.
  if (!config_) {
    config_ = scope_.watch<AppConfig>();
    connect(config_.get(), &Observable::changed, this, &SubscriptionScreen::refresh);
  }
  return config_;
}

std::optional<qint64> SubscriptionScreen::selectedPlanId() const {
  // A tap on this screen outlasts later changes of the shared selection. Without one, the shared
  // selection is resolved against the loaded list.
  if (tappedPlan_) return tappedPlan_;
  return selectedVipPlanId(planSelection_.value(), planList_->value());
}

void SubscriptionScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Loaded lists are kept; a failed one is asked for again.
  planList_->load();
  channelList_.load();
  // Must come before refresh, which leaves the notice untouched while config_ is null.
  config();
  refresh();
}

void SubscriptionScreen::refresh() {
  // Resolved once for both uses, so the marked card and the bottom bar agree within a redraw.
  const std::optional<qint64> plan = selectedPlanId();
  plans_->display(planList_->value(), plan);
  channels_->display(channelList_.value(), selectedPayChannelKey(channelSelection_.value(), channelList_.value()));
  // A holder can report a change before the tab is first shown, and config_ is still null then.
  if (config_) notice_->display(config_->value());
  bar_->display(planWithId(planList_->value(), plan));
}

void SubscriptionScreen::onPlanTapped(qint64 id) {
  planSelection_.select(id);
  tappedPlan_ = id;
  // If select has already caused a redraw, that one ran with the previous tappedPlan_. This call
  // draws the new one, whatever select reported.
  refresh();
}

// The dialog goes over the router's topmost screen, or over this one if there is none. config() is
// called instead of reading config_, so the dialog gets a holder even before the first show.
void SubscriptionScreen::onTierInfo(bool svip) { new VipInfoDialog(router_.topmost() ? router_.topmost() : this, svip, config()); }

}  // namespace quorvel
