/*
 * Builds a static page of advice in the constructor and keeps no state of its own afterwards. The
 * outer layout has no margins, so the title bar spans the full width, while the tip and the card
 * of rows sit in an inner layout with 16 px around it. The stretch at the end takes the spare
 * height and holds both at the top.
 */
#include "connection_optimization_screen.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/title_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

ConnectionOptimizationScreen::ConnectionOptimizationScreen(Router& router, QWidget* parent) : QWidget(parent) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("优化连接稳定性"), router));

  auto* body = new QVBoxLayout();
  body->setContentsMargins(16, 16, 16, 16);
  body->setSpacing(12);
  auto* tip = new QLabel(QStringLiteral("<b>优化提示</b><br>为了保证VPN连接的稳定性，建议您完成以下设置。"
                                        "这些设置可以防止应用被系统后台限制，减少断开连接的情况。"));
  tip->setWordWrap(true);
  // The alpha goes on a copy of the theme colour: 22 of 255, about 9 %, gives a faint wash behind
  // text of full strength.
  QColor tint = t.primary;
  tint.setAlpha(22);
  tip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 12px; font-size: 13px;")
                         .arg(AppTheme::css(tint), AppTheme::css(t.primaryDark)));
  body->addWidget(tip);

  const std::pair<const char*, const char*> rows[] = {
      {"忽略电池优化", "允许应用在后台持续运行，避免被系统限制"},
      {"锁定后台运行", "防止应用被系统自动清理"},
      {"开启通知权限", "及时接收连接状态和重要消息"},
      {"允许后台运行", "保持VPN连接稳定，不被系统强制停止"},
      {"允许自启动", "设备重启后自动恢复连接"},
  };
  auto* card = new QWidget();
  card->setObjectName(QStringLiteral("optimizationRows"));
  // The id selector keeps the background and radius on the card itself; a rule without a selector
  // would also reach the labels and hairlines inside it.
  card->setStyleSheet(QStringLiteral("#optimizationRows { background: %1; border-radius: 14px; }").arg(AppTheme::css(t.surface)));
  auto* list = new QVBoxLayout(card);
  list->setContentsMargins(14, 8, 14, 8);
  list->setSpacing(0);
  bool first = true;
  for (const auto& [title, subtitle] : rows) {
    // A hairline goes before each row but the first, so five rows get four lines and none lies at
    // the card's edge.
    if (!first) {
      auto* line = new QFrame();
      line->setFixedHeight(1);
      line->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::css(t.divider)));
      list->addWidget(line);
    }
    first = false;
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 10, 0, 10);
    // One arg() call with four strings fills the places in a single pass, so a percent sign in a
    // text is not taken for a placeholder.
    auto* texts = new QLabel(QStringLiteral("<span style='font-size:14px;color:%1'>%2</span><br>"
                                            "<span style='font-size:12px;color:%3'>%4</span>")
                                 .arg(AppTheme::css(t.textPrimary), QString::fromUtf8(title),
                                      AppTheme::css(t.textSecondary), QString::fromUtf8(subtitle)));
    row->addWidget(texts, 1);
    auto* arrow = new QLabel();
    arrow->setPixmap(MaterialIcons::pixmap(QStringLiteral("chevron_right"), t.muted, 20));
    row->addWidget(arrow);
    list->addLayout(row);
  }
  body->addWidget(card);
  body->addStretch(1);
  layout->addLayout(body, 1);
}

}  // namespace quorvel
