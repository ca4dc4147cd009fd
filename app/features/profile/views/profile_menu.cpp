/*
 * Builds menu rows as checkable or plain buttons and stacks them in cards. MenuCard::add() turns a
 * MenuEntry into a MenuRow, puts a divider before it where needed and hands the row back, so the
 * caller can later set its dot or its checked state. Inside a row two signals are kept apart:
 * toggled moves the switch, clicked runs the entry's action.
 */
#include "profile_menu.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

}  // namespace

MenuRow::MenuRow(const MenuEntry& entry, QWidget* parent) : QAbstractButton(parent), dot_(new QLabel()) {
  const AppTheme& t = theme();
  setText(entry.title);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(54);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 0, 12, 0);
  row->setSpacing(12);
  auto* badge = new QLabel();
  badge->setFixedSize(34, 34);
  badge->setAlignment(Qt::AlignCenter);
  QColor tint = entry.iconColor;
  // A copy of the icon colour at 12 % opacity; the icon itself keeps the full colour.
  tint.setAlphaF(0.12);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 17px;").arg(AppTheme::css(tint)));
  badge->setPixmap(MaterialIcons::pixmap(entry.icon, entry.iconColor, 20));
  row->addWidget(badge);
  auto* title = new QLabel(entry.title);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;")
                           .arg(AppTheme::css(entry.titleColor.isValid() ? entry.titleColor : t.textPrimary)));
  row->addWidget(title);
  dot_->setFixedSize(8, 8);
  dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(AppTheme::css(t.error)));
  dot_->hide();
  row->addWidget(dot_);
  row->addStretch(1);
  if (entry.toggle) {
    setCheckable(true);
    switch_ = new ToggleSwitch();
    row->addWidget(switch_);
    // The switch follows toggled, which setChecked() emits as well, so code can set the state and
    // the switch moves without the action running. On a click the button toggles first and emits
    // clicked afterwards, so the action already sees the new state.
    connect(this, &QAbstractButton::toggled, switch_, &ToggleSwitch::setOn);
  } else if (entry.arrow) {
    auto* arrow = new QLabel();
    arrow->setPixmap(MaterialIcons::pixmap(QStringLiteral("chevron_right"), t.muted, 20));
    row->addWidget(arrow);
  }
  // Has to come after the labels were added to the layout, since that makes them children of the
  // row. Without it they would not reliably leave presses and hovering to the button.
  for (QLabel* part : findChildren<QLabel*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
  // An entry without an action is left unconnected; calling an empty std::function would throw.
  if (entry.action) connect(this, &QAbstractButton::clicked, this, entry.action);
}

void MenuRow::setBadge(bool shown) { dot_->setVisible(shown); }
bool MenuRow::badgeShown() const { return dot_->isVisibleTo(this); }

QSize MenuRow::sizeHint() const { return {200, 54}; }

void MenuRow::paintEvent(QPaintEvent*) {
  // Nothing is painted at rest, so the white of the card shows through; the fill marks a pressed
  // or hovered row.
  if (!isDown() && !underMouse()) return;
  QPainter p(this);
  p.fillRect(rect(), theme().field);
}

MenuCard::MenuCard(const QString& heading, QWidget* parent) : QWidget(parent), card_(new QFrame()) {
  const AppTheme& t = theme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (!heading.isEmpty()) {
    auto* title = new QLabel(heading);
    title->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 600; color: %1; padding-left: 4px;").arg(AppTheme::css(t.textSecondary)));
    column->addWidget(title);
  }
  card_->setObjectName(QStringLiteral("MenuCard"));
  card_->setStyleSheet(QStringLiteral("QFrame#MenuCard { background: white; border-radius: 14px; }"));
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(0, 4, 0, 4);
  rows_->setSpacing(0);
  column->addWidget(card_);
}

MenuRow* MenuCard::add(const MenuEntry& entry) {
  // The first row sees 0 and gets no line; each later one puts a line before itself, so three rows
  // have two. The line's 60 px margin is the row's left margin, badge and spacing (14 + 34 + 12),
  // which makes it start under the title.
  if (count_++ > 0) {
    auto* line = new QFrame();
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; margin-left: 60px;").arg(AppTheme::css(theme().divider)));
    rows_->addWidget(line);
  }
  auto* row = new MenuRow(entry);
  rows_->addWidget(row);
  return row;
}

}  // namespace quorvel
