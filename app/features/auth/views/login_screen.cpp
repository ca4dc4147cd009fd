/*
 * Builds the sign-in page and ties it to the shared Auth holder. Input flows one way: submit or
 * the guest button calls Auth, Auth publishes a new state, and followAuth turns that state into
 * disabled buttons, an error text or the move to "/home". The page therefore keeps no busy flag of
 * its own. kind_ and method_ are local choices: chooseKind and flipMethod change them, and
 * validators and submit read them when they run. successNotice_ carries the success text from
 * submit to the navigation in followAuth.
 */
#include "login_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/auth/models/account_validators.h"
#include "app/features/auth/state/auth.h"
#include "app/features/auth/views/sign_in_parts.h"
#include "app/features/common/views/custom_text_field.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/verification_code_field.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The button has no parent yet; it belongs to the page once the row it is put in joins the page's
// layout.
QPushButton* linkButton(const QString& text) {
  auto* b = new QPushButton(text);
  b->setProperty("kind", QStringLiteral("text"));
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  return b;
}

}  // namespace

// Widgets come first, then the connection to Auth, then the calls that fill in state. flipMethod
// and followAuth use nearly all the widgets, so they cannot move further up.
LoginScreen::LoginScreen(Router& router, std::shared_ptr<Auth> auth, QWidget* parent)
    : QWidget(parent), router_(router), auth_(std::move(auth)), kinds_(new KindSelector()),
      secret_(new QWidget()), error_(new ErrorBox()) {
  setObjectName(QStringLiteral("Page"));
  const AppTheme& t = AppTheme::lightTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 36, 28, 24);
  layout->setSpacing(14);

  // Heading: emblem, title and the line, fading in over 1.5 s.
  auto* heading = new QWidget();
  auto* h = new QVBoxLayout(heading);
  h->setAlignment(Qt::AlignHCenter);
  auto* emblem = new QLabel();
  emblem->setPixmap(MaterialIcons::pixmap(QStringLiteral("rocket_launch"), t.primary, 56));
  emblem->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Quorvel"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 700; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  auto* line = new QLabel(QStringLiteral("连接世界，畅享网络"));
  line->setAlignment(Qt::AlignCenter);
  line->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  h->addWidget(emblem);
  h->addWidget(title);
  h->addWidget(line);
  auto* fade = new QGraphicsOpacityEffect(heading);
  heading->setGraphicsEffect(fade);
  // Effect and animation are both children of heading and go away with it. Unlike the fade of a
  // method switch, this effect stays installed after it ends.
  auto* fadeIn = new QPropertyAnimation(fade, "opacity", heading);
  fadeIn->setDuration(1500);
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  fadeIn->start();
  layout->addWidget(heading);
  layout->addSpacing(8);

  layout->addWidget(kinds_);
  connect(kinds_, &KindSelector::kindChosen, this, &LoginScreen::chooseKind);

  // Captures this rather than a copy of kind_, so the check follows the kind chosen last.
  account_ = new CustomTextField(accountHint(kind_), accountIcon(kind_), false,
                                 [this](const QString& s) { return validateAccount(s, kind_); });
  layout->addWidget(account_);
  password_ = new CustomTextField(QStringLiteral("请输入密码"), QStringLiteral("lock"), true, validatePassword);
  code_ = new VerificationCodeField(
      [this]() { return sendCode(auth_, this, account_->text(), kind_, true); }, validateCode);
  // Both inputs stay in this layout for the life of the page; flipMethod shows one and hides the
  // other, so what was connected to them remains valid.
  auto* secrets = new QVBoxLayout(secret_);
  secrets->setContentsMargins(0, 0, 0, 0);
  secrets->addWidget(password_);
  secrets->addWidget(code_);
  layout->addWidget(secret_);

  auto* row = new QHBoxLayout();
  forgot_ = linkButton(QStringLiteral("忘记密码？"));
  connect(forgot_, &QPushButton::clicked, this, [this] { router_.push(QStringLiteral("/forgot-password")); });
  // Starts without a text because flipMethod sets label and icon to the method that is not in use.
  switch_ = linkButton(QString());
  connect(switch_, &QPushButton::clicked, this, &LoginScreen::flipMethod);
  row->addWidget(forgot_);
  row->addStretch();
  row->addWidget(switch_);
  layout->addLayout(row);
  layout->addWidget(error_);

  login_ = new QPushButton(QStringLiteral("登录"));
  login_->setProperty("kind", QStringLiteral("primary"));
  login_->setFixedHeight(50);
  connect(login_, &QPushButton::clicked, this, [this] { runDetached(submit()); });
  layout->addWidget(login_);
  guest_ = new QPushButton(MaterialIcons::icon(QStringLiteral("person"), t.primary, 18), QStringLiteral("游客体验"));
  guest_->setFixedHeight(46);
  // %1 occurs twice, so the primary colour sets both the text and the border; %2 and %3 apply
  // while a running request has the button disabled.
  guest_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; "
                                       "border-radius: 12px; font-size: 15px; } QPushButton:disabled { color: %2; "
                                       "border-color: %3; }")
                            .arg(t.primary.name(), AppTheme::css(t.muted), AppTheme::css(t.border)));
  // The result needs no handling here: a guest failure arrives in AuthState::errorMessage and a
  // success in isLoggedIn, and followAuth reacts to both. Clearing first removes the text of an
  // earlier failure.
  connect(guest_, &QPushButton::clicked, this, [this] {
    auth_->clearError();
    runDetached(auth_->guestLogin());
  });
  layout->addWidget(guest_);
  layout->addStretch();

  auto* footer = new QHBoxLayout();
  footer->addStretch();
  auto* ask = new QLabel(QStringLiteral("还没有账号？"));
  ask->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  footer->addWidget(ask);
  register_ = linkButton(QStringLiteral("立即注册"));
  connect(register_, &QPushButton::clicked, this, [this] { router_.push(QStringLiteral("/register")); });
  footer->addWidget(register_);
  footer->addStretch();
  layout->addLayout(footer);

  // Passing this as the context ends the connection with the page, which matters because others
  // may share the holder and keep it alive longer.
  connect(auth_.get(), &Observable::changed, this, &LoginScreen::followAuth);
  // method_ starts as password, so the first call goes to verification and the second back to
  // password, now with visibility, label and icon all set. The page is not shown yet, so neither
  // call starts a fade.
  flipMethod();  // lays out the password method
  flipMethod();
  // The signal reports later changes only; a session that is already loading or signed in when the
  // page opens is picked up here.
  followAuth();
}

