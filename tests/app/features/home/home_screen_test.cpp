// The home screen and the node selection screen in a real window tree over
// the connect flow's world (connection_world.h): quorvel-service, the real
// core and real nodes.

#include "connection_world.h"

#include "app/core/router/router.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/state_view.h"
#include "app/features/home/views/connection_button.h"
#include "app/features/home/views/current_node_card.h"
#include "app/features/home/views/home_screen.h"
#include "app/features/home/views/latency_chip.h"
#include "app/features/home/views/mode_selector.h"
#include "app/features/home/views/service_mode_selector.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/home/state/connection_prompts.h"
#include "app/features/main/views/main_screen.h"
#include "app/features/invite/views/pulsating_invite_button.h"
#include "app/core/window/window_notifier.h"
#include "app/features/nodes/views/node_selection_screen.h"
#include "app/features/nodes/views/region_flag.h"
#include "libcore/fake_kde_session.h"
#include "platform/desktop/fake_desktop.h"

#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include "app/features/common/views/spinner.h"

#include <QLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace quorvel;
using test::Orchestrator;
using test::borrowed;
using test::runSync;

// Pins down where latencyLook changes its wording and tone, then checks that the chip follows the
// same rule. The pure function gets a table; the widget only needs one value on each side of the
// spinner's switch.
TEST(LatencyChipLook, ColoursAndWordsFollowTheDelay) {
  using T = LatencyLook::Tone;
  struct Case {
    qint64 delay;
    bool testing;
    LatencyLook look;
  };
  // Rows come in pairs around each limit: 49 is good and 50 fair, 99 is fair and 100 poor, 65000
  // still prints as a number and 65001 reads as timed out. A delay of 0 counts as not measured yet
  // even with the flag off, and the flag wins over a real delay, as in the row with 120.
  for (const Case& c : {Case{0, false, {"测试中", T::testing}}, Case{120, true, {"测试中", T::testing}},
                        Case{1, false, {"1 ms", T::good}}, Case{49, false, {"49 ms", T::good}},
                        Case{50, false, {"50 ms", T::fair}}, Case{99, false, {"99 ms", T::fair}},
                        Case{100, false, {"100 ms", T::poor}}, Case{65000, false, {"65000 ms", T::poor}},
                        Case{65001, false, {"超时", T::timedOut}}, Case{65535, false, {"超时", T::timedOut}}}) {
    EXPECT_EQ(latencyLook(c.delay, c.testing), c.look) << c.delay;
  }
  // The chip turns a spinner beside "测试中" only.
  LatencyChip chip;
  // The chip itself is never shown here, so isVisible would be false whatever its state.
  // isVisibleTo asks whether the spinner would be seen if the chip were.
  chip.showLatency(0, false);
  EXPECT_TRUE(chip.spinner()->isVisibleTo(&chip));
  chip.showLatency(42, false);
  EXPECT_FALSE(chip.spinner()->isVisibleTo(&chip));
}

namespace {

// Puts the home and node selection screens on a router over the connected world of Orchestrator.
// Tests drive the widgets and read the results back from them, from the options and from the
// service's request log.
struct Screens : Orchestrator {
  Router router;
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  HomeScreen* home = nullptr;

  // The base runs first because it fills the scope and creates the repository that the screens are
  // built over. The routes must be added before go, which builds the home screen through its
  // factory.
  void SetUp() override {
    Orchestrator::SetUp();
    service.admin("POST", QStringLiteral("/__admin/update"), {{"mode", "none"}});
    // The scope gets a pointer that does not own: the fixture's unique_ptr keeps the repository,
    // which therefore has to outlive every use through the scope.
    scope.override(borrowed(*repository));
    // The factory keeps the screen it builds in `home`, so the pointer is null until the route is
    // first opened and follows the latest build after that.
    router.addRoute(QStringLiteral("/home"), [this](const QVariantMap&) -> QWidget* {
      home = new HomeScreen(router, scope, opener, clipboard);
      return home;
    });
    router.addRoute(QStringLiteral("/nodes"),
                    [this](const QVariantMap&) -> QWidget* { return new NodeSelectionScreen(router, scope); });
    router.view()->resize(420, 760);
    router.view()->show();
    ASSERT_TRUE(router.go(QStringLiteral("/home")));
    // Checks with isVisible and the animation checks depend on a window that is really on screen,
    // so no test starts before the window system has exposed it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(router.view()));
  }
  // The window is hidden while the scope and the connection still exist; only then does the base
  // drop the status sync, abort the connection and take its own world down.
  void TearDown() override {
    router.view()->hide();
    Orchestrator::TearDown();
  }
  // Null whenever another screen is on top, so callers assert on it before use.
  NodeSelectionScreen* nodesScreen() { return qobject_cast<NodeSelectionScreen*>(router.topmost()); }
};

}  // namespace

