/*
 * Holds the widgets and coroutines that the account screens are built from. The widgets keep only
 * their own look and choice and report outwards by signal. The coroutines outlive a click, so they
 * watch the screen through a QPointer and touch it after a wait only if it still exists. A
 * successful sign-in shows nothing in awaitSignIn: its notice stays pending until
 * leaveWhenSignedIn has navigated.
 */
#include "sign_in_parts.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/auth/models/account_validators.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace quorvel {

KindSelector::KindSelector(QWidget* parent)
    : QWidget(parent), phone_(new QPushButton(QStringLiteral("手机号"))), email_(new QPushButton(QStringLiteral("邮箱"))) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);
  setObjectName(QStringLiteral("KindSelector"));
  // A plain QWidget subclass paints its style sheet background only with this attribute. The
  // #KindSelector rule keeps that background off the child buttons.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#KindSelector { background: %1; border-radius: 12px; }").arg(AppTheme::css(AppTheme::lightTheme().field)));
  for (auto [button, kind] : {std::pair{phone_, AuthType::phone}, std::pair{email_, AuthType::email}}) {
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    // kind is copied into the handler because the loop variable is gone by the time of a click.
    // kind_ and the tabs are updated before the signal, so a slot that asks kind() gets the new
    // choice.
    connect(button, &QPushButton::clicked, this, [this, kind = kind] {
      kind_ = kind;
      refresh();
      emit kindChosen(kind);
    });
    row->addWidget(button);
  }
  refresh();
}

void KindSelector::refresh() {
  const AppTheme& t = AppTheme::lightTheme();
  for (auto [button, kind, icon] : {std::tuple{phone_, AuthType::phone, "phone_android"},
                                    std::tuple{email_, AuthType::email, "email"}}) {
    const bool on = kind == kind_;
    button->setIcon(MaterialIcons::icon(QLatin1String(icon), on ? t.primary : t.muted, 18));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; font-size: 14px; "
                                         "background: %1; color: %2; }")
                              .arg(on ? QStringLiteral("white") : QStringLiteral("transparent"),
                                   on ? t.primary.name() : t.textSecondary.name()));
  }
}

ErrorBox::ErrorBox(QWidget* parent) : QWidget(parent), text_(new QLabel()) {
  setObjectName(QStringLiteral("ErrorBox"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#ErrorBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(AppTheme::css(AppTheme::lightTheme().errorSurface), AppTheme::css(AppTheme::lightTheme().errorOutline)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  auto* icon = new QLabel();
  icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("error_outline"), AppTheme::lightTheme().error, 18));
  text_->setWordWrap(true);
  text_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent; border: none;")
                           .arg(AppTheme::css(AppTheme::lightTheme().errorText)));
  row->addWidget(icon);
  row->addWidget(text_, 1);
  hide();
}

// Presence decides, not length: nullopt hides the box, while a present but empty string would
// still show it.
void ErrorBox::setMessage(const std::optional<QString>& message) {
  text_->setText(message.value_or(QString()));
  setVisible(message.has_value());
}

// isHidden() looks at the box's own flag, so a message can be read back even while the surrounding
// screen is not on display.
QString ErrorBox::message() const { return isHidden() ? QString() : text_->text(); }

QString accountHint(AuthType kind) {
  return kind == AuthType::phone ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱地址");
}

QString accountIcon(AuthType kind) {
  return kind == AuthType::phone ? QStringLiteral("phone_android") : QStringLiteral("email");
}

// auth and account are taken by value, so the coroutine's frame owns them during the wait. The
// result is true only when the code was sent and the screen is still there.
QCoro::Task<bool> sendCode(std::shared_ptr<Auth> auth, QWidget* screen, QString account, AuthType kind,
                           bool checkAccount) {
  QPointer<QWidget> shown(screen);
  // With checkAccount false this test is skipped and even an empty account goes on to Auth.
  if (checkAccount && (account.isEmpty() || !matchesAccountPattern(account, kind))) {
    Notice::show(screen, QStringLiteral("请先输入正确的") + kindWord(kind));
    co_return false;
  }
  const std::optional<QString> failure = co_await auth->sendVerificationCode(account);
  if (!shown) co_return false;
  if (failure) {
    Notice::show(shown, *failure);
    co_return false;
  }
  Notice::show(shown, QStringLiteral("验证码已发送"));
  co_return true;
}

void leaveWhenSignedIn(QWidget* screen, Router& router, std::function<QString()> notice) {
  static const char* const leaving = "quorvelLeavingForHome";
  // The state can change several times while signed in. The property marks the screen, so only the
  // first call schedules a navigation.
  if (screen->property(leaving).toBool()) return;
  screen->setProperty(leaving, true);
  QPointer<QWidget> self(screen);
  // The zero timer lets the signal handler that led here finish before the screen is left. With
  // the screen as context the call is dropped if the screen is deleted first; the router is held
  // by reference and must outlive the timer.
  QTimer::singleShot(0, screen, [self, &router, notice = std::move(notice)] {
    // Only the topmost sign-in screen navigates (sign-up lies over sign-in).
    if (!self || router.topmost() != self) return;
    // Read before go(), since notice() may use members of a screen that the navigation removes.
    const QString text = notice ? notice() : QString();
    router.go(QStringLiteral("/home"));
    if (!text.isEmpty()) Notice::show(router.topmost(), text);
  });
}

QToolButton* backArrow(Router& router) {
  auto* back = new QToolButton();
  back->setObjectName(QStringLiteral("BackButton"));
  back->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back"), AppTheme::lightTheme().textPrimary, 24));
  back->setIconSize(QSize(24, 24));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  QObject::connect(back, &QToolButton::clicked, back, [&router] { router.pop(); });
  return back;
}

QPushButton* primaryButton(const QString& text) {
  auto* b = new QPushButton(text);
  b->setProperty("kind", QStringLiteral("primary"));
  b->setFixedHeight(50);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QCoro::Task<> awaitSignIn(QWidget* screen, QString* pendingNotice, QCoro::Task<std::optional<QString>> request) {
  QPointer<QWidget> self(screen);
  const std::optional<QString> failure = co_await std::move(request);
  // pendingNotice points into the screen, so it may be touched only after the self check. On
  // success it is left filled for the navigation; on failure it is cleared so that a later sign-in
  // doesn't announce this attempt.
  if (!self || !failure) co_return;
  pendingNotice->clear();
  Notice::show(self, *failure);
}

}  // namespace quorvel
