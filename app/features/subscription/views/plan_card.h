#pragma once
// PlanCard: one plan on the subscription tab, over its tier's picture (the
// selected or the plain one, cross-faded over 200 ms when the selection
// changes). Top to bottom: the name on one line; the former price struck
// through and the price ("¥29" from "29.90"); the price per day in a badge
// ("平均¥0.50元/天"); at the right edge "省" over the saving. An empty or absent
// former price, saving or price per day is not shown. SVIP plans are drawn
// in orange, all others in indigo. Every text is plain text.

#include "app/features/subscription/models/vip_type.h"

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace quorvel {

class PlanCard : public QWidget {
  Q_OBJECT
 public:
  explicit PlanCard(const VipType& plan, QWidget* parent = nullptr);

  const VipType& plan() const { return plan_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

  // The texts shown, for tests: name, former price, price, per day, saving
  // ("" for a part not shown).
  QString nameText() const;
  QString breakPriceText() const;
  QString priceText() const;
  QString averageText() const;
  QString savingText() const;

 signals:
  void tapped(qint64 planId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  VipType plan_;
  bool selected_ = false;
  qreal shownSelected_ = 0.0;  // 0 plain picture .. 1 selected picture
  QVariantAnimation* fade_;
  QLabel* name_;
  QLabel* breakPrice_;
  QLabel* price_;
  QLabel* average_;
  QLabel* saving_;
  QWidget* savingBlock_;
};

}  // namespace quorvel
