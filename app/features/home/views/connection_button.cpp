#include "connection_button.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvel {

namespace {

constexpr int kDisc = 160;       // the button's diameter
constexpr int kStage = 224;      // the rings' room around it
constexpr int kIcon = 44;
constexpr int kCycleMs = 2400;   // one pulse of the rings; the icon turns twice in it

}  // namespace

// The round button itself: the disc in the state's colour, its halo, the
// icon (turned by `angle` degrees) and the label under it.
class DialButton : public QPushButton {
 public:
  explicit DialButton(QWidget* parent) : QPushButton(parent) {
    setFixedSize(kDisc, kDisc);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }

  void setLook(const QColor& colour, const QString& iconName) {
    colour_ = colour;
    icon_ = MaterialIcons::pixmap(iconName, Qt::white, kIcon);
    face_ = QPixmap();
    update();
  }

  void setAngle(qreal angle) {
    angle_ = angle;
    update(iconRect().adjusted(-8, -8, 8, 8));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    if (face_.isNull() || face_.devicePixelRatio() != dpr || faceText_ != text()) drawFace(dpr);
    p.drawPixmap(0, 0, face_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect icon = iconRect();
    p.translate(icon.center() + QPointF(0.5, 0.5));
    p.rotate(angle_);
    p.drawPixmap(QPointF(-kIcon / 2.0, -kIcon / 2.0), icon_);
  }

  void focusInEvent(QFocusEvent* event) override {
    face_ = QPixmap();
    QPushButton::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    face_ = QPixmap();
    QPushButton::focusOutEvent(event);
  }

 private:
  // The parts that stay still — halo, disc, focus mark, label — drawn once
  // per look, so a turning frame only draws the icon over them.
  void drawFace(qreal dpr) {
    face_ = QPixmap(size() * dpr);
    face_.setDevicePixelRatio(dpr);
    face_.fill(Qt::transparent);
    faceText_ = text();
    QPainter p(&face_);
    p.setRenderHint(QPainter::Antialiasing);
    QColor halo = colour_;
    halo.setAlpha(70);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(rect());
    p.setBrush(colour_);
    p.drawEllipse(rect().adjusted(10, 10, -10, -10));
    if (hasFocus()) {
      p.setPen(QPen(Qt::white, 2, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(rect().adjusted(16, 16, -16, -16));
    }
    QFont f = font();
    f.setPixelSize(17);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, iconRect().bottom() + 8, width(), 26), Qt::AlignHCenter | Qt::AlignTop, faceText_);
  }

 private:
  QRect iconRect() const { return QRect((width() - kIcon) / 2, height() / 2 - kIcon + 4, kIcon, kIcon); }

  QColor colour_;
  QPixmap icon_;
  QPixmap face_;
  QString faceText_;
  qreal angle_ = 0;
};

// The stage the button sits on: it draws the pulsing rings around it.
class ConnectDial : public QWidget {
 public:
  explicit ConnectDial(QWidget* parent) : QWidget(parent), button_(new DialButton(this)) {
    setFixedSize(kStage, kStage);
    button_->move((kStage - kDisc) / 2, (kStage - kDisc) / 2);
  }

  DialButton* button() const { return button_; }

  void setRings(bool on, const QColor& colour) {
    rings_ = on;
    colour_ = colour;
    update();
  }
  bool rings() const { return rings_; }
  bool spins() const { return spins_; }
  void setSpins(bool on) {
    spins_ = on;
    if (!on) button_->setAngle(0);
  }

  // phase: 0..1 over one cycle.
  void advance(qreal phase) {
    phase_ = phase;
    if (spins_) button_->setAngle(std::fmod(phase * 2.0, 1.0) * 360.0);
    if (rings_) update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!rings_) return;
    // One radial gradient draws the three rings: a band of colour around
    // each ring's radius, clear between them. A filled circle with it costs
    // a twentieth of stroking three antialiased circles.
    const qreal outer = kStage / 2.0;
    const qreal from = kDisc / 2.0 / outer, to = 1.0 - 4.0 / outer, band = 2.0 / outer;
    QRadialGradient rings(QPointF(outer, outer), outer);
    qreal radii[3];
    for (int i = 0; i < 3; ++i) radii[i] = std::fmod(phase_ + i / 3.0, 1.0);
    std::sort(std::begin(radii), std::end(radii));
    QColor clear = colour_;
    clear.setAlpha(0);
    rings.setColorAt(0.0, clear);
    for (qreal t : radii) {
      // Each ring grows from the button's edge and fades out as it goes.
      QColor c = colour_;
      c.setAlphaF(0.45 * (1.0 - t));
      const qreal r = from + (to - from) * t;
      rings.setColorAt(r - band, clear);
      rings.setColorAt(r, c);
      rings.setColorAt(r + band, clear);
    }
    rings.setColorAt(1.0, clear);
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(rings);
    p.drawEllipse(rect());
  }

 private:
  DialButton* button_;
  QColor colour_;
  bool rings_ = false;
  bool spins_ = false;
  qreal phase_ = 0;
};

ConnectionButton::ConnectionButton(QWidget* parent)
    : QWidget(parent), dial_(new ConnectDial(this)), caption_(new QLabel(this)), motion_(new QVariantAnimation(this)) {
  // The caption sits in the rings' room, 12 px under the button (placed by
  // hand: a layout takes a negative spacing for its default). Room for two
  // lines in every state: the time appearing under "网络加速中" does not move
  // the button or lay the screen out again.
  constexpr int kCaptionHeight = 44, kCaptionRise = (kStage - kDisc) / 2 - 12;
  setFixedSize(kStage, kStage - kCaptionRise + kCaptionHeight);
  dial_->move(0, 0);
  caption_->setGeometry(0, kStage - kCaptionRise, kStage, kCaptionHeight);
  caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  caption_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  motion_->setStartValue(0.0);
  motion_->setEndValue(1.0);
  motion_->setDuration(kCycleMs);
  motion_->setLoopCount(-1);
  connect(motion_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { dial_->advance(value.toReal()); });
  connect(dial_->button(), &QPushButton::clicked, this, &ConnectionButton::tapped);
  setState(VpnState());
}

QPushButton* ConnectionButton::button() const { return dial_->button(); }
QString ConnectionButton::label() const { return dial_->button()->text(); }
QString ConnectionButton::caption() const { return caption_->text(); }
bool ConnectionButton::spinning() const { return dial_->spins() && animating(); }
bool ConnectionButton::pulsing() const { return dial_->rings() && animating(); }
bool ConnectionButton::animating() const { return motion_->state() == QAbstractAnimation::Running; }

void ConnectionButton::setState(const VpnState& state) {
  const AppTheme& t = AppTheme::lightTheme();
  QString label, caption, icon;
  QColor colour;
  bool tappable = false;
  switch (state.status) {
    case VpnStatus::connected:
      label = QStringLiteral("已连接");
      caption = QStringLiteral("网络加速中\n") + state.connectionTime;
      icon = QStringLiteral("power_settings_new");
      colour = t.secondary;
      tappable = true;
      break;
    case VpnStatus::connecting:
      label = QStringLiteral("连接中");
      caption = QStringLiteral("正在建立连接...");
      icon = QStringLiteral("sync");
      colour = t.amber;
      break;
    case VpnStatus::disconnecting:
      label = QStringLiteral("断开中");
      caption = QStringLiteral("正在断开连接...");
      icon = QStringLiteral("sync_disabled");
      colour = t.rose;
      break;
    case VpnStatus::disconnected:
      label = QStringLiteral("点击连接");
      caption = QStringLiteral("点击开始加速");
      icon = QStringLiteral("flash_on");
      colour = t.muted;
      tappable = true;
      break;
  }
  DialButton* button = dial_->button();
  // The connection time changes every second; the rest only with the status.
  if (drawn_ != state.status) {
    drawn_ = state.status;
    button->setText(label);
    button->setEnabled(tappable);
    button->setLook(colour, icon);
    dial_->setSpins(state.status == VpnStatus::connecting || state.status == VpnStatus::disconnecting);
    dial_->setRings(state.status == VpnStatus::connected, colour);
    runAnimationWhenDue();
  }
  caption_->setText(caption);
}

void ConnectionButton::runAnimationWhenDue() {
  const bool due = (dial_->spins() || dial_->rings()) && isVisible();
  if (due && motion_->state() != QAbstractAnimation::Running) {
    motion_->start();
  } else if (!due && motion_->state() != QAbstractAnimation::Stopped) {
    motion_->stop();
  }
}

void ConnectionButton::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  runAnimationWhenDue();
}

void ConnectionButton::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  runAnimationWhenDue();
}

}  // namespace quorvel
