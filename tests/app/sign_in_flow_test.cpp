// The sign-in screens driven through their widgets inside the real app shell
// (QuorvelApp, its router and the window), against quorvel-service.

#include "app/core/device/device_info.h"
#include "app/core/network/api_interceptors.h"
#include "app/core/network/api_setup.h"
#include "app/core/window/window_notifier.h"
#include "app/features/auth/views/login_screen.h"
#include "app/features/auth/views/forgot_password_screen.h"
#include "app/features/auth/views/register_screen.h"
#include "app/features/auth/views/sign_in_parts.h"
#include "app/features/common/views/custom_text_field.h"
#include "app/features/common/views/verification_code_field.h"
#include "app/features/common/views/notice.h"
#include "app/features/main/views/main_screen.h"
#include "app/features/onboarding/views/onboarding_screen.h"
#include "app/quorvel_app.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "app/features/auth/service_fixture.h"
#include "app/app_world.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

using namespace quorvel;

using namespace quorvel::test;

namespace {

// The validation messages shown under the three inputs of a sign-in screen.
template <typename Screen>
QStringList messagesOf(Screen* screen) {
  // Keeps the order account, password, code and drops empty texts, so the size of the list is the
  // number of inputs showing a message.
  QStringList shown;
  for (const QString& m : {screen->accountField()->errorText(), screen->passwordField()->errorText(),
                           screen->codeField()->errorText()}) {
    if (!m.isEmpty()) shown << m;
  }
  return shown;
}

// For callers that hold just a QWidget pointer. A successful cast picks the template above, which
// matches the concrete type exactly. Another widget gives a list of one entry, so it passes
// neither a check for no messages nor one for three.
QStringList messagesOf(QWidget* screen) {
  if (auto* s = qobject_cast<LoginScreen*>(screen)) return messagesOf(s);
  if (auto* s = qobject_cast<RegisterScreen*>(screen)) return messagesOf(s);
  if (auto* s = qobject_cast<ForgotPasswordScreen*>(screen)) return messagesOf(s);
  return {QStringLiteral("not a sign-in screen")};
}

}  // namespace

TEST_F(AppWorld, FirstStartGoesThroughOnboardingToSignIn) {
  // With false the app comes up on onboarding; the tests below that pass true find the sign-in
  // screen on top.
  start(false);
  EXPECT_EQ(router().location(), QStringLiteral("/onboarding"));
  router().go(QStringLiteral("/login"));  // not before onboarding is completed
  EXPECT_EQ(router().location(), QStringLiteral("/onboarding"));
  auto* onboarding = qobject_cast<OnboardingScreen*>(top());
  ASSERT_NE(onboarding, nullptr);
  // The pages are walked in order: two taps on the next button, then the start button, which
  // exists under another label.
  click(onboarding, QStringLiteral("下一步"));
  click(onboarding, QStringLiteral("下一步"));
  click(onboarding, QStringLiteral("开始使用"));
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/login"); }));
  EXPECT_NE(qobject_cast<LoginScreen*>(top()), nullptr);
  // Compared as an optional, so a missing entry fails the check just as a stored false would.
  EXPECT_EQ(prefs().get(QStringLiteral("onboarding_completed")), std::optional<PreferenceValue>(true));
  // Onboarded but signed out: the tabs lead back to sign-in.
  router().go(QStringLiteral("/home"));
  EXPECT_EQ(router().location(), QStringLiteral("/login"));
}

namespace {

// One way to sign in. The name becomes the suffix of the test and part of the password. With
// byCode false the account has to exist beforehand; with true the test prepares none.
struct SignInCase {
  const char* name;
  AuthType kind;
  bool byCode;
  const char* account;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; otherwise a
// failure would show the raw bytes of the struct.
void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the AppWorld fixture, which TEST_P needs; TEST_F uses AppWorld directly.
struct SignInEndsOnHome : AppWorld, ::testing::WithParamInterface<SignInCase> {};

}  // namespace

TEST_P(SignInEndsOnHome, ThroughTheSignInScreen) {
  const SignInCase& c = GetParam();
  const QString account = QString::fromLatin1(c.account);
  // Derived from the case name, for example "pass-PasswordPhone"; the code cases compute it but do
  // not use it.
  const QString password = QStringLiteral("pass-%1").arg(c.name);
  if (!c.byCode) existingAccount(account, password, c.kind);
  start(true);
  auto* login = qobject_cast<LoginScreen*>(top());
  ASSERT_NE(login, nullptr);
  // The screen opens on phone and password, so PasswordPhone taps neither switch and CodeEmail
  // taps both. The taps come before any typing because switching the kind empties the inputs.
  if (c.kind == AuthType::email) click(login, QStringLiteral("邮箱"));
  if (c.byCode) click(login, QStringLiteral("验证码登录"));
  // The input is looked up by its hint, which follows the chosen kind, so this also depends on the
  // switch above having taken effect.
  type(input(login, c.kind == AuthType::email ? QStringLiteral("请输入邮箱地址") : QStringLiteral("请输入手机号")), account);
  if (c.byCode) {
    // The account is already in its input at this point. A code of any other length than six ends
    // the case here, before it is typed and submitted.
    const QString code = requestCode(login, account);
    ASSERT_EQ(code.size(), 6);
    EXPECT_EQ(Notice::current(login), QStringLiteral("验证码已发送"));
    type(input(login, QStringLiteral("请输入验证码")), code);
  } else {
    type(input(login, QStringLiteral("请输入密码")), password);
  }
  click(login, QStringLiteral("登录"));
  ASSERT_TRUE(landedOnHome());
  // Home has replaced the sign-in screen instead of lying on top of it, so there is nothing to go
  // back to.
  EXPECT_EQ(router().depth(), 1);
}

// The last argument turns the case name into the test name, giving for example
// Methods/SignInEndsOnHome.ThroughTheSignInScreen/CodePhone. Names must be unique and hold just
// letters, digits and underscores. The two email addresses bring dots, hyphens, a digit and an
// underscore through the account check.
INSTANTIATE_TEST_SUITE_P(Methods, SignInEndsOnHome,
                         ::testing::Values(SignInCase{"PasswordPhone", AuthType::phone, false, "13800138001"},
                                           SignInCase{"PasswordEmail", AuthType::email, false, "first.last-1@mail-box.example.com"},
                                           SignInCase{"CodePhone", AuthType::phone, true, "15900159002"},
                                           SignInCase{"CodeEmail", AuthType::email, true, "code_user@example.org"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppWorld, GuestFailuresShowInTheErrorBoxAndGuestSignInEndsOnHome) {
  start(true);
  auto* login = qobject_cast<LoginScreen*>(top());
  ASSERT_NE(login, nullptr);
  struct Fault { Json fault; QString shown; };
  // Three sources for the text: the service's own message, the screen's fallback when that message
  // is empty, and the message in the body of a reply with HTTP status 502.
  const std::vector<Fault> faults = {
      {{{"code", 5001}, {"msg", "游客通道繁忙"}}, QStringLiteral("游客通道繁忙")},
      {{{"code", 5001}, {"msg", ""}}, QStringLiteral("游客登录失败")},
      {{{"http_status", 502}, {"code", 502}, {"msg", "网关错误"}}, QStringLiteral("网关错误")},
  };
  // The rounds share one login screen, so a failure has to leave it usable for the next tap.
  // Neighbouring rows expect different texts; a message left over from the round before cannot
  // satisfy the wait.
  for (const auto& f : faults) {
    service.fault(QStringLiteral("/api/yk_login"), f.fault);
    click(login, QStringLiteral("游客体验"));
    ASSERT_TRUE(waitFor([&] { return login->errorBox()->message() == f.shown; }))
        << f.fault.dump() << " shows " << login->errorBox()->message().toStdString();
    EXPECT_TRUE(login->errorBox()->isVisible());
    // The button has to be enabled again after the failure, since the next round and the final
    // sign-in tap it once more.
    EXPECT_TRUE(login->guestButton()->isEnabled());
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
  }
  // A fault keeps answering until it is removed, as the next test relies on, so it has to go
  // before the sign-in that should succeed.
  service.clearFaults();
  click(login, QStringLiteral("游客体验"));
  ASSERT_TRUE(landedOnHome());
  EXPECT_TRUE(loggedIn());
  EXPECT_EQ(prefs().get(QStringLiteral("is_guest")), std::optional<PreferenceValue>(true));
}

// Switching the method keeps the account and clears password and code;
// switching the kind clears all three. Both hide the validation messages and
// the error box.
TEST_F(AppWorld, SwitchingMethodOrKindClearsTheRightInputs) {
  start(true);
  auto* login = qobject_cast<LoginScreen*>(top());
  ASSERT_NE(login, nullptr);
  // Set once and left in place: it answers the guest tap in all four rounds below.
  service.fault(QStringLiteral("/api/yk_login"), {{"code", 5001}, {"msg", "游客通道繁忙"}});

  // A label to tap and the state expected afterwards: whether the account text survives, which
  // hint the account input shows and which method is active.
  struct Switch { const char* tap; bool keepsAccount; const char* accountHint; LoginScreen::LoginMethod method; };
  // The rows build on each other and cannot be reordered. From phone with password they go to
  // phone with code, email with code, email with password and back to phone with password, so each
  // tap changes one of the two settings and leaves the other.
  const std::vector<Switch> switches = {
      {"验证码登录", true, "请输入手机号", LoginScreen::LoginMethod::verification},
      {"邮箱", false, "请输入邮箱地址", LoginScreen::LoginMethod::verification},
      {"密码登录", true, "请输入邮箱地址", LoginScreen::LoginMethod::password},
      {"手机号", false, "请输入手机号", LoginScreen::LoginMethod::password},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(s.tap);
    // Filled with invalid input, submitted (messages shown), and a failed guest
    // sign-in in the error box.
    login->accountField()->setText(QStringLiteral("12"));
    // All three inputs are filled through their fields, whichever method is active, so the checks
    // after the switch also cover the input that the current method does not ask for.
    login->passwordField()->setText(QStringLiteral("123"));
    login->codeField()->input()->setText(QStringLiteral("123"));
    click(login, QStringLiteral("登录"));
    // Two messages although three inputs hold bad text: in either method one input stays without a
    // message on submit.
    EXPECT_EQ(messagesOf(login).size(), 2) << messagesOf(login).join(' ').toStdString();
    click(login, QStringLiteral("游客体验"));
    // The guest reply has to arrive before the switch. Otherwise the box could still be hidden
    // when the tap should hide it, or come up after it.
    ASSERT_TRUE(waitFor([&] { return login->errorBox()->isVisible(); }));

    click(login, QString::fromUtf8(s.tap));
    EXPECT_EQ(login->accountField()->text(), s.keepsAccount ? QStringLiteral("12") : QString());
    EXPECT_EQ(login->passwordField()->text(), QString());
    EXPECT_EQ(login->codeField()->text(), QString());
    EXPECT_EQ(messagesOf(login), QStringList());
    EXPECT_FALSE(login->errorBox()->isVisible());
    EXPECT_EQ(login->method(), s.method);
    EXPECT_NE(input(login, QString::fromUtf8(s.accountHint)), nullptr);
    // The lookup gives null when there is no such button, so the link has to be present with the
    // password method and absent with the code method.
    EXPECT_EQ(button(login, QStringLiteral("忘记密码？")) != nullptr,
              s.method == LoginScreen::LoginMethod::password);
  }
}

// The sign-up and reset screens: choosing a kind clears all three inputs and
// the messages; the back arrow returns to sign-in.
TEST_F(AppWorld, SignUpAndResetScreensClearEverythingOnAKindSwitch) {
  start(true);
  // The label that opens the screen from sign-in, the path it leads to, and the two texts in which
  // the screens differ: the submit button and the hint of the password input.
  struct Screen { const char* link; const char* path; const char* submit; const char* secretHint; };
  const std::vector<Screen> screens = {
      {"立即注册", "/register", "注册", "请输入密码"},
      {"忘记密码？", "/forgot-password", "重置密码", "请输入新密码"},
  };
  // A round starts on sign-in and its last tap returns there, which is what lets the second link
  // be found.
  for (const auto& s : screens) {
    SCOPED_TRACE(s.path);
    click(top(), QString::fromUtf8(s.link));
    ASSERT_EQ(router().location(), QLatin1String(s.path));
    // Held as a plain QWidget because the two rounds open different classes; messagesOf sorts out
    // the type.
    QWidget* screen = top();
    // The three values are all unacceptable, which gives the three messages expected after the
    // submit.
    type(input(screen, QStringLiteral("请输入手机号")), QStringLiteral("138"));
    type(input(screen, QStringLiteral("请输入验证码")), QStringLiteral("12"));
    type(input(screen, QString::fromUtf8(s.secretHint)), QStringLiteral("abc"));
    click(screen, QString::fromUtf8(s.submit));
    EXPECT_EQ(messagesOf(screen).size(), 3);

    click(screen, QStringLiteral("邮箱"));
    // The email hint shows that the kind has really changed. The pointer is checked before its
    // text is read.
    QLineEdit* account = input(screen, QStringLiteral("请输入邮箱地址"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), QString());
    EXPECT_EQ(input(screen, QStringLiteral("请输入验证码"))->text(), QString());
    EXPECT_EQ(input(screen, QString::fromUtf8(s.secretHint))->text(), QString());
    EXPECT_EQ(messagesOf(screen), QStringList());

    // The arrow is found by its object name, not by a label as the other buttons are.
    click(screen->findChild<QToolButton*>(QStringLiteral("BackButton")));
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
  }
  // Covers the whole test: neither the rejected submits nor the kind switches have asked the
  // service for a code.
  EXPECT_EQ(requestsTo("/api/send_code"), 0);
}

namespace {

// With taken set, the account is registered before the app starts, so the same steps through the
// screen must end in a refusal.
struct RegisterCase {
  const char* name;
  bool taken;
};

void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

struct RegisterThroughTheScreen : AppWorld, ::testing::WithParamInterface<RegisterCase> {};

}  // namespace

TEST_P(RegisterThroughTheScreen, SignsUpOrShowsTheRefusal) {
  const RegisterCase& c = GetParam();
  const QString account = QStringLiteral("13700137000");
  // The earlier password differs from the one typed below, so the refusal concerns the account and
  // not a repeated sign-up with equal data.
  if (c.taken) existingAccount(account, QStringLiteral("first-pass"), AuthType::phone);
  start(true);
  click(top(), QStringLiteral("立即注册"));
  auto* screen = qobject_cast<RegisterScreen*>(top());
  ASSERT_NE(screen, nullptr);

  // No code is requested for an account that does not fit its kind.
  const int sentBefore = requestsTo("/api/send_code");
  // The account input is still empty here. The screen itself answers with the notice, which is why
  // it can be checked without waiting.
  click(screen, QStringLiteral("获取"));
  EXPECT_EQ(Notice::current(screen), QStringLiteral("请先输入正确的手机号"));
  EXPECT_EQ(requestsTo("/api/send_code"), sentBefore);

  type(input(screen, QStringLiteral("请输入手机号")), account);
  // A code arrives in both cases, also for the taken account; the refusal comes with the submit,
  // not with the code request.
  const QString code = requestCode(screen, account);
  ASSERT_EQ(code.size(), 6);
  type(input(screen, QStringLiteral("请输入验证码")), code);
  type(input(screen, QStringLiteral("请输入密码")), QStringLiteral("second-pass"));
  click(screen, QStringLiteral("注册"));
  if (c.taken) {
    // The refusal comes from the service and has to be awaited. It leaves the user on the sign-up
    // screen and signed out.
    ASSERT_TRUE(waitFor([&] { return Notice::current(top()) == QStringLiteral("该账号已注册"); }))
        << Notice::current(top()).toStdString();
    EXPECT_EQ(router().location(), QStringLiteral("/register"));
    EXPECT_FALSE(loggedIn());
  } else {
    // The sign-up signs in, and the signed-in watch leaves for the tabs with
    // the notice.
    EXPECT_TRUE(landedOnHome());
    EXPECT_EQ(Notice::current(top()), QStringLiteral("注册成功，已自动登录"));
  }
}

// Both cases use the same phone number, and NewAccount passes just when that number is
// unregistered at its start.
INSTANTIATE_TEST_SUITE_P(Accounts, RegisterThroughTheScreen,
                         ::testing::Values(RegisterCase{"NewAccount", false}, RegisterCase{"TakenAccount", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppWorld, ForgotPasswordResetsAndTheNewPasswordSignsIn) {
  const QString account = QStringLiteral("13600136000");
  existingAccount(account, QStringLiteral("old-pass-1"), AuthType::phone);
  start(true);
  click(top(), QStringLiteral("忘记密码？"));
  auto* reset = qobject_cast<ForgotPasswordScreen*>(top());
  ASSERT_NE(reset, nullptr);

  // The reset screen sends whatever the account input holds; the service's
  // refusal is shown as it is.
  const int sentBefore = requestsTo("/api/send_code");
  click(reset, QStringLiteral("获取"));
  ASSERT_TRUE(waitFor([&] { return Notice::current(reset) == QStringLiteral("账号不能为空"); }))
      << Notice::current(reset).toStdString();
  // Exactly one more request, where the sign-up screen sends none for an empty account.
  EXPECT_EQ(requestsTo("/api/send_code"), sentBefore + 1);
  // A refused request must leave nothing remaining on the code field, because the same screen asks
  // for a code again right below.
  EXPECT_EQ(reset->codeField()->remaining(), 0);

  type(input(reset, QStringLiteral("请输入手机号")), account);
  const QString code = requestCode(reset, account);
  ASSERT_EQ(code.size(), 6);
  type(input(reset, QStringLiteral("请输入验证码")), code);
  type(input(reset, QStringLiteral("请输入新密码")), QStringLiteral("new-pass-2"));
  click(reset, QStringLiteral("重置密码"));
  ASSERT_TRUE(waitFor([this] { return qobject_cast<LoginScreen*>(top()) != nullptr; }));
  EXPECT_EQ(router().location(), QStringLiteral("/login"));
  // The reset screen is gone and nothing lies beneath sign-in, so going back cannot reopen the
  // finished reset.
  EXPECT_EQ(router().depth(), 1);
  EXPECT_EQ(Notice::current(top()), QStringLiteral("密码重置成功，请使用新密码登录"));

  // The old password is refused now; the new one signs in.
  auto* login = qobject_cast<LoginScreen*>(top());
  type(input(login, QStringLiteral("请输入手机号")), account);
  type(input(login, QStringLiteral("请输入密码")), QStringLiteral("old-pass-1"));
  click(login, QStringLiteral("登录"));
  ASSERT_TRUE(waitFor([&] { return Notice::current(login) == QStringLiteral("账号或密码错误"); }))
      << Notice::current(login).toStdString();
  EXPECT_EQ(router().location(), QStringLiteral("/login"));
  // The account stays as typed; just the password input is emptied before the new password goes
  // in.
  login->passwordField()->clear();
  type(input(login, QStringLiteral("请输入密码")), QStringLiteral("new-pass-2"));
  click(login, QStringLiteral("登录"));
  EXPECT_TRUE(landedOnHome());
  EXPECT_EQ(Notice::current(top()), QStringLiteral("登录成功"));
}

TEST_F(AppWorld, A401SignsOutAndEveryWayBackEndsOnSignIn) {
  start(true);
  click(top(), QStringLiteral("游客体验"));
  ASSERT_TRUE(landedOnHome());
  // Makes the stack deeper than one, so that the depth check at the end means something.
  ASSERT_TRUE(router().push(QStringLiteral("/forgot-password")));  // a screen above the tabs

  // The service no longer knows the session: the next call answers 401.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"http_status", 401}});
  // Runs the call to its end; its result is not looked at. The move to sign-in is awaited
  // separately because it need not be finished when the call returns.
  test::runSync(scope.watch<Auth>()->refreshUserInfo());
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/login"); }))
      << router().location().toStdString();
  EXPECT_FALSE(loggedIn());
  EXPECT_NE(qobject_cast<LoginScreen*>(top()), nullptr);
  // Both the pushed screen and the tabs beneath it are gone, so no signed-in screen can be
  // uncovered by going back.
  EXPECT_EQ(router().depth(), 1);
}

TEST_F(AppWorld, GoingBackAfterASignOutNeverShowsASignedInScreen) {
  start(true);
  click(top(), QStringLiteral("游客体验"));
  ASSERT_TRUE(landedOnHome());
  ASSERT_TRUE(router().push(QStringLiteral("/forgot-password")));
  // Signed out underneath (another path than the 401 hook's navigation).
  ASSERT_TRUE(test::runSync(scope.get<SessionStore>().clear()));
  // This would uncover the tabs. With the session cleared, the router has to put sign-in there
  // instead.
  router().pop();
  EXPECT_EQ(router().location(), QStringLiteral("/login"));
  EXPECT_NE(qobject_cast<LoginScreen*>(top()), nullptr);
}
