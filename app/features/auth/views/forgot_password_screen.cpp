/*
 * Builds the password reset page and runs its single request. The constructor lays out title bar
 * and card and ends in chooseKind, which sets whatever depends on the account kind and runs again
 * on each later choice. The submit button starts submit, which validates the three inputs, locks
 * the button through setBusy and awaits Auth::resetPassword. A failure is shown as a notice on
 * this page; success leads to "/login" without signing in.
 */
#include "forgot_password_screen.h"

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

// account_, code_, password_ and submit_ are unset until the body assigns them, so chooseKind and
// setBusy must not run before that.
ForgotPasswordScreen::ForgotPasswordScreen(Router& router, std::shared_ptr<Auth> auth, QWidget* parent)
    : QWidget(parent), router_(router), auth_(std::move(auth)), kinds_(new KindSelector()), intro_(new QLabel()) {
  setObjectName(QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("TitleBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("QWidget#TitleBar { background: white; }"));
  bar->setFixedHeight(56);
  auto* barRow = new QHBoxLayout(bar);
  barRow->addWidget(backArrow(router_));
  auto* barTitle = new QLabel(QStringLiteral("忘记密码"));
  barTitle->setProperty("role", QStringLiteral("title"));
  barTitle->setAlignment(Qt::AlignCenter);
  barRow->addWidget(barTitle, 1);
  barRow->addSpacing(32);
  layout->addWidget(bar);

  auto* card = new QWidget();
  card->setObjectName(QStringLiteral("Card"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("QWidget#Card { background: white; border-radius: 12px; }"));
  auto* c = new QVBoxLayout(card);
  c->setContentsMargins(20, 20, 20, 20);
  c->setSpacing(14);
  auto* title = new QLabel(QStringLiteral("重置密码"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  intro_->setWordWrap(true);
  intro_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  c->addWidget(title);
  c->addWidget(intro_);
  c->addWidget(kinds_);
  connect(kinds_, &KindSelector::kindChosen, this, &ForgotPasswordScreen::chooseKind);
  // The validator reads kind_ at each check, so a change of kind needs no new field.
  account_ = new CustomTextField(accountHint(kind_), accountIcon(kind_), false,
                                 [this](const QString& s) { return validateAccount(s, kind_); });
  // The reset screen sends whatever the account input holds.
  code_ = new VerificationCodeField([this]() { return sendCode(auth_, this, account_->text(), kind_, false); },
                                    validateCode);
  password_ = new CustomTextField(QStringLiteral("请输入新密码"), QStringLiteral("lock"), true, validateNewPassword);
  c->addWidget(account_);
  c->addWidget(code_);
  c->addWidget(password_);
  submit_ = primaryButton(QStringLiteral("重置密码"));
  connect(submit_, &QPushButton::clicked, this, [this] { runDetached(submit()); });
  c->addWidget(submit_);
  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 20, 20, 20);
  body->addWidget(card);
  body->addStretch();
  layout->addLayout(body);
  // Comes last because it writes to all three inputs; intro_ has no text until this call.
  chooseKind(AuthType::phone);
}

void ForgotPasswordScreen::chooseKind(AuthType kind) {
  kind_ = kind;
  intro_->setText(QStringLiteral("请输入您的") + kindWord(kind) + QStringLiteral("，获取验证码后设置新密码"));
  account_->setHint(accountHint(kind), accountIcon(kind));
  clearInputs(account_, code_, password_);
  setFocus();
  Notice::hide(this);
}

// The disabled button keeps a second click from starting another reset while one is pending. The
// inputs stay editable, as submit has already passed their text on.
void ForgotPasswordScreen::setBusy(bool busy) {
  busy_ = busy;
  submit_->setEnabled(!busy);
  submit_->setText(busy ? QStringLiteral("…") : QStringLiteral("重置密码"));
}

QCoro::Task<> ForgotPasswordScreen::submit() {
  bool valid = account_->validate();
  // validate() stands left of && so that it runs even after an earlier failure. With a bad account
  // and a bad code, both inputs are checked in one press.
  valid = code_->validate() && valid;
  valid = password_->validate() && valid;
  if (!valid) co_return;
  setBusy(true);
  // The page can be destroyed during the await. self then turns null and no member may be touched,
  // while the local auth keeps the holder alive for its running coroutine.
  QPointer<ForgotPasswordScreen> self(this);
  std::shared_ptr<Auth> auth = auth_;
  QCoro::Task<std::optional<QString>> request = auth->resetPassword(account_->text(), code_->text(), password_->text());
  const std::optional<QString> failure = co_await std::move(request);
  if (!self) co_return;
  self->setBusy(false);
  if (failure) {
    Notice::show(self, *failure);
    co_return;
  }
  // The reference is taken out of the page first, since go() may destroy the page and router_ with
  // it. The notice follows the navigation so that it lands on the page then on top.
  Router& router = self->router_;
  router.go(QStringLiteral("/login"));
  Notice::show(router.topmost(), QStringLiteral("密码重置成功，请使用新密码登录"));
}

}  // namespace quorvel
