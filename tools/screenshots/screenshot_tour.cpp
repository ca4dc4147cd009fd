// quorvel_screenshots: builds the real shell (QuorvelApp, its router and the
// window) against a running quorvel-service, walks its screens the way a
// person would, and saves a PNG of the window at each stop.
//
//   quorvel_screenshots --deployment FILE --service URL --admin-key-file FILE --out DIR
//
// scripts/screenshots starts the service and runs this under Xvfb; the admin
// key file is the one the service wrote (its /__admin calls need the key). The data
// folder is a fresh temporary one; the session token stays in memory.

#include "app/core/device/device_info.h"
#include "app/core/network/api_client.h"
#include "app/core/network/api_setup.h"
#include "app/core/network/session_store.h"
#include "app/core/theme/app_theme.h"
#include "app/core/window/window_notifier.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/common/views/picture_viewer.h"
#include "app/features/feedback/state/feedback_images.h"
#include "app/features/feedback/views/feedback_history_screen.h"
#include "app/features/feedback/views/feedback_screen.h"
#include "app/features/feedback/views/feedback_tile.h"
#include "app/features/devices/views/device_cards.h"
#include "app/features/devices/views/device_management_screen.h"
#include "app/features/home/views/connection_button.h"
#include "app/features/home/views/current_node_card.h"
#include "app/features/home/views/home_screen.h"
#include "app/features/home/views/latency_chip.h"
#include "app/features/home/views/service_mode_selector.h"
#include "app/features/nodes/views/node_selection_screen.h"
#include "app/features/notifications/state/bulletin_lists.h"
#include "app/features/notifications/views/bulletin_banner.h"
#include "app/features/notifications/views/notifications_screen.h"
#include "app/features/orders/views/order_item.h"
#include "app/features/orders/views/orders_screen.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/profile/views/profile_header_card.h"
#include "app/features/profile/views/profile_screen.h"
#include "app/features/subscription/state/vip_plans.h"
#include "app/features/subscription/views/plan_card.h"
#include "app/features/subscription/views/subscription_screen.h"
#include "app/features/subscription/views/subscription_sections.h"
#include "app/features/subscription/views/vip_dialogs.h"
#include "app/features/update/state/app_config.h"
#include "app/features/update/views/update_dialog.h"
#include "app/features/web/views/about_screen.h"
#include "app/features/web/views/web_page_screen.h"
#include "app/quorvel_app.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "orv_singbox_plugin/core/utils/json_lenient.h"
#include "orv_singbox_plugin/features/connection/data/connection_repository.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "orv_singbox_plugin/singbox/service/ffi_singbox_service.h"
#include "platform/credential_store/memory_credential_store.h"
#include "platform/desktop/app_activation.h"
#include "platform/desktop/fake_desktop.h"
#include "platform/desktop/image_picker.h"
#include "platform/elevation/fake_elevation_check.h"
#include "tools/reference-service/admin_call.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace quorvel;

// Ends the tour at the first problem: the exception leaves Tour and is caught in main, which
// prints the text and exits with 1. PNG files already written stay in the output folder.
[[noreturn]] void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

// Runs a coroutine to its end (a tool: a nested loop is fine here).
template <typename T>
T await(QCoro::Task<T> task) {
  // One of the two slots, value or error, is filled when the coroutine ends, and together they
  // also tell whether it has ended at all. Tasks that depend on timers or network replies progress
  // because the nested loop keeps delivering events.
  QEventLoop loop;
  std::optional<T> value;
  std::exception_ptr error;
  // The lambda captures locals by reference, which holds only because await does not return before
  // the coroutine has reached its end. The task is passed by value so that it lives in the
  // coroutine's own frame.
  auto run = [&](QCoro::Task<T> t) -> QCoro::Task<> {
    try {
      value.emplace(co_await std::move(t));
    } catch (...) {
      // Kept and rethrown after the loop, so a failure in the task reaches the caller of await as
      // an ordinary exception instead of staying inside the coroutine.
      error = std::current_exception();
    }
    loop.quit();
  };
  auto running = run(std::move(task));
  // A task that never suspends has finished by now, and its quit() came before any exec(). Such a
  // quit is not remembered, so entering the loop then would wait forever; the test of both slots
  // avoids that.
  if (!value && !error) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// std::optional cannot hold void, so a task without a result is wrapped in one that yields true,
// and the template above does the waiting. Overload resolution prefers this plain function for
// Task<>, while the wrapped Task<bool> goes to the template, so there is no recursion.
void await(QCoro::Task<> task) {
  auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  await(wrapped(std::move(task)));
}

// Reports each address as not opened. The payment flow in subscription() takes its clipboard path
// because of this answer.
class RefusingOpener : public DesktopUrlOpener {
 public:
  bool open(const QUrl&) override { return false; }
};

// Hands out prepared file paths from the front of the list, one per pick, and no picture once the
// list is empty. feedback() fills the list with three files and then presses the add button three
// times, so the order of the files decides which picture meets which upload fault.
class QueuedPicker : public DialogImagePicker {
 public:
  QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.takeFirst();
  }
  QStringList files;
};

