// The subscription tab against quorvel-service: the lists loaded on the first
// show, their failures and retries, and buying a plan on the service's own
// payment page: the order, the page, the verification when the window comes
// back, and the account that shows the new tier.

#include "app/features/common/views/inline_state.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/progress_dialog.h"
#include "app/features/profile/state/vip_status.h"
#include "app/features/subscription/state/vip_plans.h"
#include "app/features/subscription/views/plan_card.h"
#include "app/features/subscription/views/subscription_screen.h"
#include "app/features/subscription/views/subscription_sections.h"
#include "app/features/subscription/views/vip_dialogs.h"
#include "app/core/router/router.h"
#include "platform/desktop/app_activation.h"
#include "platform/desktop/fake_desktop.h"

#include "app/features/auth/service_fixture.h"
#include "support/browse.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using test::runSync;
using test::waitUntil;

namespace {

struct SubscriptionWorld : test::AuthWorld {
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  AppActivation activation;
  Router router;
  QWidget window;
  std::shared_ptr<Auth> auth;
  // The window owns the screen as its child. The QPointer turns null once the screen is deleted,
  // so deleting through it is harmless when no screen was built.
  QPointer<SubscriptionScreen> screen;
  // Each pause the screen asked for, in order. Nothing really sleeps, so five pauses of a second
  // cost no time. Tests clear the list before a step whose pauses they want to count.
  std::vector<std::chrono::milliseconds> waits;
  test::Hang* hangAtFirstSecond = nullptr;  // when set, the first 1 s wait hangs on it

  // The base set-up comes first because the scope and the service are used here. A failed
  // assertion in SetUp keeps the test body from running, so the tests may rely on a logged-in
  // account.
  void SetUp() override {
    test::AuthWorld::SetUp();
    auth = scope.watch<Auth>();
    runSync(auth->guestLogin());
    ASSERT_TRUE(auth->value().isLoggedIn);
    window.resize(395, 740);
  }

  void TearDown() override {
    delete screen.data();
    if (hangAtFirstSecond) hangAtFirstSecond->release();
  }

  // With showIt false the screen stays hidden, so a test can look at the service before the first
  // show. The screen has no layout to size it, hence the explicit resize to the window's size.
  SubscriptionScreen* build(bool showIt = true) {
    auto wait = [this](std::chrono::milliseconds time) -> QCoro::Task<> {
      waits.push_back(time);
      // Only a pause of exactly one second can hang, so the shorter one before the payment page
      // passes. Once the hang has ended, later one-second pauses return at once, and the loop that
      // asked for them can run to its end.
      if (time == 1s && hangAtFirstSecond && !hangAtFirstSecond->ended()) co_await hangAtFirstSecond->step();
    };
    screen = new SubscriptionScreen(router, scope, SubscriptionScreen::Desktop{opener, clipboard, activation, wait},
                                    &window);
    screen->resize(window.size());
    if (showIt) {
      window.show();
      screen->show();
    }
    return screen;
  }

  // Waits until none of the three sections is loading. Content, empty and error all count as
  // loaded, so a test still has to check which state it got; the result is false when the wait
  // runs out.
  bool loaded() {
    return waitUntil([this] {
      return screen->plans()->state()->state() != InlineState::State::loading &&
             screen->channels()->state()->state() != InlineState::State::loading &&
             screen->notice()->state()->state() != InlineState::State::loading;
    });
  }

  // Gives the body of each logged request to this path, in the order of the log. A request without
  // a body adds the text "null", so size() counts requests even where there is nothing to read in
  // them.
  QStringList requested(const char* path) {
    QStringList bodies;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) != path) continue;
      const Json body = r.value("body", Json());
      bodies << (body.is_string() ? QString::fromStdString(body.get<std::string>()) : QString::fromStdString(body.dump()));
    }
    return bodies;
  }

  // Null when no overlay is open and also when the open one is of another kind, such as a progress
  // dialog. That is why conditions test dialog() before they ask for its title.
  MessageDialog* dialog() { return qobject_cast<MessageDialog*>(OverlayDialog::current(screen)); }

  // Pays on the service's page what the screen opened last.
  void payOnThePage() {
    // last() needs a non-empty list. A fatal assertion in this helper leaves only the helper: the
    // failure is recorded, but the calling test goes on.
    ASSERT_FALSE(opener.asked.isEmpty());
    const QUrl page = opener.asked.last();
    const test::PageReply shown = test::browse(page, "GET");
    ASSERT_EQ(shown.status, 200);
    ASSERT_TRUE(shown.body.contains(QStringLiteral("支付"))) << shown.body.toStdString();
    // The same address serves both steps: GET shows the page and POST pays the order.
    ASSERT_EQ(test::browse(page, "POST").status, 200);
  }
};

