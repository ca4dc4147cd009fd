#include "connection_button.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

ConnectionButton::ConnectionButton(QWidget* parent)
    : QWidget(parent), button_(new QPushButton(this)), caption_(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(14);
  button_->setFixedSize(168, 168);
  button_->setIconSize(QSize(44, 44));
  button_->setCursor(Qt::PointingHandCursor);
  caption_->setAlignment(Qt::AlignCenter);
  layout->addWidget(button_, 0, Qt::AlignHCenter);
  layout->addWidget(caption_, 0, Qt::AlignHCenter);
  connect(button_, &QPushButton::clicked, this, &ConnectionButton::tapped);
  setState(VpnState());
}

QString ConnectionButton::label() const { return button_->text(); }
QString ConnectionButton::caption() const { return caption_->text(); }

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
      colour = t.error;
      break;
    case VpnStatus::disconnected:
      label = QStringLiteral("点击连接");
      caption = QStringLiteral("点击开始加速");
      icon = QStringLiteral("flash_on");
      colour = t.muted;
      tappable = true;
      break;
  }
  button_->setText(label);
  button_->setIcon(MaterialIcons::icon(icon, Qt::white, 44));
  button_->setEnabled(tappable);
  QColor ring = colour;
  ring.setAlpha(70);
  button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 10px solid %2; "
                                        "border-radius: 84px; font-size: 17px; font-weight: 700; }")
                             .arg(AppTheme::css(colour), AppTheme::css(ring)));
  caption_->setText(caption);
  caption_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::css(t.textSecondary)));
}

}  // namespace quorvel