// kind_ is stored before the inputs are switched, so a validation from then on goes by the new
// kind.
void LoginScreen::chooseKind(AuthType kind) {
  kind_ = kind;
  switchAccountKind(this, *auth_, account_, kind, password_, code_);
}

namespace {

// The input that a method switch brings in fades in over 300 ms; the effect
// is removed at the end so the field paints normally afterwards.
void fadeIn(QWidget* widget) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  // Opacity is zero before the effect is installed, so the input does not flash at full strength
  // before the first animation step.
  effect->setOpacity(0.0);
  // Installing an effect deletes the widget's previous one. The animation is a child of its
  // effect, so a quick return to the same method also ends the old fade, whose finished handler
  // can no longer remove the new effect.
  widget->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", effect);
  animation->setDuration(300);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  QObject::connect(animation, &QPropertyAnimation::finished, widget,
                   [widget] { widget->setGraphicsEffect(nullptr); });
  animation->start();
}

}  // namespace

void LoginScreen::flipMethod() {
  setFocus();
  Notice::hide(this);
  // Everything below derives from the new method_, which is why the constructor can use this same
  // function for the first layout.
  method_ = method_ == LoginMethod::password ? LoginMethod::verification : LoginMethod::password;
  const AppTheme& t = AppTheme::lightTheme();
  const bool password = method_ == LoginMethod::password;
  // Only the input of the method takes room.
  password_->setVisible(password);
  code_->setVisible(!password);
  // Skipped while the page is hidden, as during construction, where nobody would see the fade.
  if (isVisible()) fadeIn(password ? static_cast<QWidget*>(password_) : static_cast<QWidget*>(code_));
  forgot_->setVisible(password);
  switch_->setText(password ? QStringLiteral("验证码登录") : QStringLiteral("密码登录"));
  switch_->setIcon(MaterialIcons::icon(password ? QStringLiteral("message") : QStringLiteral("lock"), t.primary, 16));
  clearInputs(password_, code_);
  account_->reset();
  // Takes away an error that belongs to the attempt before the switch; the error box is updated
  // through followAuth, not from here.
  auth_->clearError();
}

// Follows the session: loading disables the buttons, the guest failure shows
// in the error box, and a signed-in session leaves for "/home".
void LoginScreen::followAuth() {
  const AuthState& state = auth_->value();
  login_->setEnabled(!state.isLoading);
  login_->setText(state.isLoading ? QStringLiteral("…") : QStringLiteral("登录"));
  guest_->setEnabled(!state.isLoading);
  error_->setMessage(state.errorMessage);
  // The notice is passed as a function, so its text is read when the navigation asks for it and
  // not when this state arrives.
  if (state.isLoggedIn) leaveWhenSignedIn(this, router_, [this] { return successNotice_; });
}

QCoro::Task<> LoginScreen::submit() {
  auth_->clearError();
  const bool password = method_ == LoginMethod::password;
  bool valid = account_->validate();
  // Only the input of the current method is checked; the hidden one is empty and would block the
  // sign-in. validate() stands before && so that a bad account does not keep the second input from
  // being checked.
  valid = (password ? password_->validate() : code_->validate()) && valid;
  if (!valid) co_return;
  // Local copies live in the coroutine frame, so the holder survives the await even if the page
  // that started it is gone.
  std::shared_ptr<Auth> auth = auth_;
  const QString account = account_->text();
  const AuthType kind = kind_;
  // The signed-in watch leaves for "/home" as soon as the session is signed
  // in, usually before this call returns, and takes the notice along.
  successNotice_ = QStringLiteral("登录成功");
  // A QCoro task starts running at this call, not at the co_await, so successNotice_ must already
  // be set by now.
  QCoro::Task<std::optional<QString>> request = password ? auth->login(account, password_->text(), kind)
                                                         : auth->loginWithVerification(account, code_->text(), kind);
  // Nothing of the page is used after this await, because a successful sign-in may have replaced
  // the page by the time it resumes.
  co_await awaitSignIn(this, &successNotice_, std::move(request));
}

}  // namespace quorvel
