#pragma once
// ConnectionButton: the large round connect button and the lines below it,
// drawn from the VpnState:
//
//   connected      "已连接"  "网络加速中" + the connection time   green   tappable
//   connecting     "连接中"  "正在建立连接..."                      amber
//   disconnecting  "断开中"  "正在断开连接..."                      rose
//   disconnected   "点击连接" "点击开始加速"                        grey    tappable
//
// While connecting or disconnecting the sync icon turns; while connected
// three rings pulse out from the button. One animation drives both, and it
// runs only while one of them is due and the button is shown.

#include "app/features/home/models/vpn_state.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace quorvel {

class ConnectDial;

class ConnectionButton : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectionButton(QWidget* parent = nullptr);
  void setState(const VpnState& state);

  QPushButton* button() const;
  QString label() const;
  QString caption() const;
  // What moves now: the turning icon, the rings, or nothing.
  bool spinning() const;
  bool pulsing() const;
  bool animating() const;

 signals:
  void tapped();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void runAnimationWhenDue();

  ConnectDial* dial_;
  QLabel* caption_;
  QVariantAnimation* motion_;
  std::optional<VpnStatus> drawn_;
};

}  // namespace quorvel
