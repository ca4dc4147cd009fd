/*
 * Lays out a bar of fixed height as three cells, a left holder, the title and a right holder, and
 * paints its own background and bottom divider. Both outer cells get the same width, so the
 * stretching title is centred on the whole bar and not just on the space left over. The router is
 * kept by reference and used at each click, so it must outlive the bar.
 */
#include "title_bar.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace quorvel {

TitleBar::TitleBar(const QString& title, Router& router, QWidget* action, QWidget* parent)
    : QWidget(parent), back_(new QToolButton()), title_(new QLabel(title)) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("TitleBar"));
  setFixedHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  back_->setObjectName(QStringLiteral("BackButton"));
  back_->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back"), t.textPrimary, 24));
  back_->setIconSize(QSize(24, 24));
  back_->setFixedSize(40, 40);
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  connect(back_, &QToolButton::clicked, this, [&router] { router.pop(); });
  // Plain format shows markup in a title as typed instead of rendering it.
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setProperty("role", QStringLiteral("title"));
  // The title stays centred: the right side is as wide as the back arrow.
  auto* right = new QWidget();
  auto* rightRow = new QHBoxLayout(right);
  rightRow->setContentsMargins(0, 0, 0, 0);
  if (action) rightRow->addWidget(action);
  // Without an action both sides are 40 wide; an action whose hint is 72 makes both 72, and the
  // arrow stays at the left edge of its wider holder.
  const int side = qMax(40, action ? action->sizeHint().width() : 0);
  back_->setFixedWidth(40);
  auto* left = new QWidget();
  left->setFixedWidth(side);
  auto* leftRow = new QHBoxLayout(left);
  leftRow->setContentsMargins(0, 0, 0, 0);
  leftRow->addWidget(back_, 0, Qt::AlignLeft);
  right->setFixedWidth(side);
  row->addWidget(left);
  row->addWidget(title_, 1);
  row->addWidget(right);
}

QString TitleBar::title() const { return title_->text(); }

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppTheme::lightTheme().surface);
  p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::lightTheme().divider);
}

}  // namespace quorvel
