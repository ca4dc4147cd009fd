/*
 * Combines a digit input, a send button, a countdown line and an error label, driven by two
 * fields: sending_ while the send action runs and remaining_ while the countdown does. A click
 * runs sendTapped, which awaits the action and, on true, starts the timer that calls tick each
 * second. Changes to either field are followed by refresh, which derives the button, the line and
 * the bar from them. Validation stands apart: validate and reset touch only the error label.
 */
#include "verification_code_field.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

// The widgets are made without a parent and get one when their layouts are joined to the outer
// one; the timer is in no layout, so it is given its parent here.
VerificationCodeField::VerificationCodeField(SendAction send, Validator validator, QWidget* parent)
    : QWidget(parent), send_(std::move(send)), validator_(std::move(validator)), input_(new QLineEdit()),
      button_(new QPushButton()), sentRow_(new QWidget()), bar_(new QProgressBar()), error_(new QLabel()),
      timer_(new QTimer(this)) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(6);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  auto* box = new QFrame();
  box->setObjectName(QStringLiteral("FieldBox"));
  // The selector names the box because a QLabel is a QFrame too: a bare QFrame rule would also
  // style the icon inside.
  box->setStyleSheet(QStringLiteral("QFrame#FieldBox { background: %1; border-radius: %2px; }").arg(AppTheme::css(t.field)).arg(t.radius));
  box->setFixedHeight(50);
  auto* inner = new QHBoxLayout(box);
  inner->setContentsMargins(14, 0, 8, 0);
  auto* icon = new QLabel();
  icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("shield"), t.muted, 20));
  inner->addWidget(icon);
  input_->setFrame(false);
  input_->setPlaceholderText(QStringLiteral("请输入验证码"));
  input_->setMaxLength(6);
  input_->setInputMethodHints(Qt::ImhDigitsOnly);
  // The pattern accepts an empty or partial code, so that digits can be typed one by one and
  // deleted again; a short code is therefore not stopped here.
  input_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), input_));
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 15px; color: %1; }").arg(AppTheme::css(t.textPrimary)));
  inner->addWidget(input_, 1);
  row->addWidget(box, 1);
  button_->setProperty("kind", QStringLiteral("primary"));
  button_->setFixedSize(92, 50);
  button_->setCursor(Qt::PointingHandCursor);
  connect(button_, &QPushButton::clicked, this, [this] { runDetached(sendTapped()); });
  row->addWidget(button_);
  outer->addLayout(row);

  auto* sent = new QVBoxLayout(sentRow_);
  sent->setContentsMargins(4, 0, 4, 0);
  sent->setSpacing(4);
  auto* line = new QHBoxLayout();
  auto* info = new QLabel();
  info->setPixmap(MaterialIcons::pixmap(QStringLiteral("info"), t.primary, 16));
  auto* hint = new QLabel(QStringLiteral("验证码已发送，请注意查收"));
  hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(t.textSecondary.name()));
  line->addWidget(info);
  line->addWidget(hint, 1);
  sent->addLayout(line);
  // A thousand steps, matching the factor refresh applies to progress(), so the range does not
  // depend on countdownSeconds.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(4);
  bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %2; border: none; border-radius: 2px; }"
                                     "QProgressBar::chunk { background: %1; border-radius: 2px; }")
                          .arg(t.primary.name(), AppTheme::css(t.divider)));
  sent->addWidget(bar_);
  outer->addWidget(sentRow_);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(t.error.name()));
  error_->hide();
  outer->addWidget(error_);

  connect(timer_, &QTimer::timeout, this, &VerificationCodeField::tick);
  // Nothing is being sent or counted yet, so this gives the button its first label and hides the
  // countdown line.
  refresh();
}

QCoro::Task<> VerificationCodeField::sendTapped() {
  // A call during a send or a countdown ends here, whatever the button's state, and so does one
  // without a send action.
  if (sending_ || remaining_ > 0 || !send_) co_return;
  sending_ = true;
  refresh();
  // The widget may be destroyed while the action runs. The pointer then turns null, and no member
  // may be touched after the await until it has been checked.
  QPointer<VerificationCodeField> self(this);
  QCoro::Task<bool> sending = send_();
  const bool sent = co_await std::move(sending);
  if (!self) co_return;
  sending_ = false;
  if (sent) {
    // The full count is shown at once by the refresh below; the first tick comes a second later
    // and shows 59.
    remaining_ = countdownSeconds;
    timer_->start(1000);
  }
  refresh();
}

void VerificationCodeField::tick() {
  --remaining_;
  // The tick from 1 to 0 stops the timer, and the refresh after it enables the button again.
  if (remaining_ <= 0) {
    remaining_ = 0;
    timer_->stop();
  }
  refresh();
}

// Must run after each change to sending_ or remaining_. With 45 seconds left the button is
// disabled and reads "45s", the line is visible and the bar stands at 750 of 1000.
void VerificationCodeField::refresh() {
  button_->setEnabled(!sending_ && remaining_ <= 0);
  if (sending_) {
    button_->setText(QStringLiteral("…"));
  } else if (remaining_ > 0) {
    button_->setText(QString::number(remaining_) + QLatin1Char('s'));
  } else {
    button_->setText(QStringLiteral("获取"));
  }
  sentRow_->setVisible(remaining_ > 0);
  bar_->setValue(int(progress() * 1000));
}

QString VerificationCodeField::text() const { return input_->text(); }
void VerificationCodeField::clear() { input_->clear(); }
// isHidden looks at the row's own flag; isVisible would also be false while a parent is not shown
// yet.
bool VerificationCodeField::hintVisible() const { return !sentRow_->isHidden(); }
double VerificationCodeField::progress() const { return double(remaining_) / countdownSeconds; }

// Runs the validator on the current text and gives true when it has no message. Without a
// validator any input passes, and a pass also removes the message of an earlier failure.
bool VerificationCodeField::validate() {
  std::optional<QString> message = validator_ ? validator_(text()) : std::nullopt;
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  return !message;
}

// Only the message goes; the typed code and a running countdown stay.
void VerificationCodeField::reset() {
  error_->clear();
  error_->hide();
}

QString VerificationCodeField::errorText() const { return error_->text(); }

}  // namespace quorvel
