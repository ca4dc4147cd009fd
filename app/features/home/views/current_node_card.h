#pragma once
// CurrentNodeCard: "当前节点" and the selected region: "自动匹配最优线路" (with
// a sparkle) for automatic matching, else the region's flag and country
// name, or "未选择节点". The latency chip sits on the right. Tapping the card
// (not the chip) asks for the node selection screen.

#include "app/features/home/views/latency_chip.h"
#include "app/features/nodes/models/region.h"

#include <QFrame>

#include <optional>

class QLabel;

namespace quorvel {

class CurrentNodeCard : public QFrame {
  Q_OBJECT
 public:
  explicit CurrentNodeCard(QWidget* parent = nullptr);
  void setRegion(const std::optional<Region>& region);

  QString name() const;
  QString flag() const;
  LatencyChip* chip() const { return chip_; }

 signals:
  void tapped();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* flag_;
  QLabel* name_;
  LatencyChip* chip_;
  std::optional<std::optional<Region>> drawn_;  // what the card shows; unset before the first
};

}  // namespace quorvel
