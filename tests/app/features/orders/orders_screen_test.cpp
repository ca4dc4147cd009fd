// The order screen against quorvel-service: an order opened and paid through
// the service's payment endpoints shown as a card, copying its number, a
// refused list with "重试", an empty list with its way to the plans, and a
// list with the members the service may leave out.

#include "app/core/router/router.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/state_view.h"
#include "app/features/orders/views/order_item.h"
#include "app/features/orders/views/orders_screen.h"
#include "platform/desktop/fake_desktop.h"

#include "app/features/auth/service_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using test::runSync;
using test::waitUntil;

namespace {

// Signs up a fresh account and puts the order screen behind a real router. Orders are made through
// the service, so a test sees the same list replies as the app does, unless it sets a fault.
struct OrdersWorld : test::AuthWorld {
  // Given to each OrdersScreen, so a test can read here what the copy buttons wrote.
  MemoryClipboard clipboard;
  Router router;
  std::shared_ptr<Auth> auth;

  void SetUp() override {
    test::AuthWorld::SetUp();
    auth = scope.watch<Auth>();
    signUp(*auth, QStringLiteral("13900002222"), QStringLiteral("order-pass-1"));
    ASSERT_TRUE(auth->value().isLoggedIn);
    // Blank pages are enough for the other routes, as the tests check only the location and depth
    // after going there.
    router.addRoute(QStringLiteral("/home"), [](const QVariantMap&) -> QWidget* { return new QWidget(); });
    router.addRoute(QStringLiteral("/subscription"), [](const QVariantMap&) -> QWidget* { return new QWidget(); });
    router.addRoute(QStringLiteral("/customer-service"), [](const QVariantMap&) -> QWidget* { return new QWidget(); });
    router.addRoute(QStringLiteral("/orders"),
                    [this](const QVariantMap&) -> QWidget* { return new OrdersScreen(router, scope, clipboard); });
    // Shown for real, because isVisible() is true only when every parent is shown as well.
    router.view()->resize(395, 740);
    router.view()->show();
  }

  void TearDown() override { router.view()->hide(); }

  // Opens an order of plan `vipId` through the service; pays it when asked.
  QString order(int vipId, const char* payType, bool paid) {
    // Sent as the signed-in user, so the order belongs to the account whose list the screen loads.
    const ApiResponse opened =
        runSync(api().post(QStringLiteral("/api/pay_client"), {{"vip_id", vipId}, {"pay_type", payType}}));
    EXPECT_EQ(opened.errorCode, 0) << opened.msg.toStdString();
    if (!opened.data) return {};
    const std::string id = opened.data->value("order_id", std::string());
    if (paid) {
      // Opening an order leaves it pending; this admin call plays the payment arriving at the
      // service.
      EXPECT_EQ(service.admin("POST", QStringLiteral("/__admin/pay"), {{"order_id", id}}).value("ok", false), true);
    }
    return fromUtf8(id);
  }

  // "/home", then "/orders" over it, loaded.
  OrdersScreen* open() {
    // go() starts the stack anew and push() puts the orders on top, so a test can call open()
    // again and always gets a depth of 2 and a new screen.
    EXPECT_TRUE(router.go(QStringLiteral("/home")));
    EXPECT_TRUE(router.push(QStringLiteral("/orders")));
    auto* screen = qobject_cast<OrdersScreen*>(router.topmost());
    // Only an EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
    // Callers therefore check the returned pointer themselves.
    EXPECT_NE(screen, nullptr);
    if (screen) EXPECT_TRUE(loaded(screen));
    return screen;
  }

  // Ends when loading is over, whether it succeeded or not; the caller then checks which state was
  // reached.
  static bool loaded(OrdersScreen* screen) {
    return waitUntil([screen] { return screen->state()->state() != StateView::State::loading; });
  }

  // Counts every list request since the service started logging for this test, including the one
  // made by open().
  int listRequests() {
    int count = 0;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) == "/api/order_list") ++count;
    }
    return count;
  }
};

using OrdersScreenTest = OrdersWorld;

