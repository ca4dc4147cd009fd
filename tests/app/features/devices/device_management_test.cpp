// The device-management screen against quorvel-service: one account signed
// in on four devices (this one and three clients of their own, each with its
// own device id), deleting one and signing out all others, what is offered
// when the list does not tell this device apart, a failed list and limit
// text, and times that cannot be read.

#include "app/core/router/router.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/progress_dialog.h"
#include "app/features/common/views/state_view.h"
#include "app/features/devices/state/device_list.h"
#include "app/features/devices/views/device_cards.h"
#include "app/features/devices/views/device_management_screen.h"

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

// The account signed in on another device: a client of its own.
struct Elsewhere {
  // A store of its own keeps this client's sign-in apart from this device's and from the other
  // clients'.
  std::unique_ptr<PreferenceStore> store;
  MemoryCredentialStore credentials;
  // Holds plain pointers to the store and the credentials, so it is declared after both and
  // destroyed before them. The scope shares it and is destroyed first of all.
  std::shared_ptr<SessionStore> session;
  AppScope scope;
  ApiClient& api() { return scope.get<ApiClient>(); }
  // Asks the service with this client's own sign-in: 0 while it is valid, 401 once it has been
  // ended.
  qint64 userInfoCode() { return runSync(api().get(QStringLiteral("/api/get_userinfo"))).errorCode; }
};

// The base fixture brings the service and this device's client; this one adds a signed-in account,
// more clients of the same account and the screen under test. A test signs in the others, sets
// faults, calls build and then waits for loaded, in that order, because building the screen is
// what starts its requests.
struct DevicesWorld : test::AuthWorld {
  const QString account = QStringLiteral("13900001111");
  const QString password = QStringLiteral("device-pass-1");
  Router router;
  QWidget window;
  std::shared_ptr<Auth> auth;
  // Held by pointer, so references returned by signInElsewhere stay valid when the vector grows.
  std::vector<std::unique_ptr<Elsewhere>> others;
  // Becomes null by itself when the screen is deleted, so a test may delete the screen and
  // TearDown can still delete what is left.
  QPointer<DeviceManagementScreen> screen;

  void SetUp() override {
    test::AuthWorld::SetUp();
    auth = scope.watch<Auth>();
    signUp(*auth, account, password);  // this device: "测试电脑", windows
    ASSERT_TRUE(auth->value().isLoggedIn);
    window.resize(395, 740);
  }

  // Deletes the screen while the router, window and clients are still alive. When a test built
  // none, this deletes null, which does nothing.
  void TearDown() override { delete screen.data(); }

  // Signs the same account in through a separate client and keeps that client in `others`. The
  // service then sees one more device, whose sign-in the test can check later.
  Elsewhere& signInElsewhere(const Device& device) {
    auto other = std::make_unique<Elsewhere>();
    // One preference file per device id, so device ids must differ within a test or two clients
    // would share a file.
    other->store = PreferenceStore::open(dir.file(device.id + QStringLiteral(".json")));
    other->session = std::make_shared<SessionStore>(other->store.get(), &other->credentials);
    // The session is put into the scope before api() is first called, so the client taken from
    // that scope works with this session and not with a default one.
    other->scope.override(other->session);
    setUpClient(other->api(), service.baseUrl(), device);
    // This Auth is only needed for the login. The sign-in stays in the session after it is
    // destroyed, and later api() calls use it.
    Auth signIn(other->api(), *other->session);
    EXPECT_EQ(runSync(signIn.login(account, password, AuthType::phone)), std::nullopt);
    others.push_back(std::move(other));
    // `other` has been moved from by now, so the reference has to come from the vector.
    return *others.back();
  }

  // Three more devices, signed in after this one, in this order.
  void signInOnThreeMoreDevices() {
    // The order fixes the indexes used below: others[0] is the phone, others[1] the MacBook and
    // others[2] the Linux machine.
    signInElsewhere({QStringLiteral("fx_phone"), QStringLiteral("小米手机"), QStringLiteral("android")});
    signInElsewhere({QStringLiteral("fx_mac"), QStringLiteral("MacBook"), QStringLiteral("macos")});
    signInElsewhere({QStringLiteral("fx_linux"), QStringLiteral("开发机"), QStringLiteral("linux")});
  }

