/*
 * Sizes and places a badge and an optional title once, in the constructor, while paintEvent draws
 * the gradient behind them at the widget's current size.
 */
#include "dialog_header.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvel {

DialogHeader::DialogHeader(QColor from, QColor to, const QString& icon, const QString& title, QWidget* parent)
    : QWidget(parent), from_(std::move(from)), to_(std::move(to)) {
  // With a title: a smaller badge above it; alone: a larger one.
  const bool titled = !title.isEmpty();
  const int badgeSize = titled ? 52 : 60;
  // The height is fixed to suit the layout. With a title, 132 less the margins 20 and 16, the
  // badge 52 and the spacing 10 leaves 34 pixels for the text.
  setFixedHeight(titled ? 132 : 110);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, titled ? 20 : 22, 16, titled ? 16 : 14);
  column->setSpacing(10);
  auto* badge = new QLabel();
  badge->setFixedSize(badgeSize, badgeSize);
  badge->setAlignment(Qt::AlignCenter);
  badge->setPixmap(MaterialIcons::pixmap(icon, Qt::white, titled ? 30 : 34));
  // Half the side as radius makes the square label a circle: 52 gives 26.
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                           .arg(AppTheme::css(AppTheme::lightTheme().onPrimaryGlass))
                           .arg(badgeSize / 2));
  column->addWidget(badge, 0, Qt::AlignHCenter);
  if (titled) {
    auto* text = new QLabel(title);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 700; background: transparent;"));
    column->addWidget(text);
  }
}

void DialogHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, width(), height());
  g.setColorAt(0, from_);
  g.setColorAt(1, to_);
  // Rounded at the top like the card, square where the body begins.
  QPainterPath path;
  // The path reaches 16 pixels below the widget, so its lower rounding starts just where the
  // widget ends. At height 132 it runs to 148, and the clip cuts off the rest.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 16, 16);
  p.setClipRect(rect());
  p.fillPath(path, g);
}

}  // namespace quorvel