// Follows one connection through the button's labels: idle, connecting, connected, two reconnects
// by mode taps, and idle again. Each wait on a label runs the event loop until the state holders
// have moved the screen on.
TEST_F(Screens, AFreshInstallConnectsFromTheHomeScreenAndShowsTimeAndLatency) {
  // The first show selects automatic matching.
  ASSERT_TRUE(test::waitUntil([&] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  EXPECT_EQ(home->connectButton()->label(), QStringLiteral("点击连接"));
  EXPECT_EQ(home->statusLabel()->text(), QStringLiteral("● 未连接"));
  EXPECT_FALSE(home->connectButton()->animating());  // nothing moves while idle

  home->connectButton()->button()->click();
  // Connecting is a passing state. The checks after this wait do not return to the event loop, so
  // the screen cannot move on to connected between them.
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("连接中"); }));
  EXPECT_FALSE(home->connectButton()->button()->isEnabled());
  EXPECT_TRUE(home->connectButton()->spinning());
  EXPECT_FALSE(home->connectButton()->pulsing());
  EXPECT_FALSE(home->modeSelector()->card(VpnMode::secure)->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("已连接"); }));
  EXPECT_EQ(home->statusLabel()->text(), QStringLiteral("● 已连接"));
  EXPECT_TRUE(home->connectButton()->pulsing());
  EXPECT_FALSE(home->connectButton()->spinning());
  // Covered by another screen, the rings stop; back on top, they run again.
  router.push(QStringLiteral("/nodes"));
  EXPECT_FALSE(home->connectButton()->animating());
  router.pop();
  EXPECT_TRUE(home->connectButton()->pulsing());
  // The caption carries the connected time after its first line. Waiting until it no longer ends
  // in zeros shows that the clock runs, not merely that it is drawn.
  EXPECT_TRUE(test::waitUntil([&] { return !home->connectButton()->caption().endsWith(QStringLiteral("00:00:00")); }));
  EXPECT_TRUE(home->connectButton()->caption().startsWith(QStringLiteral("网络加速中\n")));
  // With testing and timed out ruled out, only good, fair and poor remain, so a delay must really
  // have been measured. The check's address points at the test's own service, set by CheckedAt.
  EXPECT_TRUE(test::waitUntil([&] {
    const LatencyLook& look = home->nodeCard()->chip()->look();
    return home->nodeCard()->chip()->isVisible() && look.tone != LatencyLook::Tone::testing &&
           look.tone != LatencyLook::Tone::timedOut;
  })) << home->nodeCard()->chip()->text().toStdString();

  // A mode tap reconnects in the other mode; a tap while connected disconnects.
  home->modeSelector()->card(VpnMode::secure)->click();
  // The disconnecting label has to be seen first. Without this wait the next one would be met at
  // once by the connection that is about to go down.
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("断开中"); }));
  EXPECT_TRUE(home->connectButton()->spinning());
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("已连接"); }));
  EXPECT_EQ(app.options.region().value(), singbox::Region::other);
  home->modeSelector()->card(VpnMode::fast)->click();
  // The label alone would match the connection still up from the secure mode, so the stored region
  // is part of the condition too.
  ASSERT_TRUE(test::waitUntil([&] {
    return app.options.region().value() == singbox::Region::cn && home->connectButton()->label() == QStringLiteral("已连接");
  }));

  home->connectButton()->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("点击连接"); }));
  EXPECT_FALSE(home->nodeCard()->chip()->isVisible());
  EXPECT_FALSE(home->connectButton()->animating());
}

TEST_F(Screens, AConnectionWhoseDesktopProxyCannotBeSetSaysSoAndStaysUp) {
  // A desktop (KDE here) that refuses every change of its proxy settings.
  libcore_test::FakeKdeSession kde(app.dir.path().toStdString(), "fail-writes");
  ASSERT_TRUE(test::waitUntil([&] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  // A fresh installation starts in system proxy mode, so this connect tries to change the
  // desktop's proxy. The fake session must already be in place by now.
  home->connectButton()->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("已连接"); }));
  // Read from the screen and not from `prompts`: the recorder only appends texts to its lists and
  // shows nothing, so a visible notice comes by another way.
  EXPECT_TRUE(test::waitUntil(
      [&] { return Notice::current(router.topmost()) == QStringLiteral("未能设置系统代理，部分应用可能未加速"); }));
  EXPECT_EQ(home->statusLabel()->text(), QStringLiteral("● 已连接"));
}