using SubscriptionScreenTest = SubscriptionWorld;

TEST_F(SubscriptionScreenTest, LoadsOnItsFirstShowAndFillsBothTiersChannelsAndNotice) {
  build(false);
  // A load started by the constructor would be on its way by now; the pause gives it time to reach
  // the service's log.
  QTest::qWait(100);
  EXPECT_TRUE(requested("/api/vip_types").isEmpty());
  EXPECT_TRUE(requested("/api/pay_channel_groups").isEmpty());
  EXPECT_TRUE(requested("/api/app_config").isEmpty());

  window.show();
  screen->show();
  ASSERT_TRUE(loaded());
  ASSERT_EQ(screen->plans()->state()->state(), InlineState::State::content);
  const QList<PlanCard*> cards = screen->plans()->cards();
  ASSERT_GE(cards.size(), 2);
  const QList<VipType> plans = scope.watch<VipPlans>()->value().value();
  // The default plan is the first VIP plan; the bar shows its price as received.
  const std::optional<qint64> chosen = defaultVipPlanId(plans);
  ASSERT_TRUE(chosen);
  // Copied out at once, because the AsyncValue searched here is a temporary that ends with this
  // statement.
  const VipType plan = *planWithId(AsyncValue<QList<VipType>>::data(plans), chosen);
  EXPECT_EQ(plan.group(), VipGroup::vip);
  int selected = 0;
  for (PlanCard* card : cards) {
    if (card->isSelected()) {
      ++selected;
      EXPECT_EQ(card->plan().id, plan.id);
    }
    EXPECT_NE(card->plan().group(), VipGroup::unknown);
    // The card and the bar differ on purpose: a plan at 29.90 shows no decimal point on its card,
    // while the bar must read ¥29.90.
    EXPECT_FALSE(card->priceText().contains(QLatin1Char('.'))) << card->priceText().toStdString();
  }
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(screen->bar()->priceText(), QStringLiteral("¥") + plan.price);
  EXPECT_EQ(screen->bar()->nameText(), plan.name);
  EXPECT_EQ(screen->bar()->payButton()->text(), QStringLiteral("立即支付"));
  EXPECT_TRUE(screen->bar()->payButton()->isEnabled());

  ASSERT_EQ(screen->channels()->state()->state(), InlineState::State::content);
  const QStringList keys = screen->channels()->tileKeys();
  ASSERT_FALSE(keys.isEmpty());
  EXPECT_EQ(screen->channels()->framedKey(), keys.first());
  EXPECT_EQ(screen->notice()->state()->state(), InlineState::State::content);
  EXPECT_FALSE(screen->notice()->lines().isEmpty());

  // A tap on another plan and another channel moves both selections.
  PlanCard* other = cards.last();
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_TRUE(other->isSelected());
  EXPECT_EQ(screen->bar()->priceText(), QStringLiteral("¥") + other->plan().price);
  // The tap must reach the selection held in the scope, not just the look of the card, since the
  // scope's value is what other holders see.
  EXPECT_EQ(scope.get<VipPlanSelection>().value(), other->plan().id);
  if (keys.size() > 1) {
    QTest::mouseClick(screen->channels()->tile(keys.last()), Qt::LeftButton);
    EXPECT_EQ(screen->channels()->framedKey(), keys.last());
  }

  // The tier headings open the privileges of their tier.
  QTest::mouseClick(screen->plans()->tierHeading(true), Qt::LeftButton);
  auto* info = qobject_cast<VipInfoDialog*>(OverlayDialog::current(screen));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->svipTier());
  info->finish(OverlayDialog::Outcome::dismissed);

  // Shown again: nothing asked again.
  const int before = requested("/api/vip_types").size();
  screen->hide();
  screen->show();
  QTest::qWait(100);
  EXPECT_EQ(requested("/api/vip_types").size(), before);
}

