/*
 * Covers the input parts of the account forms: the validators as plain functions, then the text
 * field and the verification code field that use them. A validator returns nullopt for acceptable
 * text and otherwise the message to show, which the fields hand back through errorText() after
 * validate(). The widget tests send clicks, keys or focus events and compare accessors or, for the
 * focus effect, the pixels on screen. The code field's send action is a coroutine given by the
 * test, and its result decides whether the countdown starts.
 */
#include "app/features/auth/models/account_validators.h"
#include "app/features/common/views/custom_text_field.h"
#include "app/features/common/views/verification_code_field.h"
#include "support/test_support.h"

#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;

// The rejected cases each miss by one thing: 12800138000 has eleven digits but a wrong second
// digit, 1380013800 is one digit short, and "museum" is a longer ending than the email pattern
// takes, while "info" passes. Empty text has a message of its own for each kind.
TEST(AccountValidators, PatternsAndMessages) {
  struct Case { const char* text; AccountKind kind; std::optional<QString> expected; };
  const std::vector<Case> cases = {
      {"13800138000", AccountKind::phone, std::nullopt},
      {"19912345678", AccountKind::phone, std::nullopt},
      {"12800138000", AccountKind::phone, QStringLiteral("请输入正确的手机号格式")},
      {"1380013800", AccountKind::phone, QStringLiteral("请输入正确的手机号格式")},
      {"", AccountKind::phone, QStringLiteral("请输入手机号")},
      {"first.last-name@mail-box.example.com", AccountKind::email, std::nullopt},
      {"a_b@x.info", AccountKind::email, std::nullopt},
      {"user@example.museum", AccountKind::email, QStringLiteral("请输入正确的邮箱格式")},
      {"user@@example.com", AccountKind::email, QStringLiteral("请输入正确的邮箱格式")},
      {"", AccountKind::email, QStringLiteral("请输入邮箱")},
  };
  for (const auto& c : cases) EXPECT_EQ(validateAccount(QString::fromUtf8(c.text), c.kind), c.expected) << c.text;

  // Five characters fail and six pass, which fixes the boundary. A null QString counts as empty
  // and gets the "please enter" message, not the one about length.
  EXPECT_EQ(validatePassword(QStringLiteral("12345")), QStringLiteral("密码至少6位"));
  EXPECT_EQ(validatePassword(QString()), QStringLiteral("请输入密码"));
  EXPECT_EQ(validatePassword(QStringLiteral("123456")), std::nullopt);
  EXPECT_EQ(validateNewPassword(QString()), QStringLiteral("请输入新密码"));
  EXPECT_EQ(validateCode(QStringLiteral("12345")), QStringLiteral("请输入6位验证码"));
  EXPECT_EQ(validateCode(QString()), QStringLiteral("请输入验证码"));
  EXPECT_EQ(validateCode(QStringLiteral("123456")), std::nullopt);
}

TEST(CustomTextField, PasswordsAreObscuredUntilTheEyeIsTappedAndMessagesShowOnValidate) {
  CustomTextField field(QStringLiteral("请输入密码"), QStringLiteral("lock"), true, validatePassword);
  EXPECT_EQ(field.input()->echoMode(), QLineEdit::Password);
  QTest::mouseClick(field.eyeButton(), Qt::LeftButton);
  EXPECT_EQ(field.input()->echoMode(), QLineEdit::Normal);
  field.setText(QStringLiteral("12345"));
  // validate() is what puts the message on the field, and reset() takes it off again.
  EXPECT_FALSE(field.validate());
  EXPECT_EQ(field.errorText(), QStringLiteral("密码至少6位"));
  field.reset();
  EXPECT_EQ(field.errorText(), QString());
  CustomTextField plain(QStringLiteral("请输入手机号"), QStringLiteral("phone_android"), false, {});
  // A field that is not obscured has no eye button at all, so callers must expect null.
  EXPECT_EQ(plain.eyeButton(), nullptr);
  EXPECT_EQ(plain.input()->echoMode(), QLineEdit::Normal);
}

// Focus lifts the field for as long as it lasts; afterwards the field looks
// exactly as it did at rest (nothing, not even a line, is left around it).
TEST(CustomTextField, FocusLiftsTheFieldAndLeavesNothingBehind) {
  QWidget page;
  page.setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* field = new CustomTextField(QStringLiteral("请输入手机号"), QStringLiteral("phone_android"), false, {});
  layout->addWidget(field);
  layout->addStretch();
  page.resize(340, 120);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // The page takes the focus itself, so the field is at rest when the reference picture is made.
  page.setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->focusLevel() == 0.0; }, 2000));
  EXPECT_EQ(field->graphicsEffect(), nullptr);
  // The whole window is grabbed, not just the field, so traces in the 20 px margin around it count
  // as well. repaint() draws at once, before the grab reads the screen.
  auto shown = [&] {
    page.repaint();
    return page.screen()->grabWindow(page.winId()).toImage();
  };
  const QImage rest = shown();

  QFocusEvent in(QEvent::FocusIn);
  // The focus events are sent by hand, so the result does not depend on the window system making
  // the window active.
  QCoreApplication::sendEvent(field->input(), &in);
  // The level moves gradually between 0 and 1; pictures are compared only once it has reached an
  // end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->focusLevel() == 1.0; }, 2000));
  EXPECT_NE(shown(), rest);
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(field->input(), &out);
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->focusLevel() == 0.0; }, 2000));
  EXPECT_EQ(shown(), rest);
}

TEST(VerificationCodeField, CountsDownAfterASuccessfulSendOnly) {
  bool answer = false;
  int sends = 0;
  VerificationCodeField field(
      [&]() -> QCoro::Task<bool> {
        ++sends;
        // It finishes without suspending, so the outcome of a send can be read right after the
        // click.
        co_return answer;
      },
      validateCode);
  EXPECT_EQ(field.sendButton()->text(), QStringLiteral("获取"));
  QTest::mouseClick(field.sendButton(), Qt::LeftButton);
  EXPECT_EQ(sends, 1);
  // A failed send starts no countdown and shows no hint, and the next click sends again.
  EXPECT_EQ(field.remaining(), 0);
  EXPECT_FALSE(field.hintVisible());

  answer = true;
  QTest::mouseClick(field.sendButton(), Qt::LeftButton);
  EXPECT_EQ(field.sendButton()->text(), QStringLiteral("60s"));
  EXPECT_FALSE(field.sendButton()->isEnabled());
  EXPECT_TRUE(field.hintVisible());
  EXPECT_DOUBLE_EQ(field.progress(), 1.0);
  QTest::mouseClick(field.sendButton(), Qt::LeftButton);  // disabled while counting
  // One failed and one successful send make two; the third click changes nothing.
  EXPECT_EQ(sends, 2);
  // The wait ends at the first change of the label, so a countdown that skipped a second would
  // fail the "59s" check.
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.sendButton()->text() != QStringLiteral("60s"); }, 10000));
  EXPECT_EQ(field.sendButton()->text(), QStringLiteral("59s"));  // one second at a time

  QTest::keyClicks(field.input(), QStringLiteral("12a4567"));  // digits only, six at most
  // The letter is dropped without using up a place: the six digits left of "12a4567" all fit.
  EXPECT_EQ(field.text(), QStringLiteral("124567"));
  EXPECT_TRUE(field.validate());
  // The field is full, so it has to be emptied before five new digits can be typed for the message
  // on a short code.
  field.clear();
  QTest::keyClicks(field.input(), QStringLiteral("12345"));
  EXPECT_FALSE(field.validate());
  EXPECT_EQ(field.errorText(), QStringLiteral("请输入6位验证码"));
}
