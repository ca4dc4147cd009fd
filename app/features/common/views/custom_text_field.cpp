#include "custom_text_field.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvel {

CustomTextField::CustomTextField(const QString& hint, const QString& icon, bool isPassword, Validator validator,
                                 QWidget* parent)
    : QWidget(parent), input_(new QLineEdit()), icon_(new QLabel()), error_(new QLabel()),
      shadow_(new QGraphicsDropShadowEffect()), focusAnimation_(new QVariantAnimation(this)),
      validator_(std::move(validator)) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  auto* box = new QFrame();
  box->setObjectName(QStringLiteral("FieldBox"));
  box->setStyleSheet(QStringLiteral("QFrame#FieldBox { background: #F1F5F9; border-radius: %1px; }").arg(t.radius));
  box->setFixedHeight(50);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(14, 0, 8, 0);
  row->addWidget(icon_);
  input_->setFrame(false);
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 15px; color: #0F172A; }"));
  row->addWidget(input_, 1);
  if (isPassword) {
    eye_ = new QToolButton();
    eye_->setAutoRaise(true);
    eye_->setCursor(Qt::PointingHandCursor);
    connect(eye_, &QToolButton::clicked, this, [this] {
      obscured_ = !obscured_;
      refreshEye();
    });
    row->addWidget(eye_);
    refreshEye();
  }
  outer->addWidget(box);
  error_->setProperty("role", QStringLiteral("error"));
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(t.error.name()));
  error_->hide();
  outer->addWidget(error_);
  setHint(hint, icon);

  shadow_->setColor(QColor(59, 130, 246, 60));
  shadow_->setOffset(0, 2);
  shadow_->setBlurRadius(0);
  box->setGraphicsEffect(shadow_);
  focusAnimation_->setDuration(200);
  connect(focusAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { shadow_->setBlurRadius(v.toDouble()); });
  input_->installEventFilter(this);
}

void CustomTextField::setHint(const QString& hint, const QString& icon) {
  input_->setPlaceholderText(hint);
  icon_->setPixmap(MaterialIcons::pixmap(icon, AppTheme::lightTheme().muted, 20));
}

void CustomTextField::refreshEye() {
  input_->setEchoMode(obscured_ ? QLineEdit::Password : QLineEdit::Normal);
  eye_->setIcon(MaterialIcons::icon(obscured_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                    AppTheme::lightTheme().muted, 20));
}

QString CustomTextField::text() const { return input_->text(); }
void CustomTextField::setText(const QString& text) { input_->setText(text); }
void CustomTextField::clear() { input_->clear(); }

bool CustomTextField::validate() {
  std::optional<QString> message = validator_ ? validator_(text()) : std::nullopt;
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  return !message;
}

void CustomTextField::reset() {
  error_->clear();
  error_->hide();
}

QString CustomTextField::errorText() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }

bool CustomTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool in = event->type() == QEvent::FocusIn;
    focusAnimation_->stop();
    focusAnimation_->setStartValue(shadow_->blurRadius());
    focusAnimation_->setEndValue(in ? 18.0 : 0.0);
    focusAnimation_->start();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel
