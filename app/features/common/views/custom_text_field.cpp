/*
 * Wraps a QLineEdit in a drawn box with an error label below. Two paths run through it. Focus
 * events of the inner input are caught by eventFilter, which drives an animation whose values
 * reach paintFocus, the one place that draws the focus look. The message path is separate:
 * validate() fills the label, reset() empties it, and typing alone changes neither.
 */
#include "custom_text_field.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QEvent>
#include <QFrame>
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
      box_(new QFrame()), focusAnimation_(new QVariantAnimation(this)),
      validator_(std::move(validator)) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  QFrame* box = box_;
  box->setObjectName(QStringLiteral("FieldBox"));
  box->setFixedHeight(kRestHeight);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(14, 0, 8, 0);
  row->addWidget(icon_);
  input_->setFrame(false);
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 15px; color: %1; }").arg(AppTheme::css(t.textPrimary)));
  row->addWidget(input_, 1);
  // Only a password field gets an eye. Otherwise eye_ stays null and the input keeps its normal
  // echo mode, although obscured_ is true; refreshEye uses eye_ unchecked and so is called only
  // for password fields.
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
  // The frame keeps the focused size, so growing the box moves nothing else.
  auto* frame = new QWidget();
  frame->setFixedHeight(kRestHeight + kGrowHeight);
  frameLayout_ = new QVBoxLayout(frame);
  frameLayout_->setSpacing(0);
  frameLayout_->addWidget(box);
  outer->addWidget(frame);
  error_->setProperty("role", QStringLiteral("error"));
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(t.error.name()));
  error_->hide();
  outer->addWidget(error_);
  setHint(hint, icon);

  // Focus is shown inside the box (a graphics effect would be clipped to the
  // field and square off its corners, and at rest would still draw a line).
  focusAnimation_->setDuration(200);
  connect(focusAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { paintFocus(v.toDouble()); });
  // The animation has sent no value yet, so the rest look is painted by hand. This needs box_ and
  // frameLayout_ in place.
  paintFocus(0.0);
  // Focus goes to the inner input, not to this widget, so its events have to be filtered.
  input_->installEventFilter(this);
}

void CustomTextField::paintFocus(double level) {
  focusLevel_ = level;
  // Focus grows the box by about 2% (1.02 of its width and height).
  const int inset = qRound(kGrowSide * (1.0 - level));
  frameLayout_->setContentsMargins(inset, 0, inset, 0);
  // One pixel of growth can't be spread out: the height stays 50 below level 0.5 and is 51 from
  // there on.
  box_->setFixedHeight(kRestHeight + qRound(kGrowHeight * level));
  const AppTheme& t = AppTheme::lightTheme();
  // From the filled rest colour to white with a primary-coloured ring.
  const QColor rest = t.field;
  // Each channel covers the share `level` of its distance to white: 0.8 at level 0.5 becomes 0.8 +
  // 0.2 * 0.5 = 0.9.
  const QColor fill = QColor::fromRgbF(rest.redF() + (1.0 - rest.redF()) * level,
                                       rest.greenF() + (1.0 - rest.greenF()) * level,
                                       rest.blueF() + (1.0 - rest.blueF()) * level);
  QColor ring = t.primary;
  // At rest the ring is transparent but its 2 pixel border remains, so the content doesn't shift
  // when it appears.
  ring.setAlphaF(level);
  box_->setStyleSheet(QStringLiteral("QFrame#FieldBox { background: %1; border: 2px solid rgba(%2, %3, %4, %5); "
                                     "border-radius: %6px; }")
                          .arg(fill.name())
                          .arg(ring.red())
                          .arg(ring.green())
                          .arg(ring.blue())
                          .arg(ring.alpha())
                          .arg(t.radius));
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

// nullopt from the validator means acceptable, and a field without a validator accepts everything.
// A passing check also removes the message of an earlier failure.
bool CustomTextField::validate() {
  std::optional<QString> message = validator_ ? validator_(text()) : std::nullopt;
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  return !message;
}

// Leaves the typed text alone; clear() does the opposite, which is why clearInputs calls both.
void CustomTextField::reset() {
  error_->clear();
  error_->hide();
}

// isVisible() is false while the window is not shown, so the text is tested too and a message can
// still be read then.
QString CustomTextField::errorText() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }

bool CustomTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool in = event->type() == QEvent::FocusIn;
    // Starting from the current level avoids a jump when focus changes midway: leaving at 0.4 runs
    // from 0.4 to 0, not from 1.
    focusAnimation_->stop();
    focusAnimation_->setStartValue(focusLevel_);
    focusAnimation_->setEndValue(in ? 1.0 : 0.0);
    focusAnimation_->start();
  }
  // The event is only observed; the base filter lets it go on to the input.
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel
