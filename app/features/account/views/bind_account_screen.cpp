/*
 * Lets the current account take on a phone number or e-mail address together with a password. The
 * chosen kind is the state the parts share: the account validator and the code sender read it when
 * they run, so a switch takes effect without rewiring. chooseKind resets the form for a kind;
 * submit validates, posts and, once accepted, refreshes the user before leaving the page. While
 * the request is under way the button is disabled, which keeps a second click from starting
 * another.
 */
#include "bind_account_screen.h"

#include "app/core/network/api_client.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/auth/models/account_validators.h"
#include "app/features/auth/state/auth.h"
#include "app/features/auth/views/sign_in_parts.h"
#include "app/features/common/views/custom_text_field.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/common/views/verification_code_field.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

BindAccountScreen::BindAccountScreen(Router& router, std::shared_ptr<Auth> auth, ApiClient& api, QWidget* parent)
    : QWidget(parent), router_(router), auth_(std::move(auth)), api_(api), kinds_(new KindSelector()), line_(new QLabel()) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("绑定账号"), router));

  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("bindCard"));
  card->setStyleSheet(QStringLiteral("#bindCard { background: white; border: 1px solid %1; border-radius: 16px; }")
                          .arg(AppTheme::css(t.divider)));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("绑定账号"));
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  column->addWidget(title);
  line_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  column->addWidget(line_);
  column->addWidget(kinds_);
  connect(kinds_, &KindSelector::kindChosen, this, &BindAccountScreen::chooseKind);
  // The kind is read at each call, not fixed at construction. The text is trimmed just as submit
  // trims it, so what is checked is what gets sent.
  account_ = new CustomTextField(accountHint(kind_), accountIcon(kind_), false,
                                 [this](const QString& s) { return validateAccount(s.trimmed(), kind_); });
  code_ = new VerificationCodeField([this]() { return sendCode(auth_, this, account_->text(), kind_, true); },
                                    validateCode);
  password_ = new CustomTextField(QStringLiteral("请输入密码"), QStringLiteral("lock"), true, validatePassword);
  column->addWidget(account_);
  column->addWidget(code_);
  column->addWidget(password_);
  submit_ = primaryButton(QStringLiteral("绑定账号"));
  connect(submit_, &QPushButton::clicked, this, [this] { runDetached(submit()); });
  column->addWidget(submit_);
  auto* info = new QLabel(QStringLiteral("绑定后可使用该账号登录，提升账号安全性"));
  info->setWordWrap(true);
  info->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px 12px; font-size: 13px;")
                          .arg(AppTheme::css(t.field), AppTheme::css(t.textSecondary)));
  column->addWidget(info);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(16, 16, 16, 16);
  body->addWidget(card);
  body->addStretch(1);
  layout->addLayout(body, 1);
  // Must come last: it writes to the line, the account field and the code field, which all have to
  // exist. It also gives the line its first text.
  chooseKind(AuthType::phone);
}

QString BindAccountScreen::line() const { return line_->text(); }

// The kind is stored first, so any validation from here on goes by the new one. The code is
// emptied with the account because a code belongs to the account it was requested for.
void BindAccountScreen::chooseKind(AuthType kind) {
  kind_ = kind;
  line_->setText(QStringLiteral("绑定") + kindWord(kind) + QStringLiteral("后，可以使用该账号登录"));
  // The password stays: it does not depend on the kind.
  setFocus();
  Notice::hide(this);
  account_->setHint(accountHint(kind), accountIcon(kind));
  clearInputs(account_, code_);
}

void BindAccountScreen::setBusy(bool busy) {
  busy_ = busy;
  submit_->setEnabled(!busy);
  submit_->setText(busy ? QStringLiteral("…") : QStringLiteral("绑定账号"));
}

QCoro::Task<> BindAccountScreen::submit() {
  bool valid = account_->validate();
  // validate() stands to the left of && so that it runs even when an earlier field has failed. An
  // empty account and a five-character code thus both get their message at once; the other way
  // round, the second check would be skipped.
  valid = code_->validate() && valid;
  valid = password_->validate() && valid;
  if (!valid) co_return;
  // Taken before the first wait: the page may be destroyed during the request, while the coroutine
  // still needs Auth and the router.
  QPointer<BindAccountScreen> self(this);
  std::shared_ptr<Auth> auth = auth_;
  Router& router = router_;
  setBusy(true);
  Json body = Json::object();
  // The account loses its outer spaces, but the password goes out exactly as typed, since spaces
  // in it count.
  body["account"] = toUtf8(account_->text().trimmed());
  body["pwd"] = toUtf8(password_->text());
  body["code"] = toUtf8(code_->text());
  try {
    ApiResponse answer = co_await api_.post(QStringLiteral("/api/yk_bind"), std::move(body));
    if (!self) co_return;
    if (!answer.succeeded()) {
      Notice::show(this, answer.msg.isEmpty() ? QStringLiteral("绑定失败，请稍后重试") : answer.msg);
      setBusy(false);
      co_return;
    }
    Notice::show(this, QStringLiteral("账号绑定成功！"), Notice::defaultMs, Notice::Kind::success);
    // The returned message is not used: the binding has succeeded whatever becomes of the refresh.
    co_await auth->refreshUserInfo();
    if (!self) co_return;
    // pop() acts on the router, not on this page in particular, so it is called only while this
    // page is the one in view. Otherwise control falls through and the button is released.
    if (isVisible()) {
      // From here on the page is no longer touched, as the pop may end it. The second notice
      // therefore goes to the page that is now on top.
      router.pop();
      // The notice goes along to the profile.
      if (QWidget* shown = router.topmost()) {
        Notice::show(shown, QStringLiteral("账号绑定成功！"), Notice::defaultMs, Notice::Kind::success);
      }
      co_return;
    }
  } catch (...) {
    // A throwing request lands here. If the page still exists, control runs on to the last line,
    // which enables the button for another try.
    if (!self) co_return;
    if (isVisible()) Notice::show(this, QString::fromStdString(errorText(std::current_exception())));
  }
  setBusy(false);
}

}  // namespace quorvel
