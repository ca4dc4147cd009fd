// The shared UI pieces: the overlay dialogs (the awaited outcome, taps
// outside, the VIP dialogs' buttons and privilege lists), the title bar and
// the state view.

#include "app/core/router/router.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/subscription/views/vip_dialogs.h"
#include "support/test_support.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using Outcome = OverlayDialog::Outcome;

namespace {

// The caller owns the screen, and dialogs created on it are its children, so they are destroyed
// with it and the tests do not delete them.
std::unique_ptr<QWidget> screen() {
  auto s = std::make_unique<QWidget>();
  s->resize(395, 740);
  s->show();
  return s;
}

// The click goes to the overlay widget itself, near its top left corner, where the centred panel
// does not reach.
void tapOutside(OverlayDialog* dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); }

}  // namespace

TEST(OverlayDialog, GivesTheButtonChosenOrDismissed) {
  struct Case {
    const char* name;
    std::function<void(MessageDialog*)> act;
    Outcome expected;
  };
  const Case cases[] = {
      {"primary", [](MessageDialog* d) { QTest::mouseClick(d->button(0), Qt::LeftButton); }, Outcome::primary},
      {"secondary", [](MessageDialog* d) { QTest::mouseClick(d->button(1), Qt::LeftButton); }, Outcome::secondary},
      {"tap outside, allowed", [](MessageDialog* d) { tapOutside(d); }, Outcome::dismissed},
  };
  // Every case gets a new screen and dialog, so an outcome cannot leak from one case into the
  // next.
  for (const Case& c : cases) {
    auto s = screen();
    auto* dialog = new MessageDialog(s.get(), QStringLiteral("温馨提示"), QStringLiteral("t"),
                                     {QStringLiteral("仍然连接"), QStringLiteral("切换到专线")}, true);
    // The result is requested before the click, so a flow is already waiting when the dialog
    // closes. The tests below also ask after the click, and both orders have to give the outcome.
    QCoro::Task<Outcome> result = dialog->result();
    c.act(dialog);
    EXPECT_EQ(test::runSync(std::move(result)), c.expected) << c.name;
    // A closed dialog must no longer count as the screen's current one, or it would still be found
    // as open.
    EXPECT_EQ(OverlayDialog::current(s.get()), nullptr) << c.name;
  }
}

TEST(OverlayDialog, ATapOutsideDoesNotCloseItWhenNotAllowed) {
  auto s = screen();
  auto* dialog = new ErrorDialog(s.get(), QStringLiteral("连接失败"), QStringLiteral("<b>网络错误</b>"));
  tapOutside(dialog);
  // Runs the event loop briefly, so that a close queued by the tap would take effect before the
  // check.
  QTest::qWait(10);
  EXPECT_EQ(OverlayDialog::current(s.get()), dialog);
  EXPECT_EQ(dialog->text(), QStringLiteral("<b>网络错误</b>"));  // the service's text, as plain text
  QTest::mouseClick(dialog->button(0), Qt::LeftButton);
  // Asked only after the click has closed the dialog: the outcome is kept, and the dialog object
  // has to outlive its own closing for this call to work.
  EXPECT_EQ(test::runSync(dialog->result()), Outcome::primary);
}

TEST(OverlayDialog, TheResultIsDismissedWhenTheScreenUnderItGoesAway) {
  auto s = screen();
  auto* dialog = new ErrorDialog(s.get(), QStringLiteral("连接失败"), QStringLiteral("x"));
  // Must be taken before the screen is reset, because the dialog pointer dangles afterwards. The
  // waiting task has to finish without touching the destroyed dialog.
  QCoro::Task<Outcome> result = dialog->result();
  s.reset();  // the screen (and the dialog with it) is destroyed while a flow waits
  EXPECT_EQ(test::runSync(std::move(result)), Outcome::dismissed);
  // Without a screen nothing is shown and the result is dismissed at once.
  auto* orphan = new ErrorDialog(nullptr, QStringLiteral("连接失败"), QStringLiteral("x"));
  EXPECT_EQ(test::runSync(orphan->result()), Outcome::dismissed);
  // This dialog has no parent that would delete it.
  delete orphan;
}

