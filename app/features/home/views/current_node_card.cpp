/*
 * Draws the selected region as a flag or icon with a name, and turns a left click into tapped().
 * The owner pushes regions in through setRegion(), which skips the work when the region equals the
 * one last drawn. The latency chip is only placed and hidden here; its owner reaches it through
 * chip() and decides when it shows.
 */
#include "current_node_card.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/nodes/views/region_flag.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quorvel {

CurrentNodeCard::CurrentNodeCard(QWidget* parent)
    : QFrame(parent), flag_(new QLabel(this)), name_(new QLabel(this)), chip_(new LatencyChip(this)) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("currentNodeCard"));
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("#currentNodeCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                    .arg(AppTheme::css(t.surface), AppTheme::css(t.divider)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  flag_->setFixedSize(40, 40);
  flag_->setAlignment(Qt::AlignCenter);
  flag_->setStyleSheet(QStringLiteral("font-size: 26px; background: %1; border-radius: 20px; color: %2;")
                           .arg(AppTheme::css(t.field), AppTheme::css(t.primaryDeep)));
  row->addWidget(flag_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* caption = new QLabel(QStringLiteral("当前节点"));
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::css(t.textSecondary)));
  name_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(AppTheme::css(t.textPrimary)));
  texts->addWidget(caption);
  texts->addWidget(name_);
  row->addLayout(texts, 1);
  row->addWidget(chip_);
  chip_->hide();
  // drawn_ is still unset here, so even an empty region counts as new and "未选择节点" gets drawn.
  setRegion(std::nullopt);
}

QString CurrentNodeCard::name() const { return name_->text(); }
QString CurrentNodeCard::flag() const { return flag_->text(); }

void CurrentNodeCard::setRegion(const std::optional<Region>& region) {
  // Two levels of optional: the outer one says whether anything was drawn, the inner one whether a
  // region was selected.
  if (drawn_ && *drawn_ == region) return;
  drawn_ = region;
  if (!region) {
    name_->setText(QStringLiteral("未选择节点"));
    flag_->setPixmap(QPixmap());
    flag_->setText(QString());
  } else if (region->uid == QLatin1String(Region::autoUid)) {
    name_->setText(QStringLiteral("自动匹配最优线路"));
    // A QLabel holds either text or a pixmap, and setting one displaces the other, so what is to
    // be seen goes in last. flag() is therefore empty for automatic matching.
    flag_->setText(QString());
    flag_->setPixmap(MaterialIcons::pixmap(QStringLiteral("auto_awesome"), AppTheme::lightTheme().primary, 24));
  } else {
    name_->setText(region->countryName);
    flag_->setPixmap(QPixmap());
    flag_->setText(regionFlag(region->isoCode));
  }
}

void CurrentNodeCard::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the card and released outside does not count as a tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
  QFrame::mouseReleaseEvent(event);
}

}  // namespace quorvel
