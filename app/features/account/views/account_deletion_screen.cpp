/*
 * Builds the page on which a user reads the conditions for closing an account and applies for it.
 * The constructor lays out the text and wires its two buttons to coroutines that are started
 * detached, so nothing awaits them. Each coroutine holds a QPointer to the page and tests it after
 * a wait before touching the page, which may be destroyed while a reply or an answer is pending.
 * Applying keeps a strict order: confirmation, the service's answer, the end of the connection,
 * then the route to the sign-in page.
 */
#include "account_deletion_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/update/state/app_config.h"
#include "app/features/web/views/web_screens.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The label has no parent yet; the widget whose layout takes it becomes its owner. The fixed plain
// text format keeps Qt from treating a text that looks like markup as rich text.
QLabel* paragraph(const QString& text, bool heading = false) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(heading ? QStringLiteral("font-size: 16px; font-weight: 700; color: %1; padding-top: 6px;")
                                     .arg(AppTheme::css(t.textPrimary))
                               : QStringLiteral("font-size: 14px; color: %1; line-height: 150%;")
                                     .arg(AppTheme::css(t.textSecondary)));
  return label;
}

}  // namespace

AccountDeletionScreen::AccountDeletionScreen(Router& router, AppScope& scope, QWidget* parent)
    : QWidget(parent), router_(router), scope_(scope) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("注销账户"), router));

  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);
  column->addWidget(paragraph(QStringLiteral("我们对你注销的决定深表遗憾。为保证你的账号安全，在你提交的注销申请生效前，需同时满足以下条件：")));
  column->addWidget(paragraph(QStringLiteral(
      "1.账号财产已结清，没有未完成和/或存在争议的服务：账号中没有资产、欠款、未结清的资金和虚拟权益；"
      "本账号及通过本账号接入的第三方中没有未完成和/或存在争议的服务。")));
  column->addWidget(paragraph(QStringLiteral("2.账号无任何纠纷，包括投诉举报或被投诉举报。")));
  column->addWidget(paragraph(QStringLiteral("账号注销申请方式"), true));
  column->addWidget(paragraph(QStringLiteral("点击下方“申请注销账户”填写账户信息，提交申请。")));
  column->addWidget(paragraph(
      QStringLiteral("我们会在您提交后实时进行风控判定、审核、注销处理，如未注销成功或有其他疑问可通过“在线客服”进行反馈。")));
  // The stretch takes up spare height, so the agreement line and the button sit at the bottom when
  // the text is shorter than the view.
  column->addStretch(1);

  auto* agree = new QHBoxLayout();
  agree->setSpacing(0);
  auto* agreeText = paragraph(QStringLiteral("申请注销账户代表您已阅读并同意"));
  agreeText->setWordWrap(false);
  agree->addWidget(agreeText);
  policy_ = new QPushButton(QStringLiteral("《注销协议》"));
  policy_->setFlat(true);
  policy_->setCursor(Qt::PointingHandCursor);
  policy_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 14px; padding: 0; }")
                             .arg(AppTheme::css(t.primary)));
  // With the page as context object, the connection ends together with the page, so the captured
  // pointer is not used after that.
  connect(policy_, &QPushButton::clicked, this, [this] { runDetached(openPolicy()); });
  agree->addWidget(policy_);
  agree->addStretch(1);
  column->addLayout(agree);
  apply_ = new QPushButton(QStringLiteral("申请注销账户"));
  apply_->setProperty("kind", QStringLiteral("primary"));
  apply_->setFixedHeight(48);
  apply_->setCursor(Qt::PointingHandCursor);
  connect(apply_, &QPushButton::clicked, this, [this] { runDetached(apply()); });
  column->addWidget(apply_);

  // A resizable content widget follows the width of the view, which lets the wrapped paragraphs
  // reflow. The scroll area takes ownership of the page set on it.
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  layout->addWidget(scroll, 1);
}

QCoro::Task<> AccountDeletionScreen::openPolicy() {
  QPointer<AccountDeletionScreen> self(this);
  // Stays empty when the fetch throws, so a failed fetch and an address that is blank after
  // trimming both end in the dialog below.
  std::optional<AppConfigModel> config;
  try {
    config = co_await scope_.watch<AppConfig>()->fetch();
  } catch (...) {
  }
  if (!self) co_return;
  const QString address = config ? config->deleteUrl.trimmed() : QString();
  if (!address.isEmpty()) {
    openInWebView(router_, QStringLiteral("注销协议"), QUrl(address));
    co_return;
  }
  auto* dialog = new MessageDialog(this, QStringLiteral("提示"), QStringLiteral("暂未配置注销协议链接"), {QStringLiteral("确定")});
  dialog->setTextColor(AppTheme::lightTheme().error);
  dialog->setTextSelectable();
}

QCoro::Task<> AccountDeletionScreen::apply() {
  QPointer<AccountDeletionScreen> self(this);
  auto* confirm = new MessageDialog(this, QStringLiteral("申请注销账户"),
                                    QStringLiteral("请确认您已阅读注销条件并准备好提交。确定后将提交注销申请。"),
                                    {QStringLiteral("确定"), QStringLiteral("取消")});
  const OverlayDialog::Outcome outcome = co_await confirm->result();
  // Only the primary outcome goes on; with any other nothing has been sent. The page is tested
  // first because it may have gone while the question was open.
  if (!self || outcome != OverlayDialog::Outcome::primary) co_return;
  // What the later steps need is taken while the page is known to exist. The shared pointer keeps
  // Auth alive over the request, and the router reference allows the last step to run even when
  // the page is gone.
  std::shared_ptr<Auth> auth = scope_.watch<Auth>();
  ConnectionNotifier& connection = scope_.get<ConnectionNotifier>();
  Router& router = router_;
  // The service first: a refused deletion leaves the connection as it was.
  const std::optional<QString> refused = co_await auth->revokeAccount();
  // A value is the message to show and means that the account still stands. An empty result means
  // that it was accepted and that Auth has already cleared the session.
  if (refused) {
    if (self) Notice::show(this, *refused);
    co_return;
  }
  // The account is closed by now, so an error while ending the connection is swallowed: it must
  // not keep the user from reaching the sign-in page.
  try {
    co_await connection.abortConnection();
  } catch (...) {
  }
  router.go(QStringLiteral("/login"));
}

}  // namespace quorvel