TEST_F(SubscriptionScreenTest, AFailedListSaysWhyAndIsAskedAgainOnRetryOrTheNextShow) {
  // A count of 1 makes the fault answer a single request, so the second attempt gets the service's
  // own list. The channels' fault has an empty message, which makes the section fall back to its
  // own wording.
  service.fault(QStringLiteral("/api/vip_types"), {{"code", 500}, {"msg", "套餐维护中"}, {"count", 1}});
  service.fault(QStringLiteral("/api/pay_channel_groups"), {{"code", 500}, {"msg", ""}, {"count", 1}});
  build();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(screen->plans()->state()->text(), QStringLiteral("加载失败: 套餐维护中"));
  // The message comes from the service. With QLabel's automatic format, a text that looks like
  // markup would be rendered as rich text instead of shown as written.
  EXPECT_EQ(screen->plans()->state()->textLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(screen->channels()->state()->text(), QStringLiteral("加载支付方式失败: 获取支付渠道失败"));
  EXPECT_EQ(screen->bar()->priceText(), QString());
  EXPECT_FALSE(screen->bar()->payButton()->isEnabled());
  EXPECT_EQ(screen->bar()->payButton()->text(), QStringLiteral("去支付"));

  screen->plans()->state()->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return screen->plans()->state()->state() == InlineState::State::content; }));
  EXPECT_EQ(screen->channels()->state()->state(), InlineState::State::error);  // only the plans were retried
  screen->hide();
  screen->show();
  ASSERT_TRUE(waitUntil([&] { return screen->channels()->state()->state() == InlineState::State::content; }));
  // Both counts are 2 for different reasons. The plans were asked for at first and on the retry,
  // and the second show left them alone; the channels were asked for at first and again by that
  // show.
  EXPECT_EQ(requested("/api/vip_types").size(), 2);
  EXPECT_EQ(requested("/api/pay_channel_groups").size(), 2);
}

TEST_F(SubscriptionScreenTest, ABrokenPlanFailsTheListAndNoChannelsStopsThePayment) {
  // Plan 2 has no name. Plan 1 is complete but is not shown either, and the user reads the general
  // text instead of the name of the broken member.
  const Json plans = Json::array({{{"id", 1}, {"name", "VIP月卡"}, {"price", "29.90"}, {"group_id", 100}},
                                  {{"id", 2}, {"price", "9.90"}, {"group_id", 100}}});
  service.fault(QStringLiteral("/api/vip_types"), {{"data", plans}, {"count", 1}});
  service.fault(QStringLiteral("/api/pay_channel_groups"), {{"data", Json::array()}});
  build();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(screen->plans()->state()->text(), QStringLiteral("加载失败: 获取套餐失败"));
  EXPECT_EQ(screen->channels()->state()->state(), InlineState::State::empty);
  EXPECT_EQ(screen->channels()->state()->text(), QStringLiteral("暫无可用支付方式"));

  // A plan of neither tier shows in no column but is the one to pay for.
  service.fault(QStringLiteral("/api/vip_types"),
                {{"data", Json::array({{{"id", 7}, {"name", "体验卡"}, {"price", "1.00"}, {"group_id", 300}},
                                       {{"id", 8}, {"name", "SVIP月卡"}, {"price", "49.90"}, {"group_id", 200}}})
                              .dump()}});
  screen->plans()->state()->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return screen->plans()->state()->state() == InlineState::State::content; }));
  // Plan 7 has group 300 and gets no card, plan 8 has group 200 and gets the only one. With no VIP
  // plan in the list the default is the first plan, 7, so the bar shows ¥1.00 and the card of plan
  // 8 stays unselected.
  ASSERT_EQ(screen->plans()->cards().size(), 1);
  EXPECT_FALSE(screen->plans()->cards().first()->isSelected());
  EXPECT_EQ(screen->bar()->priceText(), QStringLiteral("¥1.00"));
  // A chosen plan is enough to enable the button. The missing channel is noticed only on the
  // click, which ends in a notice before any order is placed.
  EXPECT_TRUE(screen->bar()->payButton()->isEnabled());
  screen->bar()->payButton()->click();
  EXPECT_EQ(Notice::current(screen), QStringLiteral("请选择套餐和支付方式后再试"));
  EXPECT_TRUE(requested("/api/pay_client").isEmpty());
}

TEST_F(SubscriptionScreenTest, PayingOnTheServicesPageGivesTheTierWhenTheWindowComesBack) {
  build();
  ASSERT_TRUE(loaded());
  // The account is refreshed and must have no tier yet, so the tier found at the end can be
  // credited to this payment.
  ASSERT_FALSE(runSync(auth->refreshUserInfo()));
  const QDateTime now = QDateTime::currentDateTime();
  ASSERT_FALSE(isVip(auth->value().user, now));

  screen->bar()->payButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !opener.asked.isEmpty(); }));
  const QUrl page = opener.asked.first();
  EXPECT_TRUE(page.toString().startsWith(service.baseUrl() + QStringLiteral("/pay/"))) << page.toString().toStdString();
  const QStringList orders = requested("/api/pay_client");
  ASSERT_EQ(orders.size(), 1);
  EXPECT_TRUE(orders.first().contains(QStringLiteral("\"vip_id\":%1").arg(*screen->selectedPlanId())))
      << orders.first().toStdString();
  EXPECT_TRUE(orders.first().contains(QStringLiteral("\"pay_type\":\"%1\"").arg(screen->channels()->tileKeys().first())));
  // Placing the order and opening the page take one short pause. The pauses of a second belong to
  // the verification, which has not started.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{50ms});
  ASSERT_TRUE(screen->flow()->awaitingPayment());
  EXPECT_EQ(OverlayDialog::current(screen), nullptr);  // the progress dialog closed

  payOnThePage();
  // Empties the service's log, so the counts below cover only what happens after the window comes
  // back.
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  emit activation.activated();
  ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->title() == QStringLiteral("支付成功"); }));
  EXPECT_EQ(dialog()->text(), QStringLiteral("您的订单已支付成功。"));
  EXPECT_TRUE(dialog()->textSelectable());
  // The order is already paid, so the first query settles it and no further one follows.
  EXPECT_EQ(requested("/api/order_query").size(), 1);
  EXPECT_TRUE(requested("/api/get_userinfo").isEmpty());  // only once the dialog is closed

  dialog()->button(0)->click();
  ASSERT_TRUE(waitUntil([&] { return requested("/api/get_userinfo").size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return isVip(auth->value().user, QDateTime::currentDateTime()); }));
  ASSERT_TRUE(waitUntil([&] { return !screen->flow()->currentOrderId(); }));
  EXPECT_FALSE(screen->flow()->awaitingPayment());

  // Nothing is armed any more: coming back again asks nothing.
  emit activation.activated();
  // That nothing happens cannot be polled for, so the test leaves time for a wrong query to arrive
  // and then checks the count.
  QTest::qWait(100);
  EXPECT_EQ(requested("/api/order_query").size(), 1);
}

TEST_F(SubscriptionScreenTest, VerificationQueriesAtMostFiveTimesAndKeepsAnUnpaidOrderArmed) {
  build();
  ASSERT_TRUE(loaded());
  screen->bar()->payButton()->click();
  ASSERT_TRUE(waitUntil([&] { return screen->flow()->awaitingPayment(); }));

  // Never paid: five queries, four... five pauses of a second, the notice.
  waits.clear();
  emit activation.activated();
  ASSERT_TRUE(waitUntil([&] { return Notice::current(screen) == QStringLiteral("支付失败,请联系客服"); }));
  EXPECT_EQ(requested("/api/order_query").size(), 5);
  // A pause follows each unpaid answer, the last one included, which gives five pauses for five
  // queries. In the second half the third answer says paid and ends the loop at once, so three
  // queries leave two pauses.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(5, 1s));
  EXPECT_TRUE(screen->flow()->awaitingPayment());
  EXPECT_TRUE(screen->flow()->currentOrderId());

  // Paid afterwards, reported paid on the third query: exactly three more.
  payOnThePage();
  // The service already knows the order as paid. The fault hides that from the first two queries,
  // and the third gets the service's own answer.
  service.fault(QStringLiteral("/api/order_query"), {{"data", {{"status", 0}}}, {"count", 2}});
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  waits.clear();
  emit activation.activated();
  ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->title() == QStringLiteral("支付成功"); }));
  EXPECT_EQ(requested("/api/order_query").size(), 3);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(2, 1s));
  dialog()->button(0)->click();
  ASSERT_TRUE(waitUntil([&] { return !screen->flow()->currentOrderId(); }));
}

TEST_F(SubscriptionScreenTest, AReturnDuringAVerificationIsIgnored) {
  test::Hang hang;
  hangAtFirstSecond = &hang;
  build();
  ASSERT_TRUE(loaded());
  screen->bar()->payButton()->click();
  ASSERT_TRUE(waitUntil([&] { return screen->flow()->awaitingPayment(); }));
  emit activation.activated();
  // The first query has come back unpaid and the verification now hangs in the pause after it,
  // which holds the flow in the middle for the second return.
  ASSERT_TRUE(waitUntil([&] { return screen->flow()->isVerifying() && requested("/api/order_query").size() == 1; }));
  auto* progress = qobject_cast<ProgressDialog*>(OverlayDialog::current(screen));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->text(), QStringLiteral("正在确认订单..."));
  emit activation.activated();
  QTest::qWait(100);
  EXPECT_EQ(requested("/api/order_query").size(), 1);
  hang.release();
  // The hang lives in this test body and TearDown runs after it, so the pointer must be cleared
  // before the hang is gone.
  hangAtFirstSecond = nullptr;
  ASSERT_TRUE(waitUntil([&] { return !screen->flow()->isVerifying(); }));
  // Five queries are the share of one verification. Had the second return started another, the
  // count would have gone past five.
  EXPECT_EQ(requested("/api/order_query").size(), 5);
}

// How the order's answer and the system's answer decide what the user sees
// and what stays armed.
TEST_F(SubscriptionScreenTest, OrderAnswersAndTheSystemsRefusal) {
  struct Case {
    const char* name;
    Json fault;           // of "/api/pay_client"; null: the service's own answer
    bool opens;           // whether the system accepts the page
    QString notice;       // shown after the tap
    bool pageHandedOver;  // the opener was asked
    bool armed;
  };
  // An order is armed only when it has an id and a web address that was handed to the opener. A
  // page without an order id still opens, but leaves nothing to query. When the system refuses the
  // page, the order exists all the same, so its address goes to the clipboard and the order stays
  // armed for a payment made elsewhere.
  const Case cases[] = {
      {"refused", {{"code", 40010}, {"msg", "套餐已下架"}}, true, QStringLiteral("下单失败,请稍后重试"), false, false},
      {"not a web address", {{"data", {{"pay_url", "file:///etc/passwd"}, {"order_id", "Q1"}}}}, true,
       QStringLiteral("支付链接无效"), false, false},
      {"no address", {{"data", {{"order_id", "Q1"}}}}, true, QStringLiteral("支付链接无效"), false, false},
      {"no order id, data as a text",
       {{"data", Json{{"pay_url", "http://127.0.0.1:9/pay/x"}}.dump()}}, true, QString(), true, false},
      {"the system refuses", nullptr, false, QStringLiteral("无法打开浏览器，已复制支付链接"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearFaults();
    if (!c.fault.is_null()) service.fault(QStringLiteral("/api/pay_client"), c.fault);
    // Assigned in place, so the member handed to each screen stays the same object while its list
    // of asked addresses starts empty for every row.
    opener = FakeUrlOpener(c.opens);
    clipboard.setText(QString());
    // build() only replaces the pointer. Without this delete the window would keep the previous
    // row's screen alive beside the new one.
    delete screen.data();
    build();
    ASSERT_TRUE(loaded());
    screen->bar()->payButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !OverlayDialog::current(screen); }));
    if (!c.notice.isEmpty()) {
      ASSERT_TRUE(waitUntil([&] { return Notice::current(screen) == c.notice; }));
    } else {
      ASSERT_TRUE(waitUntil([&] { return !opener.asked.isEmpty(); }));
    }
    EXPECT_EQ(!opener.asked.isEmpty(), c.pageHandedOver);
    EXPECT_EQ(screen->flow()->awaitingPayment(), c.armed);
    if (!c.opens) EXPECT_EQ(clipboard.text(), opener.asked.value(0).toString());
    // Coming back verifies only an armed order.
    service.admin("DELETE", QStringLiteral("/__admin/requests"));
    emit activation.activated();
    if (c.armed) {
      ASSERT_TRUE(waitUntil([&] { return !requested("/api/order_query").isEmpty(); }));
      // The verification has to finish before the next row deletes the screen and changes the
      // faults. This order is never paid, so it runs through its full number of queries.
      ASSERT_TRUE(waitUntil([&] { return !screen->flow()->isVerifying(); }));
    } else {
      QTest::qWait(50);
      EXPECT_TRUE(requested("/api/order_query").isEmpty());
    }
  }
}

}  // namespace
