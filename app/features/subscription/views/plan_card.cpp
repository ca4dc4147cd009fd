/*
 * Builds a card's labels once from its own copy of the plan; a later change of selection alters
 * just what is painted. setSelected moves shownSelected_ towards 0 or 1, at once or through fade_,
 * and paintEvent derives the mix of the two pictures and the frame's strength from that one
 * number. A left click released inside the card emits tapped with the plan's id. The card does not
 * select itself on a tap: its owner answers by calling setSelected.
 */
#include "plan_card.h"

#include "app/core/theme/app_theme.h"
#include "app/features/subscription/models/plan_prices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvel {

namespace {

// An absent text and an empty one count alike as not given. Nothing is trimmed or parsed, so "0"
// and a lone space count as given.
bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Plain text is set explicitly because QLabel otherwise detects markup, and a server's text
// holding tags would be rendered as rich text. The label has no parent until a layout takes it.
QLabel* plainLabel(const QString& style) {
  auto* label = new QLabel();
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

const QPixmap& picture(bool svip, bool selected) {
  // Loaded on the first call and shared by all cards. A function's static also waits until the
  // application object exists, which QPixmap needs; a global one would be built too early.
  static const QPixmap pictures[2][2] = {
      {QPixmap(QStringLiteral(":/assets/images/bg_vip_subscription_un_select.png")),
       QPixmap(QStringLiteral(":/assets/images/bg_vip_subscription_selected.png"))},
      {QPixmap(QStringLiteral(":/assets/images/bg_svip_subscription_un_select.png")),
       QPixmap(QStringLiteral(":/assets/images/bg_svip_subscription_selected.png"))}};
  return pictures[svip ? 1 : 0][selected ? 1 : 0];
}

}  // namespace

PlanCard::PlanCard(const VipType& plan, QWidget* parent)
    : QWidget(parent),
      plan_(plan),
      fade_(new QVariantAnimation(this)),
      name_(new QLabel()),
      breakPrice_(nullptr),
      price_(nullptr),
      average_(nullptr),
      saving_(nullptr),
      savingBlock_(new QWidget()) {
  const AppTheme& t = AppTheme::lightTheme();
  // Anything that is not svip, an unknown group included, takes the VIP colours here and the VIP
  // pictures in paintEvent.
  const bool svip = plan.group() == VipGroup::svip;
  const QColor accent = svip ? t.svipAccent : t.vipAccent;
  const QColor badge = svip ? t.svipBadge : t.vipBadge;
  setObjectName(QStringLiteral("PlanCard"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(104);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 6, 10);
  row->setSpacing(2);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  name_->setTextFormat(Qt::PlainText);
  name_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(AppTheme::css(t.textPrimary)));
  // Ignored keeps a long name from widening the card. The name takes the width the column has, and
  // resizeEvent cuts the text to it.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(name_);

  auto* prices = new QHBoxLayout();
  prices->setSpacing(4);
  breakPrice_ = plainLabel(
      QStringLiteral("font-size: 11px; color: %1; text-decoration: line-through;").arg(AppTheme::css(t.muted)));
  breakPrice_->setText(present(plan.breakPrice) ? QStringLiteral("¥") + stripFraction(plan.breakPrice) : QString());
  breakPrice_->setVisible(present(plan.breakPrice));
  price_ = plainLabel(QStringLiteral("font-size: 24px; font-weight: 800; color: %1;").arg(AppTheme::css(accent)));
  price_->setText(QStringLiteral("¥") + stripFraction(plan.price));
  prices->addWidget(breakPrice_, 0, Qt::AlignBottom);
  prices->addWidget(price_, 0, Qt::AlignBottom);
  prices->addStretch(1);
  column->addLayout(prices);

  average_ = plainLabel(QStringLiteral("font-size: 10px; color: white; background: %1; border-radius: 8px; "
                                       "padding: 1px 6px;")
                            .arg(AppTheme::css(badge)));
  // stripDot00 is used here and not stripFraction, because a price per day is often below one
  // yuan: 0.50 without its fraction would read 0.
  average_->setText(present(plan.avgPrice) ? QStringLiteral("平均¥") + stripDot00(plan.avgPrice) + QStringLiteral("元/天")
                                           : QString());
  average_->setVisible(present(plan.avgPrice));
  column->addWidget(average_, 0, Qt::AlignLeft);
  column->addStretch(1);
  row->addLayout(column, 1);

  savingBlock_->setFixedWidth(64);
  auto* off = new QVBoxLayout(savingBlock_);
  off->setContentsMargins(0, 0, 0, 0);
  off->setSpacing(0);
  auto* word = plainLabel(QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(accent)));
  word->setText(QStringLiteral("省"));
  saving_ = plainLabel(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::css(accent)));
  saving_->setText(present(plan.offPrice) ? QStringLiteral("¥") + stripFraction(plan.offPrice) : QString());
  off->addStretch(1);
  off->addWidget(word, 0, Qt::AlignHCenter);
  off->addWidget(saving_, 0, Qt::AlignHCenter);
  off->addStretch(1);
  // Hiding the block hides the word and the amount together and gives its 64 pixels back to the
  // column on the left.
  savingBlock_->setVisible(present(plan.offPrice));
  row->addWidget(savingBlock_);

  fade_->setDuration(200);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shownSelected_ = v.toReal();
    update();
  });
}

void PlanCard::setSelected(bool selected) {
  // The owner repeats the selection on every refresh. Without this return each repeat would
  // restart a running fade.
  if (selected == selected_) return;
  selected_ = selected;
  fade_->stop();
  // A hidden card has nothing to animate, so it takes its final look at once and appears with it
  // when shown.
  if (!isVisible()) {
    shownSelected_ = selected ? 1.0 : 0.0;
    update();
    return;
  }
  // The fade starts from what is on screen, not from 0 or 1. A card deselected while at 0.4 runs
  // from 0.4 to 0 without a jump.
  fade_->setStartValue(shownSelected_);
  fade_->setEndValue(selected ? 1.0 : 0.0);
  fade_->start();
}

QString PlanCard::nameText() const { return plan_.name; }
// isVisibleTo(this) tells whether the part would show if the card did, so these texts are right
// even while the card or its window is hidden.
QString PlanCard::breakPriceText() const { return breakPrice_->isVisibleTo(this) ? breakPrice_->text() : QString(); }
QString PlanCard::priceText() const { return price_->text(); }
QString PlanCard::averageText() const { return average_->isVisibleTo(this) ? average_->text() : QString(); }
QString PlanCard::savingText() const { return savingBlock_->isVisibleTo(this) ? saving_->text() : QString(); }

void PlanCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The name stays on one line, cut with an ellipsis.
  name_->setText(name_->fontMetrics().elidedText(plan_.name, Qt::ElideRight, qMax(0, name_->width())));
}

void PlanCard::paintEvent(QPaintEvent*) {
  const AppTheme& t = AppTheme::lightTheme();
  const bool svip = plan_.group() == VipGroup::svip;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  // The outline is inset by half a pixel because a pen is centred on its path: a 1 pixel frame
  // then stays inside the widget.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.setClipPath(shape);
  const QPixmap& plain = picture(svip, false);
  const QPixmap& chosen = picture(svip, true);
  // The cross-fade needs both pictures. If either failed to load, the card is plain white and the
  // frame alone shows the selection.
  if (plain.isNull() || chosen.isNull()) {
    p.fillRect(rect(), Qt::white);
  } else {
    p.setOpacity(1.0 - shownSelected_);
    p.drawPixmap(rect(), plain);
    p.setOpacity(shownSelected_);
    p.drawPixmap(rect(), chosen);
    p.setOpacity(1.0);
  }
  // The clip follows the same path as the frame and would cut off the outer half of its stroke.
  p.setClipping(false);
  QColor frame = svip ? t.svipAccent : t.vipAccent;
  // From plain to selected the alpha goes from 0.25 to 1 and the width from 1 to 2. Halfway, at
  // 0.5, they are 0.625 and 1.5.
  frame.setAlphaF(0.25 + 0.75 * shownSelected_);
  p.setPen(QPen(frame, 1 + shownSelected_));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

// Accepting the press keeps it from travelling on to the parent widgets and makes this card the
// one that receives the release.
void PlanCard::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PlanCard::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging off the card before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped(plan_.id);
  QWidget::mouseReleaseEvent(event);
}

}  // namespace quorvel