class Tour {
 public:
  // Prepares the scope for run(): replacements first, then the parts that use them. The order
  // matters, since the session store is built on the preference store, and the API client, the
  // profiles, the core service and the window are set up only after the session store is in place.
  // Any failure throws, so a constructed Tour is ready to run.
  Tour(const QString& deployment, const QString& service, const QString& adminKeyFile, const QString& out)
      : serviceUrl_(service), adminKey_(reference::readAdminKey(adminKeyFile)), out_(out) {
    if (adminKey_.isEmpty()) fail(QStringLiteral("cannot read the admin key from ") + adminKeyFile);
    if (!data_.isValid()) fail(QStringLiteral("no temporary folder"));
    scope_.override(std::make_shared<AppDirectoriesHolder>(data_.path()));
    // No tunnel is ever opened on this machine: the tour's process counts as
    // one that cannot (no tunnel helper with its capability), so TUN mode
    // ends in its refusal.
    scope_.overrideFactory<ConnectionRepositoryImpl>([](AppScope& s) {
      // Read when the factory is called, by way of the scope passed to it, so it gets the
      // temporary folder registered just above.
      const AppDirectories directories = s.get<AppDirectoriesHolder>().value();
      return std::make_shared<ConnectionRepositoryImpl>(
          directories, s.get<FFISingboxService>(),
          std::make_shared<ConnectionPlatformSourceImpl>(std::make_shared<FakeElevationCheck>(false)),
          std::make_shared<ConfigOptionRepositoryImpl>(s), ProfilePathResolver(directories.workingDir));
    });
    // No browser is ever started: the payment page's address is refused.
    scope_.override<DesktopUrlOpener>(std::make_shared<RefusingOpener>());
    // No file dialog: the pictures are the tour's own.
    scope_.override<DialogImagePicker>(picker_);
    // The deployment file supplies all settings except the three addresses replaced below, which
    // all point at the service given on the command line. A file that cannot be loaded stops the
    // tour with the loader's own message.
    auto settings = DeploymentSettings::load(deployment);
    if (!settings.ok()) fail(settings.error());
    DeploymentSettings s = std::move(settings).value();
    s.serviceBaseUrl = service;
    s.storageUploadUrl = service + QStringLiteral("/upload");  // the service stands in for the storage
    s.connectivityCheckUrl = service + QStringLiteral("/generate_204");  // the latency tests reach it
    scope_.override(std::make_shared<DeploymentSettings>(std::move(s)));
    // The next line takes the address of the store itself, so the handle must have finished
    // opening it first.
    await(scope_.get<PreferenceStoreHandle>().ready());
    // The session store receives raw pointers to the preference store and to credentials_, so both
    // must outlive it. The member order at the end of the class sees to that for credentials_.
    scope_.override(std::make_shared<SessionStore>(&scope_.get<PreferenceStoreHandle>().store(), &credentials_));
    await(scope_.get<DeviceInfo>().ensureInitialized());
    configureApiClient(scope_);
    await(scope_.get<ProfileRepositoryImpl>().init());
    scope_.get<FFISingboxService>().init();
    await(scope_.get<WindowNotifier>().build());
  }

  // The stops build on each other and cannot be freely reordered. The guest sign-in leads to the
  // main screen, the payment in subscription() creates the order that orders() lists and the
  // membership that member() waits for, and later stops rely on the user still being signed in.
  void run() {
    QDir().mkpath(out_);
    scope_.get<QuorvelApp>().start();
    waitUntil([this] { return window()->isVisible(); }, "the window is shown");

    // Onboarding: three pages, each after its fade-in.
    for (const char* name : {"onboarding-1", "onboarding-2", "onboarding-3"}) {
      settle(1300);
      shot(name);
      // The last onboarding page has its own button caption, so clicking the usual one there would
      // end in "no button".
      const QString next = QString::fromLatin1(name) == QLatin1String("onboarding-3") ? QStringLiteral("开始使用")
                                                                                      : QStringLiteral("下一步");
      click(next);
    }
    waitUntil([this] { return location() == QLatin1String("/login"); }, "sign-in after onboarding");
    settle(1700);  // the heading fades in over 1.5 s
    shot("login-phone-password");
    focusInput(QStringLiteral("请输入手机号"));
    settle(400);  // the focus shadow takes 200 ms
    shot("login-focused");
    // Pressed with nothing typed in, to bring out the form's messages under the inputs.
    click(QStringLiteral("登录"));
    settle(200);
    shot("login-phone-password-messages");
    click(QStringLiteral("邮箱"));
    settle(300);
    shot("login-email-password");
    click(QStringLiteral("验证码登录"));
    settle(400);
    shot("login-email-code");
    click(QStringLiteral("手机号"));
    type(QStringLiteral("请输入手机号"), QStringLiteral("13800138000"));
    click(QStringLiteral("获取"));
    // The countdown is the button's caption, so this wait has to catch it at exactly 60 s. A later
    // value such as 59s would not match.
    waitUntil([this] { return findButton(QStringLiteral("60s")) != nullptr; }, "the code countdown");
    settle(300);
    shot("login-phone-code-sent");
    // Takes the notice down so that it does not reach into later pictures. The same call follows
    // other stops that raise one.
    Notice::hide(top());
    click(QStringLiteral("密码登录"));

    // The refusal as a whole body: the sign-in is not run behind it, so it
    // leaves no device signed in (the device screen lists every sign-in).
    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/yk_login"}, {"body", R"({"code": 5001, "msg": "游客通道繁忙，请稍后再试", "data": null})"}});
    click(QStringLiteral("游客体验"));
    waitUntil([this] { return findText(QStringLiteral("游客通道繁忙，请稍后再试")); }, "the guest error box");
    settle(200);
    shot("login-guest-error");
    // The fault was set without a count, so it is removed by hand. The real guest sign-in further
    // down presses the same button and needs the true answer from /api/yk_login.
    admin("DELETE", QStringLiteral("/__admin/fault"), nullptr);
    click(QStringLiteral("邮箱"));  // a kind switch clears the error
    click(QStringLiteral("手机号"));

    click(QStringLiteral("立即注册"));
    settle(300);
    shot("register");
    // Seven digits, against the eleven of the number typed on the sign-in screen, so that pressing
    // the register button produces the form's messages.
    type(QStringLiteral("请输入手机号"), QStringLiteral("1380013"));
    click(QStringLiteral("注册"));
    settle(200);
    shot("register-messages");
    back();

    click(QStringLiteral("忘记密码？"));
    settle(300);
    shot("forgot-password");
    click(QStringLiteral("邮箱"));
    settle(200);
    shot("forgot-password-email");
    back();

    // The same button as in the refused attempt, now answered by the service itself. From here on
    // the tour has a signed-in guest.
    click(QStringLiteral("游客体验"));
    waitUntil([this] { return location() == QLatin1String("/home"); }, "the main screen after the guest sign-in");
    settle(1200);  // the invite button's first ripple
    shot("main-home");
    home();
    profile();
    devices();
    subscription();
    orders();
    member();
    notifications();
    feedback();
    webPages();
    dialogs();
  }

