/*
 * Builds the card for one order and the title label that fits itself into two lines. The
 * constructor makes the widgets once from the order and keeps a copy of it; nothing here updates
 * them later, so a changed order needs a new card. The title is fitted again on each resize, since
 * its breaks depend on the width. A click on the copy button leaves the card as a signal, and the
 * receiver does the copying.
 */
#include "order_item.h"

#include "app/core/theme/app_theme.h"
#include "app/features/common/views/plain_label.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Both pointers refer to string literals, which live as long as the program, so a Chip can be
// returned by value without owning anything.
struct Chip {
  const char* fore;
  const char* back;
};

Chip chipFor(OrderStatus status) {
  switch (status) {
    case OrderStatus::paid: return {"#10B981", "#D1FAE5"};
    case OrderStatus::pending: break;
    case OrderStatus::cancelled: return {"#EF4444", "#FEE2E2"};
    case OrderStatus::expired: return {"#6B7280", "#F3F4F6"};
  }
  // Amber serves pending and also a value outside the enum.
  return {"#F59E0B", "#FEF3C7"};
}

QLabel* caption(const QString& text) {
  return plainLabel(
      text, QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
}

QLabel* value(const QString& text, const QString& extra = {}) {
  auto* label = plainLabel(
      text,
      QStringLiteral("font-size: 14px; color: %1;%2").arg(AppTheme::css(AppTheme::lightTheme().textPrimary), extra));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

TwoLineLabel::TwoLineLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // The ignored horizontal policy keeps a long title from widening the card: the layout decides
  // the width, and fit() adapts the text to it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setText(full_);
}

void TwoLineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

// The first line as it breaks at this width, and the rest elided onto a
// second one.
void TwoLineLabel::fit() {
  const int width = contentsRect().width();
  if (width <= 0) return;
  // Fitting starts from full_, not from the text now shown, so a label made wider gets back the
  // words elided before.
  QString flat = full_;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextLayout layout(flat, font());
  QTextOption option;
  // Lines break between words where possible, and inside a word only when it is too long for a
  // line by itself.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int second = -1;
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (++lines == 2) second = line.textStart();
  }
  layout.endLayout();
  QString shown = flat;
  // From three lines on, the break is made explicit: if the second line starts at character 12,
  // the first 12 characters stay, a newline follows, and the text from character 12 on is elided
  // to the width. One or two lines are left to the label's own wrapping.
  if (lines > 2) {
    shown = flat.left(second) + QLatin1Char('\n') + fontMetrics().elidedText(flat.mid(second), Qt::ElideRight, width);
  }
  // Setting a text asks for a new layout and may bring another resize; skipping an unchanged text
  // keeps that from going round in circles.
  if (shown != text()) setText(shown);
}

OrderItem::OrderItem(const OrderModel& order, QWidget* parent)
    : QFrame(parent),
      order_(order),
      title_(new TwoLineLabel(order.title)),
      time_(nullptr),
      status_(nullptr),
      amount_(nullptr),
      orderId_(nullptr),
      copy_(new QPushButton(QStringLiteral("复制"))),
      method_(nullptr) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("OrderItem"));
  setStyleSheet(QStringLiteral("QFrame#OrderItem { background: white; border-radius: 14px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);

  auto* top = new QHBoxLayout();
  top->setSpacing(10);
  auto* heading = new QVBoxLayout();
  heading->setSpacing(4);
  title_->setStyleSheet(
      QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  heading->addWidget(title_);
  time_ = plainLabel(QStringLiteral("购买时间：") + order.purchaseTimeText(),
                     QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(t.muted)));
  heading->addWidget(time_);
  top->addLayout(heading, 1);
  const Chip chip = chipFor(order.status);
  status_ =
      plainLabel(order.statusLabel(), QStringLiteral("font-size: 12px; font-weight: 600; color: %1; background: %2; "
                                                     "border-radius: 10px; padding: 3px 10px;")
                                          .arg(QLatin1String(chip.fore), QLatin1String(chip.back)));
  top->addWidget(status_, 0, Qt::AlignTop);
  column->addLayout(top);

  auto* line = new QFrame();
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::css(t.divider)));
  column->addWidget(line);

  auto* amountRow = new QHBoxLayout();
  amountRow->addWidget(caption(QStringLiteral("订单金额")));
  amount_ = value(order.amountText(), QStringLiteral(" font-weight: 700;"));
  amountRow->addWidget(amount_, 1);
  column->addLayout(amountRow);

  auto* idRow = new QHBoxLayout();
  idRow->setSpacing(8);
  idRow->addWidget(caption(QStringLiteral("订单号")));
  orderId_ = value(order.orderId);
  orderId_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  idRow->addWidget(orderId_, 1);
  copy_->setCursor(Qt::PointingHandCursor);
  copy_->setFixedHeight(24);
  copy_->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; color: %1; background: %2; border: none; "
                                      "border-radius: 6px; padding: 0 10px; }")
                           .arg(AppTheme::css(t.primary), AppTheme::css(t.field)));
  idRow->addWidget(copy_);
  column->addLayout(idRow);

  auto* methodRow = new QHBoxLayout();
  methodRow->setSpacing(6);
  methodRow->addWidget(caption(QStringLiteral("支付方式")));
  methodRow->addStretch(1);
  const QString picture = order.paymentMethod.picture();
  // For card and other payments picture_ stays nullptr, and the name stands alone at the right of
  // the row.
  if (!picture.isEmpty()) {
    picture_ = new QLabel();
    picture_->setPixmap(QPixmap(picture).scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture_->setFixedSize(18, 18);
    methodRow->addWidget(picture_);
  }
  method_ = value(order.paymentMethod.label());
  methodRow->addWidget(method_);
  column->addLayout(methodRow);

  // The number is taken from the stored order, so the signal does not depend on what the label
  // displays.
  connect(copy_, &QPushButton::clicked, this, [this] { emit copyAsked(order_.orderId); });
}

}  // namespace quorvel