  // A screen from an earlier call has to be deleted first, or it would stay in the window with
  // nothing pointing to it. The window is shown as well, because isVisible() is false for a child
  // of a hidden window.
  DeviceManagementScreen* build() {
    screen = new DeviceManagementScreen(router, scope, &window);
    screen->resize(window.size());
    window.show();
    screen->show();
    return screen;
  }

  // The list and the limit text load separately, so both must have left the loading state. An
  // error also counts as loaded, so tests check the state afterwards; false means that the wait
  // ran out.
  bool loaded() {
    return waitUntil([this] {
      return screen->state()->state() != StateView::State::loading &&
             screen->limitCard()->state()->state() != InlineState::State::loading;
    });
  }

  // Collects the bodies of the requests the service has logged for one path, oldest first. Nothing
  // here clears the log, so the counts add up over a test, including repeated visits. A request
  // without a body still adds a null entry, which lets the tests count GET requests too.
  QList<Json> bodies(const char* path) {
    QList<Json> found;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) != path) continue;
      const Json body = r.value("body", Json());
      // The log may hold a body as text or as JSON. Text that does not parse gives a discarded
      // value instead of an exception, so the comparison in the test fails and not this helper.
      found << (body.is_string() ? Json::parse(body.get<std::string>(), nullptr, false) : body);
    }
    return found;
  }

  // The confirmation and the progress share the same place over the screen. The casts tell them
  // apart, so each helper gives null while the other kind is showing.
  MessageDialog* dialog() { return qobject_cast<MessageDialog*>(OverlayDialog::current(screen)); }
  ProgressDialog* progress() { return qobject_cast<ProgressDialog*>(OverlayDialog::current(screen)); }

  QStringList rowNames() {
    QStringList names;
    for (DeviceRow* row : screen->rows()) names << row->name();
    return names;
  }

  // Answers the confirmation shown over the screen with its button `index`.
  void answer(int index) {
    // Waits, so this can be called right after the click that asks. A failed ASSERT only leaves
    // this helper, not the test that called it.
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->button(index), Qt::LeftButton);
  }
};

using DeviceManagementTest = DevicesWorld;