  // The service's pages in the embedded web view (the real engine), and the
  // about screen.
  void webPages() {
    // The guest's account screens first.
    router().push(QStringLiteral("/bind-account"));
    settle(300);
    shot("bind-account");
    back();
    router().push(QStringLiteral("/account-deletion"));
    settle(300);
    shot("account-deletion");
    back();
    router().push(QStringLiteral("/about"));
    // The cast directly after push relies on the router having made the new screen the topmost one
    // by the time push returns. Where a click opens a screen, the tour waits for the location
    // first.
    auto* about = qobject_cast<AboutScreen*>(top());
    if (!about) fail(QStringLiteral("no about screen"));
    waitUntil([about] { return about->load()->state() == InlineState::State::content; }, "the about screen");
    settle(300);
    shot("about");
    QTest::mouseClick(about->viewButton(0), Qt::LeftButton);
    waitUntil([this] { return location() == QLatin1String("/webview"); }, "the agreement page");
    auto* agreement = qobject_cast<WebPageScreen*>(top());
    // The null test sits inside the condition, so an unexpected screen on top ends as a timeout
    // with a readable message and not as a crash. The failed page below is handled the same way.
    waitUntil([agreement] { return agreement && !agreement->loading(); }, "the agreement loaded");
    settle(800);
    shot("web-agreement");
    // Two steps back: the first leaves the web page for the about screen, the second leaves the
    // about screen.
    back();
    back();
    // A page that cannot be reached: the engine's words for it.
    router().push(QStringLiteral("/webview"), {{QStringLiteral("title"), QStringLiteral("用户协议")},
                                               {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:59998/")}});
    auto* failed = qobject_cast<WebPageScreen*>(top());
    waitUntil([failed] { return failed && !failed->problem().isEmpty(); }, "a failed page");
    settle(300);
    shot("web-load-failed");
    back();
    // Pairs of route and picture name. The name also serves as the text of the timeout message, so
    // a page that does not load is reported under the name of its picture.
    const std::pair<const char*, const char*> pages[] = {
        {"/invite", "web-invite"}, {"/customer-service", "web-customer-service"}, {"/tutorial", "web-tutorial"}};
    for (const auto& [route, name] : pages) {
      router().push(QString::fromLatin1(route));
      auto* screen = qobject_cast<WebPageScreen*>(top());
      if (!screen) fail(QStringLiteral("no web screen at ") + QString::fromLatin1(route));
      waitUntil([screen] { return !screen->loading(); }, name);
      settle(800);
      shot(name);
      back();
    }
  }

  // The home screen through a real connection (the service hands out the
  // demo nodes), the node selection screen and the optimization advice.
  void home() {
    // The home screen is a tab inside the topmost widget and not the topmost widget itself, so it
    // is searched for as a child. The profile and subscription tabs are found in the same way.
    auto* screen = top()->findChild<HomeScreen*>();
    if (!screen) fail(QStringLiteral("no home screen"));
    waitUntil([screen] { return screen->nodeCard()->name() == QStringLiteral("自动匹配最优线路"); },
              "automatic matching selected");
    // The update the service offers at the first show ("main-home") is put
    // aside: the screen itself is the subject here.
    if (auto* offer = OverlayDialog::current(screen)) offer->finish(OverlayDialog::Outcome::dismissed);
    settle(300);
    shot("home-disconnected");
    // Holds the node list back for 1500 ms so that the connecting state lasts long enough to
    // photograph. The two pictures come about 300 ms and 550 ms after it appears, both inside that
    // time.
    admin("POST", QStringLiteral("/__admin/fault"), {{"path", "/api/auto_node_list"}, {"delay_ms", 1500}});
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    waitUntil([screen] { return screen->connectButton()->label() == QStringLiteral("连接中"); }, "connecting");
    settle(300);
    shot("home-connecting");
    settle(250);  // the sync icon a quarter turn on
    shot("home-connecting-2");
    admin("DELETE", QStringLiteral("/__admin/fault"), nullptr);
    waitUntil([screen] { return screen->connectButton()->label() == QStringLiteral("已连接"); }, "connected");
    waitUntil(
        [screen] {
          // Being visible is not enough, because the chip is also shown while a test is running.
          // The wait ends when its tone is something other than testing.
          LatencyChip* chip = screen->nodeCard()->chip();
          return chip->isVisible() && chip->look().tone != LatencyLook::Tone::testing;
        },
        "a measured latency");
    settle(2100);
    shot("home-connected");
    settle(800);  // the rings a third of a pulse on
    shot("home-connected-2");

    // Given a point near the card's left edge, because QTest clicks the centre of a widget when no
    // position is passed.
    QTest::mouseClick(screen->nodeCard(), Qt::LeftButton, {}, QPoint(40, 30));
    waitUntil([this] { return location() == QLatin1String("/nodes"); }, "the node selection screen");
    auto* nodes = qobject_cast<NodeSelectionScreen*>(top());
    // Four items means that both region lists have arrived. The same screen with the free list
    // refused is waited for with three.
    waitUntil([nodes] { return nodes->items().size() == 4; }, "both region lists");
    settle(300);
    shot("nodes-loaded");
    back();
    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/region_list_free"}, {"http_status", 500}, {"code", 500}, {"msg", ""}});
    QTest::mouseClick(screen->nodeCard(), Qt::LeftButton, {}, QPoint(40, 30));
    waitUntil([this] { return location() == QLatin1String("/nodes"); }, "the node selection screen again");
    // This visit is a new screen, so the pointer is fetched again and the one from the first visit
    // is no longer used.
    nodes = qobject_cast<NodeSelectionScreen*>(top());
    // Both halves are needed: the error state alone could be reached while the other list is still
    // loading, and the picture would then show a half-filled screen. The count drops from 4 to 3
    // with the free list gone.
    waitUntil([nodes] { return nodes->freeSection()->state() == StateView::State::error && nodes->items().size() == 3; },
              "the free list failed");
    settle(300);
    shot("nodes-free-failed");
    admin("DELETE", QStringLiteral("/__admin/fault"), nullptr);
    back();

    router().push(QStringLiteral("/connection-optimization"));
    settle(300);
    shot("connection-optimization");
    back();
    // The same button now disconnects. The wait for its idle caption matters, because
    // serviceModes() expects to start disconnected.
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    waitUntil([screen] { return screen->connectButton()->label() == QStringLiteral("点击连接"); }, "disconnected");
    serviceModes(screen);
  }

  // "连接方式": TUN chosen while disconnected, then a connect that this
  // process cannot make, refused with its dialog; back to the system proxy.
  void serviceModes(HomeScreen* screen) {
    using singbox::ServiceMode;
    ServiceModeSelector* section = screen->serviceModeSelector();
    QTest::mouseClick(section->card(ServiceMode::tun), Qt::LeftButton);
    waitUntil([section] { return section->highlighted(ServiceMode::tun); }, "TUN chosen");
    settle(200);
    shot("home-service-mode-tun");
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    // Looks the dialog up anew at each call, since it does not exist yet when the polling starts.
    // The cast gives null for no dialog or for one of another kind, so the condition tests the
    // pointer before reading the title. The other dialog lambdas in this class follow the same
    // pattern.
    auto refusal = [this] { return qobject_cast<MessageDialog*>(OverlayDialog::current(top())); };
    waitUntil([&] { return refusal() && refusal()->title() == QStringLiteral("无法使用 TUN 模式"); },
              "the TUN refusal");
    settle(300);
    shot("dialog-tun-unavailable");
    QTest::mouseClick(refusal()->button(0), Qt::LeftButton);
    settle(200);
    // Puts the mode back so that the later stops do not run with TUN chosen.
    QTest::mouseClick(section->card(ServiceMode::systemProxy), Qt::LeftButton);
    waitUntil([section] { return section->highlighted(ServiceMode::systemProxy); }, "the system proxy chosen");
  }

  // The profile tab as a guest, then as a free VIP after the check-in.
  void profile() {
    click(QStringLiteral("我的"));
    auto* tab = top()->findChild<ProfileScreen*>();
    if (!tab) fail(QStringLiteral("no profile tab"));
    waitUntil([tab] { return tab->load()->state() == InlineState::State::content; }, "the profile");
    settle(700);  // the menu fades in after 400 ms
    shot("profile-guest");
    QTest::mouseClick(tab->header()->checkinButton(), Qt::LeftButton);
    // The countdown text is empty for a plain guest, so its appearance marks the check-in as
    // having taken effect on the card.
    waitUntil([tab] { return !tab->header()->countdownText().isEmpty(); }, "the free-VIP countdown");
    settle(300);
    shot("profile-free-vip");
    Notice::hide(top());
  }

  // The device screen from the profile tab's menu: the guest also signed in
  // on two more devices (by admin calls), the deletion's confirmation
  // (cancelled), then a list the service refuses.
  void devices() {
    const std::optional<User>& user = scope_.watch<Auth>()->value().user;
    if (!user) fail(QStringLiteral("no user for the device screen"));
    const long long id = user->id.toLongLong();
    // The last-seen times are set relative to the present, so the screen describes them alike on
    // every run: 5 * 3600 is 18000 seconds, or five hours ago, and 2 * 86400 is 172800 seconds, or
    // two days ago.
    const long long now = QDateTime::currentSecsSinceEpoch();
    admin("POST", QStringLiteral("/__admin/sign_in"),
          {{"id", id}, {"device_id", "tour-phone"}, {"device_name", "小米 14"}, {"platform", "android"},
           {"last_seen_at", now - 5 * 3600}});
    admin("POST", QStringLiteral("/__admin/sign_in"),
          {{"id", id}, {"device_id", "tour-mac"}, {"device_name", "MacBook Pro"}, {"platform", "macos"},
           {"last_seen_at", now - 2 * 86400}});
    click(QStringLiteral("设备管理"));
    waitUntil([this] { return location() == QLatin1String("/device-management"); }, "the device screen");
    auto* screen = qobject_cast<DeviceManagementScreen*>(top());
    if (!screen) fail(QStringLiteral("no device screen"));
    // Waits for as many rows as sign-ins were just added and for the rule text of the limit card,
    // so that both parts of the screen are filled before the picture.
    waitUntil([screen] { return screen->rows().size() == 2 && !screen->limitCard()->ruleText().isEmpty(); },
              "the devices");
    settle(300);
    shot("devices");
    QTest::mouseClick(screen->rows().first()->deleteButton(), Qt::LeftButton);
    auto confirm = [this] { return qobject_cast<MessageDialog*>(OverlayDialog::current(top())); };
    waitUntil([&] { return confirm() != nullptr; }, "the deletion's confirmation");
    settle(200);
    shot("dialog-delete-device");
    // Button 1 cancels, here and in the sign-out confirmation, while button 0 is the one that goes
    // ahead elsewhere in the tour. Mixing them up would really delete the device or end the
    // session.
    QTest::mouseClick(confirm()->button(1), Qt::LeftButton);
    settle(200);
    back();

    // A count of 1 uses the fault up on the next device list request, so no DELETE call is needed
    // afterwards. The screen has to be opened again because it is the new screen's first load that
    // meets the fault.
    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/device_list"}, {"code", 500}, {"msg", "设备服务维护中"}, {"count", 1}});
    click(QStringLiteral("设备管理"));
    waitUntil([this] { return location() == QLatin1String("/device-management"); }, "the device screen again");
    screen = qobject_cast<DeviceManagementScreen*>(top());
    waitUntil([screen] { return screen->state()->state() == StateView::State::error; }, "the failed device list");
    settle(300);
    shot("devices-failed");
    back();
  }

  // The profile tab of the member the payment made, and the sign-out
  // confirmation (cancelled).
  void member() {
    click(QStringLiteral("我的"));
    auto* tab = top()->findChild<ProfileScreen*>();
    // The badge depends on the payment made in subscription(). If that stop is skipped or moved
    // after this one, the wait here runs into its timeout.
    waitUntil([tab] { return tab->header()->memberBadgeShown(); }, "the member's card");
    settle(300);
    shot("profile-member");
    tab->signOut();
    auto confirm = [this] { return qobject_cast<MessageDialog*>(OverlayDialog::current(top())); };
    waitUntil([&] { return confirm() != nullptr; }, "the sign-out confirmation");
    settle(200);
    shot("dialog-sign-out");
    // Cancelled because notifications() and feedback() come next and work with the signed-in
    // account.
    QTest::mouseClick(confirm()->button(1), Qt::LeftButton);
    settle(200);
  }

  // The banner on the home screen (bulletins and a renewal page), a
  // bulletin in its dialog, and the notification screen's two tabs.
  void notifications() {
    // The order of the array matters: the renewal bulletin stands first and is photographed as
    // banner page 0, and the first ordinary bulletin follows as page 1.
    admin("POST", QStringLiteral("/__admin/bulletins"),
          {{"bulletins",
            Json::array({{{"title", "VIP到期提醒"}, {"content", "您的VIP将于 2026-12-20 到期"}, {"type", "vip_renewal"},
                          {"publish_time", "2026-12-16 09:00:00"}},
                         {{"title", "新增东京、新加坡高速线路"},
                          {"content", "我们新增了东京与新加坡的高速线路，会员可在线路列表中选择。"},
                          {"publish_time", "2026-12-16 08:00:00"}},
                         {{"title", "系统维护通知"},
                          {"content", "为提升服务质量，我们将于本周日凌晨 2:00-4:00 进行系统维护，期间部分线路可能短暂不可用。"},
                          {"publish_time", "2026-12-13 10:00:00"}}})}});
    click(QStringLiteral("主页"));
    auto* home = top()->findChild<HomeScreen*>();
    BannerBulletins& bulletins = scope_.get<BannerBulletins>();
    // The home screen was opened long before these bulletins existed, so they are fetched
    // explicitly. Awaiting the reload means the banner has its pages before an index is set.
    await(bulletins.reload());
    // 600000 ms is ten minutes, far longer than this stop takes.
    home->banner()->setInterval(600000);  // no page turns while the pictures are taken
    home->banner()->setCurrentIndex(0);
    settle(400);
    shot("home-banner-renewal");
    home->banner()->setCurrentIndex(1);
    settle(300);
    shot("home-banner-bulletin");
    QTest::mouseClick(home->banner(), Qt::LeftButton, {}, QPoint(60, 24));
    settle(300);
    shot("dialog-bulletin");
    if (auto* open = OverlayDialog::current(top())) open->finish(OverlayDialog::Outcome::dismissed);
    QTest::mouseClick(home->bell(), Qt::LeftButton);
    waitUntil([this] { return location() == QLatin1String("/notifications"); }, "the notification screen");
    auto* screen = qobject_cast<NotificationsScreen*>(top());
    // Waits for the list state in particular, because bulletins were just added and an empty or
    // failed tab would be the wrong picture. The personal tab below accepts any state except
    // loading.
    waitUntil([screen] { return screen->officialState() == NotificationsScreen::OfficialState::list; },
              "the official bulletins");
    settle(300);
    shot("notifications-official");
    QTest::mouseClick(screen->tabButton(NotificationsScreen::Tab::personal), Qt::LeftButton);
    waitUntil([screen] { return screen->messagesState()->state() != StateView::State::loading; }, "my messages");
    settle(300);
    shot("notifications-messages");
    back();
  }

  // The feedback form with a picture failed, one uploaded and one uploading;
  // the question before sending with a failed picture; the history with the
  // service's reply; a picture over the whole window.
  void feedback() {
    // Draws three small pictures that differ in colour and number, so they can be told apart in
    // the form. Index 0 gives the caption with number 1 and the file screenshot-1.png. They lie in
    // the temporary folder and are deleted together with it.
    QStringList files;
    const QColor colours[] = {QColor(0x3B, 0x82, 0xF6), QColor(0x10, 0xB9, 0x81), QColor(0xF5, 0x9E, 0x0B)};
    for (int i = 0; i < 3; ++i) {
      QImage image(320, 200, QImage::Format_RGB32);
      image.fill(colours[i]);
      QPainter p(&image);
      p.setPen(Qt::white);
      p.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 28));
      p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("截图 %1").arg(i + 1));
      // The painter is ended explicitly before the image is saved, so that all drawing is finished
      // and nothing is painting on the image while it is being read.
      p.end();
      files << QDir(data_.path()).filePath(QStringLiteral("screenshot-%1.png").arg(i + 1));
      image.save(files.last(), "PNG");
    }
    picker_->files = files;
    // The form is opened from the profile tab on purpose: after sending, the tour waits for the
    // location /profile, which is where the closed form leads back to.
    click(QStringLiteral("我的"));
    router().push(QStringLiteral("/feedback"));
    auto* form = qobject_cast<FeedbackScreen*>(top());
    if (!form) fail(QStringLiteral("no feedback screen"));
    auto& images = scope_.get<FeedbackImages>();
    // Meets only the first upload, as its count is 1. Waiting for that failure before the next
    // click keeps the fault from landing on the second picture.
    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/upload"}, {"http_status", 401}, {"body", R"({"error":"bad token"})"}, {"count", 1}});
    QTest::mouseClick(form->addButton(), Qt::LeftButton);
    waitUntil([&images] { return images.anyFailed(); }, "the failed picture");
    QTest::mouseClick(form->addButton(), Qt::LeftButton);
    waitUntil([&images] { return images.uploadedUrls().size() == 1; }, "the uploaded picture");
    // The third upload is held for 2500 ms and the picture is taken after about 500 ms, so the
    // form shows a failed, an uploaded and an uploading picture side by side.
    admin("POST", QStringLiteral("/__admin/fault"), {{"path", "/upload"}, {"delay_ms", 2500}, {"count", 1}});
    QTest::mouseClick(form->addButton(), Qt::LeftButton);
    form->textField()->insertPlainText(QStringLiteral("晚上八点后经常断线，切换线路也没有改善。"));
    form->typeTile(FeedbackType::connection)->click();
    settle(500);
    shot("feedback-pictures");
    // The question about failed pictures is wanted next, so the slow upload has to be over before
    // the form is submitted.
    waitUntil([&images] { return !images.anyUploading(); }, "the uploads");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    auto ask = [this] { return qobject_cast<MessageDialog*>(OverlayDialog::current(top())); };
    waitUntil([&] { return ask() != nullptr; }, "the question about the failed picture");
    settle(200);
    shot("dialog-feedback-failed-picture");
    // Button 0 sends the report in spite of the failed picture. The form then closes, which the
    // next line waits for.
    QTest::mouseClick(ask()->button(0), Qt::LeftButton);
    waitUntil([this] { return location() == QLatin1String("/profile"); }, "the report sent");

    router().push(QStringLiteral("/feedback-history"));
    auto* history = qobject_cast<FeedbackHistoryScreen*>(top());
    waitUntil([history] { return history->tiles().size() == 1; }, "the history");
    // The reply is attached to the report by its id, which is known only from the tile already
    // loaded in the history. The screen learns of the reply through the refresh below.
    admin("POST", QStringLiteral("/__admin/feedback_reply"),
          {{"id", history->tiles()[0]->item().id}, {"reply", "您好，已为您优化晚高峰线路，请更新到最新版本后再试。"}});
    QTest::mouseClick(history->refreshButton(), Qt::LeftButton);
    // Reads the tiles afresh at each poll and allows for an empty list, because a refresh may
    // clear and rebuild them. A tile pointer kept from before the click could be stale.
    waitUntil([history] { return !history->tiles().isEmpty() && !history->tiles()[0]->replyText().isEmpty(); },
              "the reply");
    settle(800);  // the pictures load
    shot("feedback-history");
    if (ReportPictures* pictures = history->tiles()[0]->pictures(); pictures && !pictures->tiles().isEmpty()) {
      QTest::mouseClick(pictures->tiles()[0], Qt::LeftButton);
      settle(300);
      shot("picture-viewer");
      // Searched from the window and not from top(), since the viewer lies over the whole window
      // and need not be a child of the current screen.
      if (auto* viewer = window()->findChild<PictureViewer*>()) viewer->close();
    }
    back();
  }