// The label reads connected both before and after the second tap, so it cannot show a reconnect by
// itself. The captured log line is the evidence, and the capture has to begin before the tap.
TEST_F(Screens, ATapWithChangedOptionsReconnectsInsteadOfDisconnecting) {
  test::LogCapture log;
  ASSERT_TRUE(test::waitUntil([&] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  home->connectButton()->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("已连接"); }));
  runSync(app.options.blockAds().update(true));  // differs from what the core was given
  // The tap chooses between disconnecting and reconnecting, so the screen must have noticed the
  // changed option before the button is clicked.
  ASSERT_TRUE(test::waitUntil([&] { return home->optionsDifferFromTheCore(); }));
  home->connectButton()->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("active profile changed, reconnecting")); }));
  EXPECT_TRUE(test::waitUntil([&] { return provider->isConnected(); }));
  EXPECT_EQ(home->connectButton()->label(), QStringLiteral("已连接"));
}

TEST_F(Screens, AFailedSectionRetriesAloneAndChoosingARegionPopsAndConnects) {
  // The fault is set before the screen opens, because opening it starts loading both lists. Only
  // the free list fails; the full list has its own path and still loads.
  service.fault(QStringLiteral("/api/region_list_free"), {{"http_status", 500}, {"code", 500}, {"msg", ""}});
  // Emits the card's signal directly instead of simulating a click. The screen is pushed within
  // the emit, since the next line already reads it from the router.
  emit home->nodeCard()->tapped();
  ASSERT_NE(nodesScreen(), nullptr);
  NodeSelectionScreen* nodes = nodesScreen();
  // The two sections load independently and in no fixed order, so the wait covers both outcomes
  // together.
  ASSERT_TRUE(test::waitUntil([&] {
    return nodes->freeSection()->state() == StateView::State::error &&
           nodes->fullSection()->state() == StateView::State::content;
  }));
  EXPECT_EQ(nodes->freeSection()->message(), QStringLiteral("加载失败"));
  EXPECT_EQ(nodes->freeSection()->errorIcon(), QStringLiteral("cloud_off"));
  // A heading only over regions: not over the failure, not over nothing.
  EXPECT_FALSE(nodes->heading(true)->isVisibleTo(nodes));
  EXPECT_TRUE(nodes->heading(false)->isVisibleTo(nodes));

  service.clearFaults();
  // Emptying the request log makes the counts below start at the retry; otherwise the first load
  // of both lists would be counted as well.
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  nodes->freeSection()->retryButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return nodes->freeSection()->state() == StateView::State::content; }));
  EXPECT_TRUE(nodes->heading(true)->isVisibleTo(nodes));
  // requested compares whole paths, so the free list's request is not counted under the shorter
  // path of the full list. One and none together show that the retry reloads its own section
  // alone.
  EXPECT_EQ(requested("/api/region_list_free").size(), 1);
  EXPECT_TRUE(requested("/api/region_list").isEmpty());

  QWidget* japan = nullptr;
  // Items are found by object name, which does not depend on the language or order of the list.
  // The cast further down relies on the items being push buttons.
  for (QWidget* item : nodes->items()) {
    if (item->objectName() == QStringLiteral("free_1")) japan = item;
  }
  ASSERT_NE(japan, nullptr);
  static_cast<QPushButton*>(japan)->click();
  ASSERT_TRUE(test::waitUntil([&] { return router.topmost() == home; }));
  EXPECT_EQ(home->nodeCard()->name(), QStringLiteral("日本"));
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("已连接"); }));
  // Comparing the whole list checks the number as well as the content: exactly one node request,
  // and for the chosen region.
  EXPECT_EQ(requested("/api/node_list_free"), QStringList{R"({"iso_code":"JP"})"});
}