// Sign-in times come from the real clock, so only the form can be checked: the anchors require the
// whole text to be a date with hours and minutes, which the dashes for an unreadable time would
// not match.
const QRegularExpression kShownTime(QStringLiteral("^最近登录: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));

TEST_F(DeviceManagementTest, DeletingADeviceRemovesItsRowAndEndsItsSignInAtOnce) {
  // Signed in before the screen is built, because the list is loaded once when it opens.
  signInOnThreeMoreDevices();
  build();
  ASSERT_TRUE(loaded());
  ASSERT_EQ(screen->state()->state(), StateView::State::content);
  CurrentDeviceCard* card = screen->currentCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->name(), QStringLiteral("测试电脑"));
  EXPECT_EQ(card->iconName(), QStringLiteral("desktop_windows"));
  EXPECT_TRUE(kShownTime.match(card->lastSeen()).hasMatch()) << card->lastSeen().toStdString();
  // This device appears in its card only, so four sign-ins give three rows.
  EXPECT_EQ(rowNames(), (QStringList{"小米手机", "MacBook", "开发机"}));
  QStringList icons;
  for (DeviceRow* row : screen->rows()) {
    icons << row->iconName();
    EXPECT_NE(row->deleteButton(), nullptr);
    EXPECT_TRUE(kShownTime.match(row->lastSeen()).hasMatch()) << row->lastSeen().toStdString();
  }
  EXPECT_EQ(icons, (QStringList{"smartphone", "laptop_mac", "desktop_windows"}));
  EXPECT_TRUE(screen->othersSection()->isVisible());
  EXPECT_TRUE(screen->signOutAllButton()->isVisible());
  EXPECT_EQ(screen->limitCard()->state()->state(), InlineState::State::content);
  const ApiResponse rule = runSync(api().get(QStringLiteral("/api/device_rule")));
  // Compared with what the service answers now, so a changed rule text does not break the test.
  EXPECT_EQ(screen->limitCard()->ruleText(), fromUtf8(rule.data->value("value", std::string())));

  // "删除设备" asks first, quoting the name; the progress shows until the service answers.
  service.fault(QStringLiteral("/api/revoke_device"), {{"delay_ms", 300}, {"count", 1}});
  // Read now, because the row is gone once the deletion succeeds and the id is needed to check the
  // request.
  const QString phoneId = screen->rows()[0]->device().id;
  QTest::mouseClick(screen->rows()[0]->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->title(), QStringLiteral("删除设备"));
  EXPECT_EQ(dialog()->text(), QStringLiteral("确定要删除设备 \"小米手机\" 吗？"));
  EXPECT_EQ(dialog()->button(0)->text(), QStringLiteral("删除"));
  EXPECT_EQ(dialog()->button(1)->text(), QStringLiteral("取消"));
  answer(0);
  // The answer is held back by 300 ms for this one request; without that, the progress could
  // appear and vanish between two checks.
  ASSERT_TRUE(waitUntil([this] { return progress() != nullptr; }));
  EXPECT_EQ(progress()->text(), QStringLiteral("正在删除设备..."));
  ASSERT_TRUE(waitUntil([this] { return Notice::current(screen) == QStringLiteral("已删除设备 \"小米手机\""); }));
  EXPECT_EQ(OverlayDialog::current(screen), nullptr);
  EXPECT_EQ(rowNames(), (QStringList{"MacBook", "开发机"}));
  EXPECT_EQ(bodies("/api/revoke_device"), (QList<Json>{Json{{"id", toUtf8(phoneId)}}}));
  // Removing the row is not enough: the phone's own client must be refused at the service, while
  // the MacBook's still works.
  EXPECT_EQ(others[0]->userInfoCode(), 401);
  EXPECT_EQ(others[1]->userInfoCode(), 0);

  // Cancelled: nothing is asked.
  QTest::mouseClick(screen->rows()[0]->deleteButton(), Qt::LeftButton);
  answer(1);
  // Gives a request sent by mistake time to reach the service's log before the count is checked.
  QTest::qWait(100);
  EXPECT_EQ(bodies("/api/revoke_device").size(), 1);
  EXPECT_EQ(rowNames(), (QStringList{"MacBook", "开发机"}));

  // A device that signed out meanwhile is refused: the row stays and the notice is red.
  ASSERT_EQ(runSync(others[1]->api().get(QStringLiteral("/api/login_out"))).errorCode, 0);
  // The first row is now the MacBook, others[1]. The screen has not loaded its list again, so it
  // still shows a device the service no longer knows as signed in.
  QTest::mouseClick(screen->rows()[0]->deleteButton(), Qt::LeftButton);
  answer(0);
  ASSERT_TRUE(waitUntil([this] { return Notice::current(screen) == QStringLiteral("删除失败，请稍后重试"); }));
  EXPECT_EQ(Notice::currentKind(screen), Notice::Kind::error);
  EXPECT_EQ(rowNames(), (QStringList{"MacBook", "开发机"}));
  // The refusal must not touch any other sign-in, neither the Linux machine's nor this device's.
  EXPECT_EQ(others[2]->userInfoCode(), 0);
  EXPECT_EQ(runSync(api().get(QStringLiteral("/api/get_userinfo"))).errorCode, 0);
}

TEST_F(DeviceManagementTest, SigningOutAllOthersCountsWhatTheServiceSignedOutAndKeepsTheRefusedRow) {
  signInOnThreeMoreDevices();
  build();
  ASSERT_TRUE(loaded());
  QStringList ids;
  // Collected before signing out, because the rows of the devices signed out are removed and the
  // expected requests need all three ids.
  for (DeviceRow* row : screen->rows()) ids << row->device().id;
  ASSERT_EQ(ids.size(), 3);

  service.fault(QStringLiteral("/api/revoke_device"), {{"code", 500}, {"msg", "服务繁忙"}, {"count", 1}});
  // The fault above refuses a single request, so the first of the three fails and the other two go
  // through. The notice therefore says 2 although the question said 3.
  QTest::mouseClick(screen->signOutAllButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->title(), QStringLiteral("退出所有设备"));
  EXPECT_EQ(dialog()->text(), QStringLiteral("确定要退出所有其他设备吗？这将影响 3 台设备。"));
  EXPECT_EQ(dialog()->button(0)->text(), QStringLiteral("确定"));
  answer(0);
  ASSERT_TRUE(waitUntil([this] { return Notice::current(screen) == QStringLiteral("已退出 2 台设备"); }));
  // One refusal among several still gives a success notice, which counts only what was really
  // signed out.
  EXPECT_EQ(Notice::currentKind(screen), Notice::Kind::success);
  EXPECT_EQ(OverlayDialog::current(screen), nullptr);

  // One after another in the list's order; the refused first one stays listed.
  QList<Json> asked;
  for (const QString& id : ids) asked << Json{{"id", toUtf8(id)}};
  // The log includes the refused request, so all three ids are expected. Comparing whole lists
  // also checks the order.
  EXPECT_EQ(bodies("/api/revoke_device"), asked);
  EXPECT_EQ(rowNames(), (QStringList{"小米手机"}));
  EXPECT_TRUE(screen->signOutAllButton()->isVisible());
  // These two come after the refused phone, so a failure must not stop the loop.
  EXPECT_EQ(others[1]->userInfoCode(), 401);
  EXPECT_EQ(others[2]->userInfoCode(), 401);
  // This device was never among them.
  EXPECT_EQ(runSync(api().get(QStringLiteral("/api/get_userinfo"))).errorCode, 0);
  EXPECT_TRUE(auth->value().isLoggedIn);
}

TEST_F(DeviceManagementTest, WithoutExactlyOneCurrentDeviceNothingIsOfferedForSigningOut) {
  // In the first case the text "true" does not count as a flag, so no device is current: the card
  // falls back to the unknown name and both devices become rows. In the second, true and 1 both
  // count, so two are flagged: the first fills the card, the second is shown nowhere, and only the
  // unflagged phone is a row.
  struct Case {
    const char* name;
    Json list;
    QString cardName;
    QStringList rows;
  };
  const Json seen = "2024-05-01T10:00:00Z";
  const Case cases[] = {
      {"is_self sent as the text true",
       Json::array({{{"id", "1"}, {"device_name", "测试电脑"}, {"is_self", "true"}, {"last_seen_at", seen}},
                    {{"id", "2"}, {"device_name", "小米手机"}, {"is_self", "true"}, {"last_seen_at", seen}}}),
       QStringLiteral("未知设备"), QStringList{"测试电脑", "小米手机"}},
      {"two devices flagged",
       Json::array({{{"id", "1"}, {"device_name", "测试电脑"}, {"is_self", true}},
                    {{"id", "2"}, {"device_name", "另一台"}, {"is_self", 1}},
                    {{"id", "3"}, {"device_name", "小米手机"}, {"is_self", false}}}),
       QStringLiteral("测试电脑"), QStringList{"小米手机"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the screen is built, and good for one list request only, so every case has to set
    // its own.
    service.fault(QStringLiteral("/api/device_list"), {{"data", c.list}, {"count", 1}});
    delete screen.data();
    build();
    ASSERT_TRUE(loaded());
    ASSERT_EQ(screen->state()->state(), StateView::State::content);
    EXPECT_EQ(screen->currentCard()->name(), c.cardName);
    EXPECT_EQ(rowNames(), c.rows);
    // The name of a device is shown, but without knowing which one is this device, deleting could
    // sign out the user's own session.
    for (DeviceRow* row : screen->rows()) EXPECT_EQ(row->deleteButton(), nullptr);
    EXPECT_FALSE(screen->signOutAllButton()->isVisible());
    // The list itself signs nothing out either.
    EXPECT_EQ(runSync(scope.watch<DeviceList>()->revokeAllOtherDevices()), 0);
  }
  // The screen is still that of the last case, whose devices carry no time at all, and the label
  // must be there even so.
  EXPECT_EQ(screen->currentCard()->lastSeen().startsWith(QStringLiteral("最近登录: ")), true);
  // Checked once after the loop, so it covers the buttons and the direct calls of both cases.
  EXPECT_TRUE(bodies("/api/revoke_device").isEmpty());
}

TEST_F(DeviceManagementTest, AFailedListShowsWhyWithRetryWhichAsksAgainForAFailedLimitText) {
  // Each fault is used up by one request, so both first loads fail and later ones succeed unless a
  // new fault is set.
  service.fault(QStringLiteral("/api/device_list"), {{"code", 500}, {"msg", "设备服务维护中"}, {"count", 1}});
  service.fault(QStringLiteral("/api/device_rule"), {{"code", 500}, {"msg", "规则维护中"}, {"count", 1}});
  build();
  ASSERT_TRUE(loaded());
  ASSERT_EQ(screen->state()->state(), StateView::State::error);
  EXPECT_EQ(screen->state()->message(), QStringLiteral("设备服务维护中"));
  EXPECT_TRUE(screen->state()->retryButton()->isVisible());
  // The service's message alone, as plain red text.
  InlineState* limit = screen->limitCard()->state();
  ASSERT_EQ(limit->state(), InlineState::State::error);
  EXPECT_EQ(limit->text(), QStringLiteral("规则维护中"));
  EXPECT_EQ(limit->textLabel()->textFormat(), Qt::PlainText);

  // The card's own "重试"; a refusal without a message gives the card's text.
  service.fault(QStringLiteral("/api/device_rule"), {{"code", 500}, {"msg", ""}, {"count", 1}});
  QTest::mouseClick(limit->retryButton(), Qt::LeftButton);
  // The card already shows an error before the click, so the state alone would be true at once.
  // The second logged request proves that the error is a new one.
  ASSERT_TRUE(
      waitUntil([&] { return bodies("/api/device_rule").size() == 2 && limit->state() == InlineState::State::error; }));
  EXPECT_EQ(limit->text(), QStringLiteral("加载设备限制失败"));

  // "重试" of the list asks for the list and for the failed text.
  QTest::mouseClick(screen->state()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return screen->state()->state() == StateView::State::content && limit->state() == InlineState::State::content;
  }));
  EXPECT_EQ(screen->currentCard()->name(), QStringLiteral("测试电脑"));
  // Only this device is signed in here, so the others' section and its button stay hidden.
  EXPECT_TRUE(screen->rows().isEmpty());
  EXPECT_FALSE(screen->othersSection()->isVisible());
  EXPECT_FALSE(screen->signOutAllButton()->isVisible());
  EXPECT_FALSE(screen->limitCard()->ruleText().isEmpty());
  // The list was asked for twice: the failed load and its retry.
  EXPECT_EQ(bodies("/api/device_list").size(), 2);
  // The limit text was asked for three times: the failed load, the card's own retry and the list's
  // retry.
  EXPECT_EQ(bodies("/api/device_rule").size(), 3);

  // The next visit loads the list again and keeps the text.
  delete screen.data();
  // `limit` pointed into the screen just deleted and must not be used from here on.
  build();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(bodies("/api/device_list").size(), 3);
  // Still three, because the loaded text outlives the screen, while the list is asked for on each
  // visit.
  EXPECT_EQ(bodies("/api/device_rule").size(), 3);

  // An empty list is shown as such, not as a spinner; a refusal without a
  // message says the list's own text.
  service.fault(QStringLiteral("/api/device_list"), {{"data", Json::array()}, {"count", 1}});
  delete screen.data();
  build();
  ASSERT_TRUE(loaded());
  ASSERT_EQ(screen->state()->state(), StateView::State::content);
  // An empty list has no current device, so the card shows the same fallback name as a list in
  // which none is flagged.
  EXPECT_EQ(screen->currentCard()->name(), QStringLiteral("未知设备"));
  EXPECT_EQ(screen->currentCard()->lastSeen(), QStringLiteral("最近登录: --"));
  EXPECT_FALSE(screen->othersSection()->isVisible());
  service.fault(QStringLiteral("/api/device_list"), {{"code", 40001}, {"msg", ""}, {"count", 1}});
  delete screen.data();
  build();
  ASSERT_TRUE(loaded());
  // The fallback depends on the empty message: the first part of this test shows the service's own
  // text whenever it sends one.
  EXPECT_EQ(screen->state()->message(), QStringLiteral("加载失败，请稍后重试"));
}

TEST_F(DeviceManagementTest, AnUnreadableTimeShowsDashesAndADeviceWithoutAnIdCannotBeDeleted) {
  // One rule per entry: the first has a time that is not a date, the second has no id, and the
  // third has an unknown platform. The last two give the same moment in seconds and in
  // milliseconds: 1714557600000 / 1000 = 1714557600.
  const Json list = Json::array({
      {{"id", "me"}, {"device_name", "测试电脑"}, {"platform", "windows"}, {"last_seen_at", "昨天"}, {"is_self", 1}},
      {{"device_name", "旧手机"}, {"platform", "Android"}, {"last_seen_at", 1714557600}},
      {{"id", "t1"}, {"device_name", "平板"}, {"platform", "symbian"}, {"last_seen_at", 1714557600000LL}},
  });
  service.fault(QStringLiteral("/api/device_list"), {{"data", list}, {"count", 1}});
  build();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(screen->currentCard()->name(), QStringLiteral("测试电脑"));
  EXPECT_EQ(screen->currentCard()->lastSeen(), QStringLiteral("最近登录: --"));
  // These pointers stay valid to the end, because the screen is not built again and no row is
  // removed.
  const QList<DeviceRow*> rows = screen->rows();
  ASSERT_EQ(rows.size(), 2);
  // Formatted in local time like the rows, so the test holds in any time zone.
  const QString shown =
      QStringLiteral("最近登录: ") +
      QDateTime::fromSecsSinceEpoch(1714557600).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  EXPECT_EQ(rows[0]->name(), QStringLiteral("旧手机"));
  // The platform is matched whatever its case: "Android" gives the same icon as "android" does
  // above.
  EXPECT_EQ(rows[0]->iconName(), QStringLiteral("smartphone"));
  EXPECT_EQ(rows[0]->lastSeen(), shown);
  EXPECT_EQ(rows[0]->deleteButton(), nullptr);
  // An unknown platform gets the general icon, and it does not keep the device from being deleted.
  EXPECT_EQ(rows[1]->iconName(), QStringLiteral("devices"));
  EXPECT_EQ(rows[1]->lastSeen(), shown);
  EXPECT_NE(rows[1]->deleteButton(), nullptr);

  // Signing out all others counts only the device that has an id.
  QTest::mouseClick(screen->signOutAllButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
  // Two rows are listed but only one can be signed out, so the question says 1.
  EXPECT_EQ(dialog()->text(), QStringLiteral("确定要退出所有其他设备吗？这将影响 1 台设备。"));
  answer(1);
  // The list refuses an empty id itself and answers false without asking the service, as the empty
  // request log below confirms.
  EXPECT_FALSE(runSync(scope.watch<DeviceList>()->revokeDevice(QString())));
  EXPECT_EQ(rows.size(), screen->rows().size());
  EXPECT_TRUE(bodies("/api/revoke_device").isEmpty());
}

}  // namespace