// Follows two orders from the payment endpoints to their cards, then uses the buttons on the cards
// and the title bar.
TEST_F(OrdersScreenTest, APaidOrderIsShownAsACardAndItsNumberCanBeCopied) {
  // Opened first, so it is the older of the two and must come second in the list.
  const QString pending = order(2, "wechat", false);
  const QString paid = order(1, "alipay", true);
  OrdersScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->state()->state(), StateView::State::content);
  EXPECT_FALSE(screen->emptyShown());
  const QList<OrderItem*> items = screen->items();
  ASSERT_EQ(items.size(), 2);

  // Newest first, as the service lists them.
  OrderItem* card = items[0];
  EXPECT_EQ(card->orderIdText(), paid);
  EXPECT_EQ(card->titleLabel()->fullText(), QStringLiteral("VIP月卡"));
  EXPECT_EQ(card->statusChip()->text(), QStringLiteral("已支付"));
  EXPECT_TRUE(card->statusChip()->styleSheet().contains(QStringLiteral("#10B981")));
  EXPECT_EQ(card->amountText(), QStringLiteral("¥29.90"));
  EXPECT_EQ(card->methodText(), QStringLiteral("支付宝"));
  ASSERT_NE(card->methodPicture(), nullptr);
  EXPECT_FALSE(card->methodPicture()->pixmap().isNull());
  // Only the form is checked, because the service sets the time; "--" would not match, so a time
  // must have been read.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^购买时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                  .match(card->timeText())
                  .hasMatch())
      << card->timeText().toStdString();
  EXPECT_EQ(items[1]->orderIdText(), pending);
  EXPECT_EQ(items[1]->statusChip()->text(), QStringLiteral("待支付"));
  EXPECT_EQ(items[1]->amountText(), QStringLiteral("¥79.90"));
  EXPECT_EQ(items[1]->methodText(), QStringLiteral("微信支付"));
  // A QLabel left on its default may take text that looks like HTML as rich text. Names and
  // numbers come from the service, so each label has to be fixed to plain text.
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }

  QTest::mouseClick(card->copyButton(), Qt::LeftButton);
  EXPECT_EQ(clipboard.text(), paid);
  EXPECT_EQ(Notice::current(screen), QStringLiteral("订单号已复制"));
  QTest::mouseClick(items[1]->copyButton(), Qt::LeftButton);
  // The second copy replaces the first, and each button copies the number of its own card.
  EXPECT_EQ(clipboard.text(), pending);

  // The title bar's "投诉" opens customer service over the list.
  QTest::mouseClick(screen->titleComplainButton(), Qt::LeftButton);
  EXPECT_EQ(router.location(), QStringLiteral("/customer-service"));
  // Home, orders and customer service: the list stays underneath, unlike the way to the plans,
  // which clears the stack.
  EXPECT_EQ(router.depth(), 3);
}

// Takes one screen from refused, to refused again, to loaded, and then checks the two failures
// that come without a usable message.
TEST_F(OrdersScreenTest, ARefusedListShowsWhyAndRetryLoadsItAgain) {
  order(4, "wechat", true);
  // Without a count the fault stays in place until clearFaults(), so the first retry is refused
  // too.
  service.fault(QStringLiteral("/api/order_list"), {{"code", 500}, {"msg", "订单服务维护中"}});
  OrdersScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->state()->state(), StateView::State::error);
  EXPECT_EQ(screen->state()->message(), QStringLiteral("订单服务维护中"));
  EXPECT_FALSE(screen->emptyShown());
  ASSERT_TRUE(screen->state()->retryButton()->isVisible());
  EXPECT_EQ(screen->state()->retryButton()->text(), QStringLiteral("重试"));

  // Still refused: the error stays, asked again.
  QTest::mouseClick(screen->state()->retryButton(), Qt::LeftButton);
  // The error is already showing before the click, so the state alone would prove nothing. The
  // second request in the log shows that the button really asked again.
  ASSERT_TRUE(waitUntil([&] { return listRequests() == 2 && screen->state()->state() == StateView::State::error; }));

  service.clearFaults();
  QTest::mouseClick(screen->state()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen->state()->state() == StateView::State::content; }));
  ASSERT_EQ(screen->items().size(), 1);
  EXPECT_EQ(screen->items()[0]->titleLabel()->fullText(), QStringLiteral("SVIP月卡"));
  EXPECT_EQ(screen->items()[0]->statusChip()->text(), QStringLiteral("已支付"));

  // A refusal without a message, and data that is no list, say the screen's own text.
  for (const Json& fault : {Json{{"code", 40001}, {"msg", ""}, {"count", 1}}, Json{{"data", "oops"}, {"count", 1}}}) {
    SCOPED_TRACE(fault.dump());
    // Each fault has a count of 1 and is used up by the load in open() just below, so the second
    // one starts clean.
    service.fault(QStringLiteral("/api/order_list"), fault);
    // Builds a new screen; the pointer to the previous one must not be used after this.
    screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->state()->state(), StateView::State::error);
    EXPECT_EQ(screen->state()->message(), QStringLiteral("加载失败，请稍后重试"));
  }
}