namespace {

// The home screen over the core without its tunnel (connection_world.h).
struct ServiceModeScreens : Screens {
  // SetUp asks for core() only after the fixture is fully constructed, so both the override and
  // this member are ready when the repository takes its reference.
  test::TunlessCore tunless{test::sharedCore()};
  SingboxService& core() override { return tunless; }
  ServiceModeSelector* section() { return home->serviceModeSelector(); }
  // The label is the same for an old and a new connection, so the number of option records tells
  // them apart. The count must match exactly: one record too many also makes the wait run out and
  // return false.
  bool connectedWith(qsizetype records) {
    return test::waitUntil([&] {
      return home->connectButton()->label() == QStringLiteral("已连接") && qsizetype(tunless.records.size()) == records;
    });
  }
};

// ... in a process that cannot open the tunnel, the prompts shown for real.
struct UnprivilegedScreens : ServiceModeScreens {
  // Uses the real platform source over a check that answers no, so the refusal takes the app's own
  // path instead of being scripted by a fake source.
  std::shared_ptr<ConnectionPlatformSource> platform() override {
    return std::make_shared<ConnectionPlatformSourceImpl>(std::make_shared<FakeElevationCheck>(false));
  }
  // Replaces the recorder, so `prompts` stays empty in these tests and dialogs are looked up on
  // the topmost screen.
  std::shared_ptr<ConnectionPrompts> shownPrompts() override { return std::make_shared<ScreenPrompts>(router); }
  // Null when no overlay is open and also when the open one is of another type, which lets the
  // tests wait for the dialog both to appear and to go.
  MessageDialog* dialog() { return qobject_cast<MessageDialog*>(OverlayDialog::current(router.topmost())); }
};

}  // namespace

TEST_F(ServiceModeScreens, TheSectionShowsTheStoredModeAndAChoiceReconnectsOnlyWhenConnected) {
  using singbox::ServiceMode;
  ASSERT_TRUE(test::waitUntil([&] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  bool captioned = false;
  for (QLabel* label : section()->findChildren<QLabel*>()) captioned |= label->text() == QStringLiteral("连接方式");
  EXPECT_TRUE(captioned);
  EXPECT_EQ(section()->texts(ServiceMode::systemProxy), (QStringList{"系统代理", "浏览器等遵循系统代理的应用走加速"}));
  EXPECT_EQ(section()->texts(ServiceMode::tun),
            (QStringList{"TUN 全局", "所有应用的 TCP 与 UDP 流量都走加速，包括游戏"}));
  // The section sits under the mode cards, whole inside the screen.
  const QRect modes = home->modeSelector()->geometry();
  const QRect cards = section()->geometry();
  EXPECT_GE(cards.top(), modes.bottom());
  EXPECT_LE(cards.bottom(), home->rect().bottom());
  // The texts wrap, so the height a card needs depends on its width. A card lower than
  // heightForWidth at its actual width would cut its text off.
  for (ServiceMode mode : {ServiceMode::systemProxy, ServiceMode::tun}) {
    EXPECT_GE(section()->card(mode)->height(), section()->card(mode)->heightForWidth(section()->card(mode)->width()));
  }
  EXPECT_TRUE(section()->highlighted(ServiceMode::systemProxy));
  // The card of the mode in force is disabled, so the current mode cannot be chosen again.
  EXPECT_FALSE(section()->card(ServiceMode::systemProxy)->isEnabled());

  // Disconnected: the choice is stored and shown, nothing connects.
  section()->card(ServiceMode::tun)->click();
  ASSERT_TRUE(test::waitUntil([&] { return app.options.serviceMode().value() == ServiceMode::tun; }));
  EXPECT_TRUE(section()->highlighted(ServiceMode::tun));
  EXPECT_FALSE(section()->highlighted(ServiceMode::systemProxy));
  EXPECT_EQ(home->connectButton()->label(), QStringLiteral("点击连接"));
  EXPECT_TRUE(tunless.records.empty());

  // While connecting no choice can be made.
  home->connectButton()->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("连接中"); }));
  EXPECT_FALSE(section()->card(ServiceMode::systemProxy)->isEnabled());
  // In Qt, click on a disabled button does nothing. The stored mode must stay TUN, and the single
  // record below shows that no second connection was started.
  section()->card(ServiceMode::systemProxy)->click();
  ASSERT_TRUE(connectedWith(1));
  EXPECT_EQ(app.options.serviceMode().value(), ServiceMode::tun);
  // Records are kept before TunlessCore switches the tunnel off, so the flag shows what the app
  // asked for and not what the core ran with.
  EXPECT_EQ(tunless.tunFlags(), std::vector<bool>{true});

  // Connected: the choice shows at once, the connection goes down and comes
  // up again with the new record.
  section()->card(ServiceMode::systemProxy)->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->connectButton()->label() == QStringLiteral("断开中"); }));
  EXPECT_TRUE(section()->highlighted(ServiceMode::systemProxy));
  EXPECT_FALSE(section()->card(ServiceMode::tun)->isEnabled());
  ASSERT_TRUE(connectedWith(2));
  EXPECT_EQ(tunless.tunFlags(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(section()->card(ServiceMode::tun)->isEnabled());
  // A single entry also proves that the earlier choice, made while disconnected, gave no notice.
  EXPECT_EQ(prompts->notices, QStringList{"正在切换连接方式…"});
}

// The home tab in the main screen at the window's fixed size, the banner
// shown: every part gets the room it asks for, inside the tab, and the
// floating invite button covers none of the controls.
TEST_F(ServiceModeScreens, TheHomeTabFitsTheWindowAndTheInviteButtonCoversNoControl) {
  // Builds a second home screen inside the main screen, apart from the fixture's `home`; the other
  // tabs get no factory. Both screens share the same scope.
  MainScreen main(router, MainScreen::Tabs{[&] { return new HomeScreen(router, scope, opener, clipboard); }, {}, {}});
  main.resize(WindowNotifier::width, WindowNotifier::height);
  main.show();
  main.setLocation(QStringLiteral("/home"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  auto* tab = qobject_cast<HomeScreen*>(main.tab(0));
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return tab->bannerSlot()->isVisible(); }));
  QTest::qWait(1500);  // the parts have slid in
  // A layout given less than its minimum height squeezes or overlaps its parts, so this comparison
  // catches a tab that has outgrown the window.
  EXPECT_LE(tab->layout()->minimumSize().height(), tab->height());
  const QRect invite = main.inviteButton()->geometry();
  QList<QWidget*> controls{tab->nodeCard(), tab->connectButton()};
  for (auto mode : {VpnMode::fast, VpnMode::secure}) controls << tab->modeSelector()->card(mode);
  for (auto mode : {singbox::ServiceMode::systemProxy, singbox::ServiceMode::tun}) {
    controls << tab->serviceModeSelector()->card(mode);
  }
  for (QWidget* control : controls) {
    SCOPED_TRACE(std::string(control->metaObject()->className()) + " " + control->objectName().toStdString());
    // geometry is relative to a widget's direct parent, and the cards are nested at different
    // depths. Mapping each corner to the tab gives one common frame for the comparison.
    EXPECT_TRUE(tab->rect().contains(QRect(control->mapTo(tab, QPoint(0, 0)), control->size())));
    EXPECT_GE(control->height(), control->minimumSizeHint().height());
    // The dial's stage is mostly room for the rings: its disc counts.
    QWidget* solid = control == tab->connectButton() ? tab->connectButton()->button() : control;
    EXPECT_FALSE(QRect(solid->mapTo(&main, QPoint(0, 0)), solid->size()).intersects(invite));
  }
  // Over another tab it goes back down.
  main.setLocation(QStringLiteral("/profile"));
  // y grows downwards, so a larger value means a lower position.
  EXPECT_GT(main.inviteButton()->y(), invite.y());
}

