#pragma once
// ConnectionButton: the large round connect button and the lines below it,
// drawn from the VpnState:
//
//   connected      "已连接"  "网络加速中" + the connection time   green   tappable
//   connecting     "连接中"  "正在建立连接..."                      amber
//   disconnecting  "断开中"  "正在断开连接..."                      rose
//   disconnected   "点击连接" "点击开始加速"                        grey    tappable

#include "app/features/home/models/vpn_state.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel {

class ConnectionButton : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectionButton(QWidget* parent = nullptr);
  void setState(const VpnState& state);

  QPushButton* button() const { return button_; }
  QString label() const;
  QString caption() const;

 signals:
  void tapped();

 private:
  QPushButton* button_;
  QLabel* caption_;
};

}  // namespace quorvel