  // The subscription tab: loading, both tiers with a plan of each selected,
  // the notice, a failed plan list, no channels, and each payment dialog.
  // The system's browser is never started: the opener refuses, so the page's
  // address goes to the clipboard, and the order is paid by an admin call.
  void subscription() {
    // Set before the tab is opened, so that its plan request is the one delayed. The loading
    // picture is taken after 300 ms of the 1500.
    admin("POST", QStringLiteral("/__admin/fault"), {{"path", "/api/vip_types"}, {"delay_ms", 1500}, {"count", 1}});
    click(QStringLiteral("套餐"));
    auto* tab = top()->findChild<SubscriptionScreen*>();
    if (!tab) fail(QStringLiteral("no subscription tab"));
    settle(300);
    shot("subscription-loading");
    waitUntil([tab] { return !tab->plans()->cards().isEmpty() && !tab->channels()->tileKeys().isEmpty(); },
              "the plans and channels");
    settle(300);
    shot("subscription-vip-selected");
    // Picks the first card of the higher tier and stops there. It goes by the plan's group and not
    // by position, so it does not depend on how the cards are ordered.
    for (PlanCard* card : tab->plans()->cards()) {
      if (card->plan().group() == VipGroup::svip) {
        QTest::mouseClick(card, Qt::LeftButton);
        break;
      }
    }
    const QStringList keys = tab->channels()->tileKeys();
    QTest::mouseClick(tab->channels()->tile(keys.last()), Qt::LeftButton);
    settle(400);
    shot("subscription-svip-selected");
    auto* scroll = tab->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle(200);
    shot("subscription-notice");
    scroll->verticalScrollBar()->setValue(0);

    // The dialog for creating an order is up only while this request runs. The delay keeps it
    // there for the picture taken 300 ms after the click.
    admin("POST", QStringLiteral("/__admin/fault"), {{"path", "/api/pay_client"}, {"delay_ms", 1500}, {"count", 1}});
    click(QStringLiteral("立即支付"));
    settle(300);
    shot("dialog-creating-order");
    // From this point the flow holds an order and checks it when the application is activated
    // again. An activation signal sent earlier would have no order to verify.
    waitUntil([tab] { return tab->flow()->awaitingPayment(); }, "the order armed");
    settle(200);
    shot("subscription-payment-link-copied");
    Notice::hide(top());

    // Up to five order queries are answered with status 0, unpaid, each after 1500 ms. Five in a
    // row take 7.5 seconds, which stays within the 15 seconds that waitUntil allows for the unpaid
    // notice.
    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/order_query"}, {"delay_ms", 1500}, {"data", {{"status", 0}}}, {"count", 5}});
    // Plays the user coming back from the browser. The signal is emitted by hand because no other
    // program was ever in front.
    emit scope_.get<SystemAppActivation>().activated();
    settle(300);
    shot("dialog-verifying-order");
    waitUntil([this] { return Notice::current(top()) == QStringLiteral("支付失败,请联系客服"); }, "the unpaid notice");
    settle(200);
    shot("subscription-payment-failed");
    Notice::hide(top());

    // The unpaid result leaves the order current, so its id can still be read here. Once the
    // service counts it as paid, the second activation runs the same check and ends in success.
    admin("POST", QStringLiteral("/__admin/pay"), {{"order_id", toUtf8(*tab->flow()->currentOrderId())}});
    emit scope_.get<SystemAppActivation>().activated();
    auto success = [this] { return qobject_cast<MessageDialog*>(OverlayDialog::current(top())); };
    waitUntil([&] { return success() && success()->title() == QStringLiteral("支付成功"); }, "the success dialog");
    settle(300);
    shot("dialog-payment-success");
    QTest::mouseClick(success()->button(0), Qt::LeftButton);
    settle(300);

    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/vip_types"}, {"code", 500}, {"msg", "套餐维护中，请稍后再试"}, {"count", 1}});
    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/pay_channel_groups"}, {"data", Json::array()}, {"count", 1}});
    // Each reload uses up one of the two faults, which leaves both halves of the tab in their bad
    // state together. The second pair of reloads after the picture gets true answers and restores
    // the tab.
    await(scope_.watch<VipPlans>()->reload());
    await(scope_.get<PayChannels>().reload());
    settle(300);
    shot("subscription-failed-and-no-channels");
    await(scope_.watch<VipPlans>()->reload());
    await(scope_.get<PayChannels>().reload());
  }

