/*
 * Shows two mode cards and reports a click as chosen() with that card's mode. A click does not
 * move the highlight: the owner answers with setState(), which restyles both cards from the given
 * state.
 */
#include "mode_selector.h"

#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

ConnectionModeSelector::ConnectionModeSelector(QWidget* parent) : QWidget(parent) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("连接模式"));
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(AppTheme::css(t.textSecondary)));
  layout->addWidget(caption);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  const std::pair<const char*, const char*> texts[] = {{"极速模式", "优化游戏和视频延迟"}, {"安全模式", "加强数据加密保护"}};
  // The index doubles as the VpnMode value, here, in setState() and in card(). The texts must
  // therefore stay in the enum's order, with values 0 and 1.
  for (size_t i = 0; i < cards_.size(); ++i) {
    auto* card = new QPushButton(QString::fromUtf8(texts[i].first) + QLatin1Char('\n') + QString::fromUtf8(texts[i].second));
    card->setMinimumHeight(64);
    card->setCursor(Qt::PointingHandCursor);
    // A copy made in each round, so each card's handler keeps its own mode.
    const VpnMode mode = VpnMode(i);
    connect(card, &QPushButton::clicked, this, [this, mode] { emit chosen(mode); });
    cards_[i] = card;
    row->addWidget(card);
  }
  layout->addLayout(row);
  setState(VpnState());
}

void ConnectionModeSelector::setState(const VpnState& state) {
  const AppTheme& t = AppTheme::lightTheme();
  const bool settled = state.status == VpnStatus::connected || state.status == VpnStatus::disconnected;
  for (size_t i = 0; i < cards_.size(); ++i) {
    const bool current = VpnMode(i) == state.mode;
    // The current card is disabled, as are both during a transition, so chosen() comes only for a
    // real change.
    cards_[i]->setEnabled(settled && !current);
    QColor ground = t.primary;
    ground.setAlpha(current ? 26 : 0);
    AppTheme::restyle(
        cards_[i],
        QStringLiteral("QPushButton { text-align: left; padding: 10px 14px; border-radius: 14px; font-size: 13px; "
                       "background: %1; border: %2px solid %3; color: %4; }")
            .arg(current ? AppTheme::css(ground) : AppTheme::css(t.surface))
            .arg(current ? 2 : 1)
            .arg(AppTheme::css(current ? t.primary : t.divider), AppTheme::css(current ? t.primaryDeep : t.textPrimary)));
  }
}

}  // namespace quorvel