// Tries TUN without the privilege twice, first from idle and then over a running system proxy
// connection. Both attempts must end disconnected with the dialog, and neither may hand the core a
// record.
TEST_F(UnprivilegedScreens, TunModeWithoutTheHelpersPrivilegeIsRefusedWithItsDialog) {
  using singbox::ServiceMode;
  ASSERT_TRUE(test::waitUntil([&] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  section()->card(ServiceMode::tun)->click();
  ASSERT_TRUE(test::waitUntil([&] { return app.options.serviceMode().value() == ServiceMode::tun; }));
  home->connectButton()->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->title(), QStringLiteral("无法使用 TUN 模式"));
  EXPECT_EQ(dialog()->text(), QStringLiteral("TUN 模式需要隧道助手的网络管理权限，但它没有安装或没有权限。"
                                             "请重新安装 Quorvel，或在“连接方式”中改用系统代理。"));
  ASSERT_NE(dialog()->button(0), nullptr);
  EXPECT_EQ(dialog()->button(0)->text(), QStringLiteral("知道了"));
  EXPECT_EQ(dialog()->button(1), nullptr);
  EXPECT_EQ(home->connectButton()->label(), QStringLiteral("点击连接"));
  EXPECT_TRUE(tunless.records.empty());  // refused before the core was asked
  QTest::mouseClick(dialog()->button(0), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return dialog() == nullptr; }));

  // As the dialog says: the system proxy connects.
  section()->card(ServiceMode::systemProxy)->click();
  ASSERT_TRUE(test::waitUntil([&] { return app.options.serviceMode().value() == ServiceMode::systemProxy; }));
  home->connectButton()->button()->click();
  // Expecting one record here counts the system proxy connection alone, as the refused attempt
  // before it left none.
  ASSERT_TRUE(connectedWith(1));

  // TUN while connected: the local proxy stops, and the same dialog.
  section()->card(ServiceMode::tun)->click();
  ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->title(), QStringLiteral("无法使用 TUN 模式"));
  EXPECT_EQ(home->connectButton()->label(), QStringLiteral("点击连接"));
  // Still only the system proxy's record: the switch stopped the connection, but its TUN options
  // never reached the core.
  EXPECT_EQ(tunless.tunFlags(), std::vector<bool>{false});
  QTcpServer probe;  // nothing left listening on the mixed port
  // listen succeeds only if the port is free, so the old proxy must have closed its socket and not
  // merely changed the label.
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 12334));
}

