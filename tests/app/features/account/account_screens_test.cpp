// Binding a guest account and deleting an account, against quorvel-service
// and, for the deletion, a connection through the real core: a refused
// deletion leaves the connection up; an accepted one ends it and signs out.

#include "app/core/router/router.h"
#include "app/features/account/views/account_deletion_screen.h"
#include "app/features/account/views/bind_account_screen.h"
#include "app/features/auth/views/sign_in_parts.h"
#include "app/features/common/views/custom_text_field.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/verification_code_field.h"
#include "app/features/home/state/vpn_connection_provider.h"

#include "app/features/home/connection_world.h"

#include <QLineEdit>
#include <QPushButton>

using namespace quorvel;
using test::Orchestrator;
using test::runSync;

namespace {

struct AccountScreens : Orchestrator {
  Router router;
  void SetUp() override {
    Orchestrator::SetUp();
    router.addRoute(QStringLiteral("/login"), [](const QVariantMap&) -> QWidget* { return new QWidget(); });
    router.addRoute(QStringLiteral("/profile"), [](const QVariantMap&) -> QWidget* { return new QWidget(); });
    router.view()->resize(420, 760);
    router.view()->show();
    ASSERT_TRUE(router.go(QStringLiteral("/profile")));
  }
  void TearDown() override {
    router.view()->hide();
    Orchestrator::TearDown();
  }
  template <typename S>
  S* push(S* screen) {
    router.addRoute(QStringLiteral("/screen"), [screen](const QVariantMap&) -> QWidget* { return screen; });
    EXPECT_TRUE(router.push(QStringLiteral("/screen")));
    return screen;
  }
  MessageDialog* dialogOver(QWidget* screen) {
    MessageDialog* shown = nullptr;
    test::waitUntil([&] { return (shown = qobject_cast<MessageDialog*>(OverlayDialog::current(screen))) != nullptr; });
    return shown;
  }
};

}  // namespace

TEST_F(AccountScreens, AGuestBindsAPhoneNumberAndSignsInWithIt) {
  std::shared_ptr<Auth> auth = scope.watch<Auth>();
  auto* screen = push(new BindAccountScreen(router, auth, api()));
  EXPECT_EQ(screen->line(), QStringLiteral("绑定手机号后，可以使用该账号登录"));

  // A switch of kind empties the account and the code, and keeps the password.
  screen->accountField()->setText(QStringLiteral("13800001234"));
  screen->codeField()->input()->setText(QStringLiteral("111111"));
  screen->passwordField()->setText(QStringLiteral("bind-pass-1"));
  screen->kindSelector()->tab(AuthType::email)->click();
  EXPECT_EQ(screen->line(), QStringLiteral("绑定邮箱后，可以使用该账号登录"));
  EXPECT_EQ(screen->accountField()->text(), QString());
  EXPECT_EQ(screen->codeField()->text(), QString());
  EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("bind-pass-1"));
  screen->kindSelector()->tab(AuthType::phone)->click();

  // A wrong code is refused with the service's words; the inputs stay.
  ASSERT_EQ(runSync(auth->sendVerificationCode(QStringLiteral("13800001234"))), std::nullopt);
  screen->accountField()->setText(QStringLiteral("  13800001234 "));
  screen->codeField()->input()->setText(QStringLiteral("000000"));
  screen->bindButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !Notice::current(screen).isEmpty() && !screen->busy(); }));
  EXPECT_EQ(Notice::current(screen), QStringLiteral("验证码错误或已过期"));
  EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("bind-pass-1"));

  // The right one binds: back to the profile, which now has the number.
  ASSERT_EQ(runSync(auth->sendVerificationCode(QStringLiteral("13800001234"))), std::nullopt);
  screen->codeField()->input()->setText(service.lastCode(QStringLiteral("13800001234")));
  screen->bindButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return router.location() == QStringLiteral("/profile"); }));
  EXPECT_EQ(Notice::current(router.topmost()), QStringLiteral("账号绑定成功！"));
  ASSERT_TRUE(auth->value().user.has_value());
  EXPECT_EQ(auth->value().user->tel, QStringLiteral("13800001234"));  // sent without the blanks
  Auth again(api(), *session);
  EXPECT_EQ(runSync(again.login(QStringLiteral("13800001234"), QStringLiteral("bind-pass-1"), AuthType::phone)),
            std::nullopt);
}

TEST_F(AccountScreens, ARefusedDeletionKeepsTheConnectionAndAnAcceptedOneEndsItAndSignsOut) {
  std::shared_ptr<Auth> auth = scope.watch<Auth>();  // held, as the main screen holds it in the app
  ASSERT_TRUE(session->loggedIn());
  nodes(Json::array({1}));
  select(Region::autoUid);
  provider->setStopWait(std::chrono::milliseconds(0));
  runSync(provider->toggle(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected));

  auto* screen = push(new AccountDeletionScreen(router, scope));
  // No policy address: "提示".
  service.fault(QStringLiteral("/api/app_config"), {{"data", Json{{"delete_url", "  "}}}});
  screen->policyLink()->click();
  MessageDialog* missing = dialogOver(screen);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->title(), QStringLiteral("提示"));
  missing->button(0)->click();
  ASSERT_TRUE(test::waitUntil([&] { return OverlayDialog::current(screen) == nullptr; }));

  // A refusal the service answers without deleting anything (a code/msg
  // fault would still run the deletion).
  service.fault(QStringLiteral("/api/revoke_account"),
                {{"body", R"({"code": 500, "msg": "存在未完成订单", "data": null})"}, {"count", 1}});
  screen->applyButton()->click();
  MessageDialog* confirm = dialogOver(screen);
  ASSERT_NE(confirm, nullptr);
  confirm->button(0)->click();
  ASSERT_TRUE(test::waitUntil([&] { return Notice::current(screen) == QStringLiteral("存在未完成订单"); }));
  EXPECT_TRUE(provider->isConnected());
  EXPECT_TRUE(session->loggedIn());
  EXPECT_TRUE(session->token().has_value());

  service.clearFaults();
  ASSERT_TRUE(test::waitUntil([&] { return OverlayDialog::current(screen) == nullptr; }));
  screen->applyButton()->click();
  confirm = dialogOver(screen);
  ASSERT_NE(confirm, nullptr);
  confirm->button(0)->click();
  ASSERT_TRUE(test::waitUntil([&] { return router.location() == QStringLiteral("/login"); }))
      << Notice::current(screen).toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return !provider->isConnected(); }));
  EXPECT_FALSE(session->loggedIn());
  EXPECT_FALSE(session->token().has_value());
}