// The account is new and has no orders, so an empty list comes from the service without any fault
// being set.
TEST_F(OrdersScreenTest, AnEmptyListOffersThePlansWhichReplaceTheStack) {
  OrdersScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->emptyShown());
  EXPECT_TRUE(screen->items().isEmpty());
  QStringList texts;
  // Gathers the labels inside the empty view only, so a text shown elsewhere on the screen cannot
  // satisfy the checks.
  for (QLabel* label : screen->emptyView()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("暂无订单记录")));
  EXPECT_TRUE(texts.contains(QStringLiteral("购买会员后，订单记录会显示在这里")));
  EXPECT_TRUE(screen->buyButton()->isVisible());
  EXPECT_EQ(screen->buyButton()->text(), QStringLiteral("去购买会员"));
  EXPECT_EQ(screen->complainButton()->text(), QStringLiteral("投诉"));

  QTest::mouseClick(screen->complainButton(), Qt::LeftButton);
  EXPECT_EQ(router.location(), QStringLiteral("/customer-service"));
  router.pop();
  // Coming back gives the very same screen, not a new one, so the pointer is still good for the
  // clicks that follow.
  ASSERT_EQ(router.topmost(), screen);

  QTest::mouseClick(screen->buyButton(), Qt::LeftButton);
  EXPECT_EQ(router.location(), QStringLiteral("/subscription"));
  // A depth of 1 means home and orders are both gone, so going back from the plans does not lead
  // to the empty list.
  EXPECT_EQ(router.depth(), 1);
}

// The fault supplies one list with gaps in it; the second visit gets the service's real answer,
// which shows that nothing was kept from the first.
TEST_F(OrdersScreenTest, EachVisitLoadsAgainAndMissingMembersShowTheirStandIns) {
  const Json list = Json::array({
      {{"order_id", 987654321},
       {"name",
        "很长很长的套餐名称，用来检查标题最多显示两行，多出来的部分以省略号结束，"
        "不会把卡片撑得很高，也不会挡住右边的状态标签"},
       {"pay_price", "免费"},
       {"pay_status", "2"},
       {"pay_type", "paypal"},
       {"created_at", "昨天"}},
      "not an order",
      {{"name", "SVIP季卡"}},
  });
  // Replaces only the data of a single reply. The account has no orders of its own, so the next
  // request gives an empty list.
  service.fault(QStringLiteral("/api/order_list"), {{"data", list}, {"count", 1}});
  OrdersScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  const QList<OrderItem*> items = screen->items();
  // The bare text is dropped, so items[1] is the third element, which has nothing but a name.
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->orderIdText(), QStringLiteral("987654321"));
  EXPECT_EQ(items[0]->amountText(), QStringLiteral("¥0.00"));
  EXPECT_EQ(items[0]->statusChip()->text(), QStringLiteral("待支付"));
  EXPECT_EQ(items[0]->methodText(), QStringLiteral("paypal"));
  // An unknown method shows its own text and has no picture label at all, so code using
  // methodPicture() has to expect null.
  EXPECT_EQ(items[0]->methodPicture(), nullptr);
  EXPECT_EQ(items[0]->timeText(), QStringLiteral("购买时间：--"));
  // Two lines at most, the second ending in an ellipsis.
  const QString shown = items[0]->titleLabel()->text();
  // text() holds the shortened title with its line break, while fullText() keeps the whole one.
  // One line break at most means two lines at most.
  EXPECT_LE(shown.count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // The heights the labels ask for (not the ones a layout pass, which may
  // still be pending, has given them).
  const int oneLine = items[1]->titleLabel()->sizeHint().height();
  EXPECT_GT(items[0]->titleLabel()->sizeHint().height(), oneLine);
  EXPECT_LE(items[0]->titleLabel()->sizeHint().height(), 2 * oneLine + 2);
  EXPECT_EQ(items[1]->titleLabel()->text(), QStringLiteral("SVIP季卡"));
  EXPECT_EQ(items[1]->methodText(), QStringLiteral("其他"));
  // A missing number stays empty, unlike the amount, status, method and time, which have a text to
  // show in its place.
  EXPECT_EQ(items[1]->orderIdText(), QString());
  EXPECT_EQ(listRequests(), 1);

  // Back and in again: the list is asked for anew (and is empty now).
  router.pop();
  ASSERT_TRUE(router.push(QStringLiteral("/orders")));
  // The route builds a new OrdersScreen on each push, so the pointer has to be fetched again after
  // the pop.
  screen = qobject_cast<OrdersScreen*>(router.topmost());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(loaded(screen));
  EXPECT_TRUE(screen->emptyShown());
  // One request for each visit: a screen that reused the earlier list would leave this at 1.
  EXPECT_EQ(listRequests(), 2);
}

}  // namespace
