#pragma once
// ServiceModeSelector: "连接方式" and two compact cards, "系统代理"
// (浏览器等遵循系统代理的应用走加速) and "TUN 全局" (所有应用的 TCP 与 UDP
// 流量都走加速，包括游戏), under the mode selector of the home screen. The
// stored service mode's card is highlighted (neither, for a mode that is
// neither); a card can be tapped only while connected or disconnected and
// when it is not the current one.

#include "app/features/home/models/vpn_state.h"

#include "orv_singbox_plugin/features/config_option/model/option_enums.h"

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;

namespace quorvel {

class ServiceModeSelector : public QWidget {
  Q_OBJECT
 public:
  explicit ServiceModeSelector(QWidget* parent = nullptr);
  void setState(singbox::ServiceMode current, VpnStatus status);
  // The card of systemProxy or tun; nullptr for another mode.
  QPushButton* card(singbox::ServiceMode mode) const;
  // The card's two texts, its name and its line.
  QStringList texts(singbox::ServiceMode mode) const;
  bool highlighted(singbox::ServiceMode mode) const;

 signals:
  void chosen(quorvel::singbox::ServiceMode mode);

 private:
  struct Card {
    singbox::ServiceMode mode;
    QPushButton* button = nullptr;
    QLabel* name = nullptr;
    QLabel* line = nullptr;
    bool current = false;
  };
  const Card* find(singbox::ServiceMode mode) const;

  std::array<Card, 2> cards_{};
};

}  // namespace quorvel