  // The order history: the order the payment made and a second one left
  // unpaid, the number copied, then a list the service refuses and an empty
  // one.
  void orders() {
    // Creates an order directly through the API client, past the payment flow, so no dialog
    // appears and no order is armed. With the paid one from subscription() this makes the two
    // items waited for below.
    await(scope_.get<ApiClient>().post(QStringLiteral("/api/pay_client"), {{"vip_id", 2}, {"pay_type", "alipay"}}));
    router().push(QStringLiteral("/orders"));
    auto* screen = qobject_cast<OrdersScreen*>(top());
    if (!screen) fail(QStringLiteral("no order screen"));
    waitUntil([screen] { return screen->items().size() == 2; }, "the orders");
    settle(300);
    shot("orders");
    QTest::mouseClick(screen->items().first()->copyButton(), Qt::LeftButton);
    settle(200);
    shot("orders-number-copied");
    Notice::hide(top());
    back();

    admin("POST", QStringLiteral("/__admin/fault"),
          {{"path", "/api/order_list"}, {"code", 500}, {"msg", "订单服务维护中"}, {"count", 1}});
    router().push(QStringLiteral("/orders"));
    screen = qobject_cast<OrdersScreen*>(top());
    waitUntil([screen] { return screen->state()->state() == StateView::State::error; }, "the failed order list");
    settle(300);
    shot("orders-failed");
    back();

    // An empty array as the data is a successful answer, so the screen shows its empty state and
    // not the error state of the previous visit.
    admin("POST", QStringLiteral("/__admin/fault"), {{"path", "/api/order_list"}, {"data", Json::array()}, {"count", 1}});
    router().push(QStringLiteral("/orders"));
    screen = qobject_cast<OrdersScreen*>(top());
    waitUntil([screen] { return screen->emptyShown(); }, "the empty order list");
    settle(300);
    shot("orders-empty");
    back();
  }