TEST(RegionFlags, TwoLettersBecomeTheFlagOrStayLetters) {
  // A flag is two regional indicator symbols, counted from U+1F1E6 for A. J is 9 further, giving
  // U+1F1EF, and P is 15 further, giving U+1F1F5.
  const QString japan = QString::fromUcs4(U"\U0001F1EF\U0001F1F5");
  // Spaces and lower case are tolerated. With the second argument false the letters stay, as they
  // do for J1, whose digit has no indicator symbol; a code of three letters gives an empty string.
  EXPECT_EQ(regionFlag(QStringLiteral(" jp "), true), japan);
  EXPECT_EQ(regionFlag(QStringLiteral("JP"), false), QStringLiteral("JP"));
  EXPECT_EQ(regionFlag(QString(), true), QString());
  EXPECT_EQ(regionFlag(QStringLiteral("J1"), true), QStringLiteral("J1"));
  EXPECT_EQ(regionFlag(QStringLiteral("JPN"), true), QString());
}

namespace {

// Reads the process's resident size from Linux's /proc, where it is given in kB: a line with 81920
// kB gives 80. Returns 0 when the file cannot be opened or has no such line.
qint64 residentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
  }
  return 0;
}

}  // namespace

// Benchmark (scripts/bench-connection; not run by ctest): the longest gap
// between the ticks of a 1 ms timer on the UI thread during 20 connects and
// disconnects from the home screen, and resident memory while connected.
// Waits in an event loop of its own, never asleep, so that every gap the
// ticker sees is time the UI thread spent on the app's own work.
template <typename F>
bool spinUntil(F done, int limitMs = 20000) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  // The loop is the timer's context object, so a limit that has not run out when the function
  // returns is dropped with the loop and cannot call into a dead object.
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  check.start(1);
  // The condition may hold already, in which case the loop is not entered. Asking once more at the
  // end tells success from a loop that the time limit ended.
  if (!done()) loop.exec();
  return done();
}

// GoogleTest skips tests with the DISABLED_ prefix unless disabled tests are asked for explicitly.
TEST_F(Screens, DISABLED_TheUiNeverStallsWhileConnecting) {
  ASSERT_TRUE(test::waitUntil([&] { return home->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); }));
  provider->setStopWait(std::chrono::milliseconds(0));
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer ticker;
  // Qt's default coarse timers may shift their ticks, which would show up as gaps that the app did
  // not cause.
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // The first tick has no predecessor to measure from. Each gap includes the timer's own
    // interval, so an idle thread still shows about 1 ms.
    if (last) longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start(1);
  qint64 rss = 0;
  for (int i = 0; i < 20; ++i) {
    home->connectButton()->button()->click();
    ASSERT_TRUE(spinUntil([&] { return home->connectButton()->label() == QStringLiteral("已连接"); }));
    // Sampled while connected, and the highest of all rounds is kept, so growth from one round to
    // the next shows in the result.
    rss = std::max(rss, residentMiB());
    home->connectButton()->button()->click();
    ASSERT_TRUE(spinUntil([&] { return home->connectButton()->label() == QStringLiteral("点击连接"); }));
  }
  // The figures are printed and not asserted. The gap is kept in nanoseconds, so 16000000 prints
  // as 16.0 ms.
  std::printf("home screen: longest UI stall %.1f ms over 20 connects (target 16 ms); resident %lld MiB connected "
              "(this test process, with its servers' clients; target 80 MB)\n",
              double(longest) / 1e6, static_cast<long long>(rss));
}
