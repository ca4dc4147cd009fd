// Buying VIP time the way a user does, in the real app shell against
// quorvel-service: a guest refused a paid region taps "立即充值", lands on the
// filled subscription tab, pays on the service's own page and, back in the
// window, is told so and holds a VIP account.

#include "app/features/auth/state/auth.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/home/views/current_node_card.h"
#include "app/features/home/views/home_screen.h"
#include "app/features/nodes/views/node_selection_screen.h"
#include "app/features/profile/state/vip_status.h"
#include "app/features/subscription/views/plan_card.h"
#include "app/features/subscription/views/subscription_screen.h"
#include "app/features/subscription/views/subscription_sections.h"
#include "app/features/subscription/views/vip_dialogs.h"
#include "platform/desktop/app_activation.h"
#include "platform/desktop/url_opener.h"

#include "app/app_world.h"
#include "support/browse.h"

#include <QPushButton>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The system's browser, as far as the app can tell: it takes the address.
class RecordingOpener : public DesktopUrlOpener {
 public:
  bool open(const QUrl& url) override {
    asked << url;
    return true;
  }
  QList<QUrl> asked;
};

TEST_F(AppWorld, AGuestRefusedAPaidRegionPaysOnTheServicesPageAndBecomesVip) {
  auto opener = std::make_shared<RecordingOpener>();
  scope.override<DesktopUrlOpener>(opener);
  start(true);
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/login"); }));
  click(top(), QStringLiteral("游客体验"));
  ASSERT_TRUE(landedOnHome());
  auto* main = qobject_cast<MainScreen*>(top());
  auto* home = main->findChild<HomeScreen*>();
  ASSERT_NE(home, nullptr);

  // A fresh installation starts on automatic matching; then a paid region,
  // whose nodes the service refuses to a guest.
  ASSERT_TRUE(waitFor([home] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  QTest::mouseClick(home->nodeCard(), Qt::LeftButton, {}, QPoint(40, 30));
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/nodes"); }));
  auto* nodes = qobject_cast<NodeSelectionScreen*>(top());
  QPushButton* paid = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (QWidget* item : nodes->items()) {
      if (item->objectName() == QStringLiteral("all_2")) paid = qobject_cast<QPushButton*>(item);
    }
    return paid != nullptr;
  }));
  click(paid);
  VipRechargeDialog* recharge = nullptr;
  ASSERT_TRUE(waitFor([&] {
    recharge = top() ? qobject_cast<VipRechargeDialog*>(OverlayDialog::current(top())) : nullptr;
    return recharge != nullptr;
  }));
  click(recharge->rechargeButton());

  // The subscription tab of the same main screen, filled.
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/subscription"); }));
  ASSERT_EQ(top(), main);
  EXPECT_EQ(main->currentIndex(), 1);
  auto* tab = main->findChild<SubscriptionScreen*>();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(waitFor([tab] { return !tab->plans()->cards().isEmpty() && !tab->channels()->tileKeys().isEmpty(); }));
  click(tab->bar()->payButton());
  ASSERT_TRUE(waitFor([&] { return !opener->asked.isEmpty(); }));

  const PageReply page = browse(opener->asked.first(), "GET");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(page.body.contains(QStringLiteral("支付")));
  ASSERT_EQ(browse(opener->asked.first(), "POST").status, 200);

  // Back in the window.
  emit scope.get<SystemAppActivation>().activated();
  MessageDialog* success = nullptr;
  ASSERT_TRUE(waitFor([&] {
    success = qobject_cast<MessageDialog*>(OverlayDialog::current(top()));
    return success && success->title() == QStringLiteral("支付成功");
  }));
  click(success->button(0));
  std::shared_ptr<Auth> auth = scope.watch<Auth>();
  ASSERT_TRUE(waitFor([&] { return isVip(auth->value().user, QDateTime::currentDateTime()); }));
}

}  // namespace