  // The shared dialogs, over the main screen.
  void dialogs() {
    click(QStringLiteral("主页"));
    settle(200);
    auto* error = new ErrorDialog(top(), QStringLiteral("连接失败"), QStringLiteral("网络错误"));
    settle(200);
    shot("dialog-error");
    error->finish(OverlayDialog::Outcome::primary);

    auto* alert = new MessageDialog(top(), QStringLiteral("温馨提示"),
                                    QStringLiteral("当前线路高峰期较为拥挤，建议切换到专线以获得更好的体验。"),
                                    {QStringLiteral("仍然连接"), QStringLiteral("切换到专线")});
    settle(200);
    shot("dialog-alert");
    alert->finish(OverlayDialog::Outcome::primary);

    // Waits only for loading to end, whether it ended with a configuration or with an error. The
    // VIP dialogs below take this object.
    auto config = scope_.watch<AppConfig>();
    waitUntil([&config] { return !config->value().isLoading(); }, "the remote configuration");
    for (bool svip : {false, true}) {
      auto* info = new VipInfoDialog(top(), svip, config);
      settle(200);
      shot(svip ? "dialog-vip-info-svip" : "dialog-vip-info-vip");
      info->finish(OverlayDialog::Outcome::dismissed);
    }
    auto* recharge = new VipRechargeDialog(top(), router(), QStringLiteral("该线路为VIP会员专享，开通会员后即可使用"));
    settle(200);
    shot("dialog-vip-recharge");
    recharge->finish(OverlayDialog::Outcome::secondary);

    AppUpdateInfo info;
    info.hasUpdate = true;
    info.latestVersion = QStringLiteral("1.2.0");
    info.downloadUrl = serviceUrl_ + QStringLiteral("/download/Quorvel-1.2.0-setup.exe");
    info.changelog = QStringLiteral("1. 新增安全模式\n2. 优化节点自动匹配\n3. 修复已知问题");
    // The loop leaves forceUpdate set to true, so the dialog created after it for the copied-link
    // picture is the forced one as well.
    for (bool forced : {false, true}) {
      info.forceUpdate = forced;
      // Gets the tour's own opener and clipboard directly and not through the scope, so the
      // system's browser and clipboard are not involved.
      auto* update = new UpdateDialog(top(), info, opener_, clipboard_);
      settle(200);
      shot(forced ? "dialog-update-forced" : "dialog-update");
      update->finish(OverlayDialog::Outcome::dismissed);
    }
    Notice::show(top(), QStringLiteral("无法打开浏览器，已复制下载链接"));
    new UpdateDialog(top(), info, opener_, clipboard_);
    Notice::show(top(), QStringLiteral("无法打开浏览器，已复制下载链接"));
    settle(200);
    shot("dialog-update-copied");
    // No pointer was kept for this dialog, so it is found through the screen it lies on. It has to
    // be closed before components() lays its page over the same screen.
    if (auto* open = OverlayDialog::current(top())) open->finish(OverlayDialog::Outcome::dismissed);
    components();
  }