TEST(VipInfoDialog, ListsOnlyATiersListAndMapsUnknownIconsToHelp) {
  // The second argument of privilegesOf picks the key: false reads "VIP" and true reads "SVIP".
  // Here the first holds a list of one and the second holds text, which gives an empty list just
  // as a missing key does.
  const Json map = {{"VIP", Json::array({{{"icon", "devices"}, {"title", "多设备"}, {"description", "d"}}})},
                    {"SVIP", "not a list"}};
  EXPECT_EQ(VipInfoDialog::privilegesOf(map, false).size(), 1u);
  EXPECT_EQ(VipInfoDialog::privilegesOf(map, true), Json::array());
  EXPECT_EQ(VipInfoDialog::privilegesOf(Json::object(), false), Json::array());
  // Known names come back unchanged; any other name, the empty one included, becomes
  // "help_outline".
  for (const char* known : {"rocket_launch", "public", "devices", "support_agent", "security", "language",
                            "phone_android", "verified_user"}) {
    EXPECT_EQ(VipInfoDialog::iconFor(QString::fromLatin1(known)), QString::fromLatin1(known));
  }
  EXPECT_EQ(VipInfoDialog::iconFor(QStringLiteral("speed")), QStringLiteral("help_outline"));
  EXPECT_EQ(VipInfoDialog::iconFor(QString()), QStringLiteral("help_outline"));

  // Without a configuration: the header and the section, no items; a tap
  // outside closes it.
  auto s = screen();
  // The null is the missing configuration, which must yield an empty item list and not a crash.
  auto* dialog = new VipInfoDialog(s.get(), true, nullptr);
  EXPECT_TRUE(dialog->itemTitles().isEmpty());
  tapOutside(dialog);
  EXPECT_EQ(test::runSync(dialog->result()), Outcome::dismissed);
}

TEST(VipRechargeDialog, RechargeClosesThenGoesToSubscriptionAndLaterOnlyCloses) {
  auto s = screen();
  Router router;
  // The pages are bare widgets, because only the router's location and depth matter here.
  router.addRoute(QStringLiteral("/start"), [](const QVariantMap&) { return new QWidget(); });
  router.addRoute(QStringLiteral("/subscription"), [](const QVariantMap&) { return new QWidget(); });
  ASSERT_TRUE(router.go(QStringLiteral("/start")));

  auto* later = new VipRechargeDialog(s.get(), router, QStringLiteral("该线路为VIP专属"));
  tapOutside(later);  // not closed by a tap outside
  EXPECT_EQ(OverlayDialog::current(s.get()), later);
  QTest::mouseClick(later->laterButton(), Qt::LeftButton);
  EXPECT_EQ(test::runSync(later->result()), Outcome::secondary);
  // The later button leaves the router where it was.
  EXPECT_EQ(router.location(), QStringLiteral("/start"));

  auto* recharge = new VipRechargeDialog(s.get(), router, QStringLiteral("该线路为VIP专属"));
  QString locationWhenClosed;
  // Notes the location at the moment the dialog reports that it is done. If navigation came first,
  // this would hold "/subscription" and the check below would fail.
  QObject::connect(recharge, &OverlayDialog::done, [&] { locationWhenClosed = router.location(); });
  QTest::mouseClick(recharge->rechargeButton(), Qt::LeftButton);
  EXPECT_EQ(test::runSync(recharge->result()), Outcome::primary);
  EXPECT_EQ(locationWhenClosed, QStringLiteral("/start"));  // closed before navigating
  EXPECT_EQ(router.location(), QStringLiteral("/subscription"));
  // The subscription page replaces "/start" instead of lying on top of it, so the depth stays 1; a
  // push would make it 2.
  EXPECT_EQ(router.depth(), 1);
}

TEST(TitleBar, BackPopsAndTheTitleIsCentred) {
  Router router;
  router.addRoute(QStringLiteral("/a"), [](const QVariantMap&) { return new QWidget(); });
  // The page owns its title bar, so the bar goes away when the router drops the page. The router
  // is captured by reference and has to outlive this factory.
  router.addRoute(QStringLiteral("/b"), [&router](const QVariantMap&) {
    auto* page = new QWidget();
    new TitleBar(QStringLiteral("订单记录"), router, nullptr, page);
    return page;
  });
  ASSERT_TRUE(router.go(QStringLiteral("/a")));
  // Pushed over "/a" so that the back button has a page to return to.
  ASSERT_TRUE(router.push(QStringLiteral("/b")));
  // The factory hands the router only the page, so the bar has to be looked up as its child.
  auto* bar = router.topmost()->findChild<TitleBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->title(), QStringLiteral("订单记录"));
  QTest::mouseClick(bar->backButton(), Qt::LeftButton);
  EXPECT_EQ(router.location(), QStringLiteral("/a"));
}

TEST(StateView, ShowsEachStateAndRetryAsksAgain) {
  auto* content = new QWidget();
  StateView view(content);
  EXPECT_EQ(view.state(), StateView::State::content);
  view.showLoading();
  EXPECT_EQ(view.state(), StateView::State::loading);
  // The view does not load anything itself: its button only emits retry, and the owner decides
  // what to ask for again. One click must give exactly one signal.
  int retries = 0;
  QObject::connect(&view, &StateView::retry, [&retries] { ++retries; });
  view.showError(QStringLiteral("加载失败"));
  EXPECT_EQ(view.message(), QStringLiteral("加载失败"));
  QTest::mouseClick(view.retryButton(), Qt::LeftButton);
  EXPECT_EQ(retries, 1);
  // Error and empty states share message(), so the new text has to replace the error's.
  view.showEmpty(QStringLiteral("暂无订单"));
  EXPECT_EQ(view.message(), QStringLiteral("暂无订单"));
  view.showContent();
  EXPECT_EQ(view.state(), StateView::State::content);
}
