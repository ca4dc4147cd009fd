/*
 * Lays out the sign-up form and keeps it in step with the shared Auth. A press on the submit
 * button validates the inputs and starts the registration, but the answer comes back by two paths.
 * Changes of the Auth state run followAuth, which sets the button and the error box and leaves
 * once signed in, while awaitSignIn deals with a failed request. kind_ ties the parts together:
 * account check, code sending and registration read it when they run.
 */
#include "register_screen.h"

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

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

RegisterScreen::RegisterScreen(Router& router, std::shared_ptr<Auth> auth, QWidget* parent)
    : QWidget(parent), router_(router), auth_(std::move(auth)), kinds_(new KindSelector()), error_(new ErrorBox()) {
  setObjectName(QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 16, 28, 24);
  layout->setSpacing(14);
  auto* top = new QHBoxLayout();
  top->addWidget(backArrow(router_));
  top->addStretch();
  layout->addLayout(top);
  auto* title = new QLabel(QStringLiteral("创建账号"));
  title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  auto* line = new QLabel(QStringLiteral("加入我们，享受更好的网络体验"));
  line->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  layout->addWidget(title);
  layout->addWidget(line);
  layout->addSpacing(8);
  layout->addWidget(kinds_);
  connect(kinds_, &KindSelector::kindChosen, this, &RegisterScreen::chooseKind);
  // The validator reads kind_ at each check, so a switch of tab needs no new validator, only a new
  // hint and icon.
  account_ = new CustomTextField(accountHint(kind_), accountIcon(kind_), false,
                                 [this](const QString& s) { return validateAccount(s, kind_); });
  code_ = new VerificationCodeField([this]() { return sendCode(auth_, this, account_->text(), kind_, true); },
                                    validateCode);
  password_ = new CustomTextField(QStringLiteral("请输入密码"), QStringLiteral("lock"), true, validatePassword);
  layout->addWidget(account_);
  layout->addWidget(code_);
  layout->addWidget(password_);
  layout->addWidget(error_);
  submit_ = primaryButton(QStringLiteral("注册"));
  // A click handler can't await, so the coroutine is run detached from it.
  connect(submit_, &QPushButton::clicked, this, [this] { runDetached(submit()); });
  layout->addWidget(submit_);
  layout->addStretch();
  auto* footer = new QHBoxLayout();
  footer->addStretch();
  auto* ask = new QLabel(QStringLiteral("已有账号？"));
  ask->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  footer->addWidget(ask);
  login_ = new QPushButton(QStringLiteral("立即登录"));
  login_->setProperty("kind", QStringLiteral("text"));
  login_->setFlat(true);
  connect(login_, &QPushButton::clicked, this, [this] { router_.pop(); });
  footer->addWidget(login_);
  footer->addStretch();
  layout->addLayout(footer);

  // The connection reports only later changes, so followAuth also runs once by hand. Both must
  // come after submit_ and error_ exist, since followAuth uses them.
  connect(auth_.get(), &Observable::changed, this, &RegisterScreen::followAuth);
  followAuth();
}

void RegisterScreen::chooseKind(AuthType kind) {
  kind_ = kind;
  switchAccountKind(this, *auth_, account_, kind, code_, password_);
}

void RegisterScreen::followAuth() {
  const AuthState& state = auth_->value();
  submit_->setEnabled(!state.isLoading);
  submit_->setText(state.isLoading ? QStringLiteral("…") : QStringLiteral("注册"));
  error_->setMessage(state.errorMessage);
  // The notice is passed as a function, so it is read when the navigation happens, not now. It is
  // empty when this screen asked for no registration, and then none is shown.
  if (state.isLoggedIn) leaveWhenSignedIn(this, router_, [this] { return successNotice_; });
}

QCoro::Task<> RegisterScreen::submit() {
  auth_->clearError();
  bool valid = account_->validate();
  // validate() stands left of && so that it runs even after an earlier failure: an empty account
  // and a bad password get their messages in one press.
  valid = code_->validate() && valid;
  valid = password_->validate() && valid;
  if (!valid) co_return;
  // Held in the coroutine's frame, this keeps Auth alive across the wait even if the screen goes
  // away meanwhile.
  std::shared_ptr<Auth> auth = auth_;
  // The sign-up signs in: the signed-in watch leaves for "/home" and takes
  // the notice along.
  successNotice_ = QStringLiteral("注册成功，已自动登录");
  // The notice must be set before this call, because the request may start running at once.
  QCoro::Task<std::optional<QString>> request =
      auth->registerAccount(account_->text(), password_->text(), code_->text(), kind_);
  co_await awaitSignIn(this, &successNotice_, std::move(request));
}

}  // namespace quorvel