  // The pieces of list screens (a title bar over a state view) and the
  // notice kinds, on a page laid over the main screen.
  void components() {
    // A child of the topmost widget but in no layout, so its size is set by hand and does not
    // follow later changes of the window. It is a loose page and not a route, so the router's
    // location is unaffected.
    auto* page = new QWidget(top());
    page->setGeometry(top()->rect());
    page->setObjectName(QStringLiteral("Page"));
    // Together with the object name this lets the style sheet paint the page's background. Without
    // a background the main screen would show through.
    page->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(QStringLiteral("订单记录"), router()));
    auto* state = new StateView(new QWidget());
    column->addWidget(state, 1);
    // A child added to a widget that is already visible stays hidden until it is shown, and
    // raise() puts it above its siblings.
    page->show();
    page->raise();
    state->showError(QStringLiteral("加载失败，请检查网络后重试"));
    // Notices here belong to the page and not to top(), so they appear over it and are hidden
    // through it.
    Notice::show(page, QStringLiteral("签到失败"), Notice::defaultMs, Notice::Kind::error);
    settle(200);
    shot("list-error-and-error-notice");
    state->showEmpty(QStringLiteral("暂无订单"));
    Notice::show(page, QStringLiteral("签到成功！"), Notice::defaultMs, Notice::Kind::success);
    settle(200);
    shot("list-empty-and-success-notice");
    state->showLoading();
    Notice::hide(page);
    settle(200);
    shot("list-loading");
    // Takes the title bar, the state view and the notices with it, and leaves the main screen as
    // it was.
    delete page;
  }

 private:
  QWidget* window() { return scope_.get<WindowNotifier>().window(); }
  Router& router() { return scope_.get<QuorvelApp>().router(); }
  // The helpers below search only inside this widget. Screens further down the stack may carry the
  // same captions, and they are not matched.
  QWidget* top() { return router().topmost(); }
  QString location() { return router().location(); }

  // Waits while events are processed, so animations, timers and replies go on during the pause. A
  // plain sleep would freeze them.
  void settle(int ms) { QTest::qWait(ms); }

  // Polls the condition while events are processed and gives up after 15 seconds. Conditions must
  // be cheap and free of side effects, since they run many times.
  void waitUntil(const std::function<bool()>& condition, const char* what) {
    if (!QTest::qWaitFor(condition, 15000)) fail(QStringLiteral("timed out waiting for ") + QLatin1String(what));
  }

  // Matches the whole caption, and the first visible hit wins. isVisibleTo(top()) rules out
  // widgets on hidden tabs, which stay children of the same screen. The result is null when
  // nothing matches, which lets run() use it as a condition to poll.
  QAbstractButton* findButton(const QString& text) {
    for (auto* b : top()->findChildren<QAbstractButton*>()) {
      if (b->text() == text && b->isVisibleTo(top())) return b;
    }
    return nullptr;
  }

  bool findText(const QString& text) {
    for (auto* l : top()->findChildren<QLabel*>()) {
      if (l->text() == text && l->isVisibleTo(top())) return true;
    }
    return false;
  }

  void click(const QString& text) {
    QAbstractButton* b = findButton(text);
    if (!b) fail(QStringLiteral("no button ") + text + QStringLiteral(" at ") + location());
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // Finds the arrow by object name, because it has no caption to go by. The short pause lets the
  // previous screen come back on top before the caller goes on.
  void back() {
    auto* b = top()->findChild<QAbstractButton*>(QStringLiteral("BackButton"));
    if (!b) fail(QStringLiteral("no back arrow at ") + location());
    QTest::mouseClick(b, Qt::LeftButton);
    settle(200);
  }

  // Finds the input by its placeholder, which stays readable even when text covers it. Keys are
  // sent one by one and nothing is cleared first, so text already in the field is kept and added
  // to.
  void type(const QString& hint, const QString& text) {
    for (auto* e : top()->findChildren<QLineEdit*>()) {
      if (e->placeholderText() == hint && e->isVisibleTo(top())) {
        QTest::keyClicks(e, text);
        return;
      }
    }
    fail(QStringLiteral("no input ") + hint);
  }

  void focusInput(const QString& hint) {
    for (auto* e : top()->findChildren<QLineEdit*>()) {
      if (e->placeholderText() == hint && e->isVisibleTo(top())) {
        // A widget receives the keyboard focus only in the active window, so the window is
        // activated first. Otherwise the focus style would not show in the picture.
        window()->activateWindow();
        e->setFocus(Qt::MouseFocusReason);
        return;
      }
    }
    fail(QStringLiteral("no input ") + hint);
  }

  // Renders the window's widgets into an image and writes it under a running number, so the files
  // sort in tour order. The first is 01-onboarding-1.png and the fourth
  // 04-login-phone-password.png. A stop added or removed shifts the numbers of all later ones.
  void shot(const char* name) {
    const QString file = QDir(out_).filePath(QStringLiteral("%1-%2.png").arg(++count_, 2, 10, QLatin1Char('0')).arg(QLatin1String(name)));
    if (!window()->grab().save(file)) fail(QStringLiteral("cannot write ") + file);
    QTextStream(stdout) << file << Qt::endl;
  }

  // Sends one control request and stops the tour if it fails, because the stops after it would
  // wait for a state that never comes. Calls that need no content pass nullptr, which is a JSON
  // null.
  void admin(const QByteArray& method, const QString& path, const Json& body) {
    const auto reply = reference::callAdmin(nam_, serviceUrl_, adminKey_, method, path, body);
    if (!reply.ok) fail(QStringLiteral("admin call failed: ") + reply.error);
    // A request can get through and still be refused in the body. An object with "ok": false is a
    // refusal, an object without that key counts as accepted, and a body that is not an object is
    // not examined.
    if (reply.body.is_object() && reply.body.value("ok", true) == false) {
      fail(QStringLiteral("admin call refused: ") + fromUtf8(reply.body.dump()));
    }
  }

  QString serviceUrl_;
  QByteArray adminKey_;
  QString out_;
  // Deletes the folder and its contents when the Tour is destroyed, so each run starts with no
  // saved settings and onboarding appears again.
  QTemporaryDir data_;
  // Members are destroyed in reverse order of declaration. This one and the other objects lent to
  // the scope stand before scope_, so whatever the scope owns is gone before they are.
  MemoryCredentialStore credentials_;
  FakeUrlOpener opener_{false};
  // Shared with the scope, which hands it to the app as its image picker, while feedback() uses
  // this handle to fill the queue.
  std::shared_ptr<QueuedPicker> picker_ = std::make_shared<QueuedPicker>();
  MemoryClipboard clipboard_;
  AppScope scope_{ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")}};
  QNetworkAccessManager nam_;
  // Raised before use in shot(), so numbering starts at 1.
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // As in the app: the web engine module wants the contexts shared.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Must come after the attribute above, which takes effect only when set before the application
  // object exists.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
  // A window closing in the middle of the tour must not end the application, as more stops may
  // follow.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/app_icon.png")));
  quorvel::AppTheme::apply(app);

  QCommandLineParser parser;
  parser.addOption({QStringLiteral("deployment"), QStringLiteral("deployment settings"), QStringLiteral("file")});
  parser.addOption({QStringLiteral("service"), QStringLiteral("quorvel-service base URL"), QStringLiteral("url")});
  parser.addOption(
      {QStringLiteral("admin-key-file"), QStringLiteral("the service's admin key file"), QStringLiteral("file")});
  parser.addOption({QStringLiteral("out"), QStringLiteral("folder for the PNG files"), QStringLiteral("dir")});
  // Ends the process itself with an error text when it meets an unknown option. The check below
  // handles options that were left out, with exit code 2 to tell wrong usage from a failed tour.
  parser.process(app);
  if (!parser.isSet(QStringLiteral("deployment")) || !parser.isSet(QStringLiteral("service")) ||
      !parser.isSet(QStringLiteral("admin-key-file")) || !parser.isSet(QStringLiteral("out"))) {
    QTextStream(stderr) << "usage: quorvel_screenshots --deployment FILE --service URL --admin-key-file FILE --out DIR"
                        << Qt::endl;
    return 2;
  }
  try {
    // Built inside the try block because the constructor throws too. Leaving the block destroys
    // the tour with its window while the QApplication still exists, which widgets require.
    Tour tour(parser.value(QStringLiteral("deployment")), parser.value(QStringLiteral("service")),
              parser.value(QStringLiteral("admin-key-file")), parser.value(QStringLiteral("out")));
    tour.run();
  } catch (const std::exception& e) {
    QTextStream(stderr) << "screenshots: " << e.what() << Qt::endl;
    return 1;
  }
  return 0;
}
