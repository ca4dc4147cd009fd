#pragma once
// ConnectionModeSelector: "连接模式" and two cards, "极速模式" (优化游戏和视频延迟)
// and "安全模式" (加强数据加密保护). The current mode's card is highlighted; a
// card can be tapped only while connected or disconnected and when it is not
// the current mode.

#include "app/features/home/models/vpn_state.h"

#include <QWidget>

#include <array>

class QPushButton;

namespace quorvel {

class ConnectionModeSelector : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectionModeSelector(QWidget* parent = nullptr);
  void setState(const VpnState& state);
  QPushButton* card(VpnMode mode) const { return cards_[size_t(mode)]; }

 signals:
  void chosen(quorvel::VpnMode mode);

 private:
  std::array<QPushButton*, 2> cards_{};
};

}  // namespace quorvel
