#pragma once
// The parts of the subscription tab, each drawn from the values it is given
// (the screen keeps them in step with the holders):
//
//   PlanSection      "VIP 高级会员" | "SVIP 尊享会员" 推荐 (each opens its tier's
//                    privileges), then the plans of each tier in a column:
//                    VIP on the left, SVIP on the right, the service's order;
//                    plans of neither tier are not shown. "加载失败: " + reason
//                    with "重试" when the list failed.
//   PaymentMethods   "支付方式": a tile per channel in two columns, the
//                    selected one framed; "加载支付方式失败: " + reason with
//                    "重试", or "暫无可用支付方式".
//   UserNotice       "用户须知": the remote pay notice line by line, or the
//                    four lines of noticeLines() without one; "加载须知失败: ".
//   PaymentBar       the selected plan's "¥" + price as received, "限时优惠" and
//                    its name, and "立即支付"; "请选择套餐" and a disabled
//                    "去支付" without a plan.

#include "app/features/subscription/models/pay_channel.h"
#include "app/features/subscription/models/vip_type.h"
#include "app/features/update/models/app_config_model.h"

#include "orv_singbox_plugin/core/utils/async_value.h"

#include <QFrame>
#include <QList>
#include <QStringList>

#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

class InlineState;
class PlanCard;

class PlanSection : public QWidget {
  Q_OBJECT
 public:
  explicit PlanSection(QWidget* parent = nullptr);

  void display(const AsyncValue<QList<VipType>>& plans, const std::optional<qint64>& selected);
  InlineState* state() const { return state_; }
  QList<PlanCard*> cards() const;
  QWidget* tierHeading(bool svip) const { return svip ? svipHeading_ : vipHeading_; }

 signals:
  void tapped(qint64 planId);
  void tierInfoAsked(bool svip);
  void retry();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild(const QList<VipType>& plans);

  QWidget* vipHeading_;
  QWidget* svipHeading_;
  InlineState* state_;
  QVBoxLayout* columns_[2];
  std::optional<QList<VipType>> shown_;
};

class PaymentMethods : public QFrame {
  Q_OBJECT
 public:
  explicit PaymentMethods(QWidget* parent = nullptr);

  void display(const AsyncValue<QList<PayChannel>>& channels, const std::optional<QString>& selectedKey);
  InlineState* state() const { return state_; }
  // The tiles shown, as their channel keys, and the framed one.
  QStringList tileKeys() const;
  QWidget* tile(const QString& key) const;
  std::optional<QString> framedKey() const { return framed_; }

 signals:
  void chosen(const QString& key);
  void retry();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  InlineState* state_;
  QGridLayout* grid_;
  QList<QWidget*> tiles_;
  std::optional<QList<PayChannel>> shown_;
  std::optional<QString> framed_;
};

class UserNotice : public QFrame {
  Q_OBJECT
 public:
  explicit UserNotice(QWidget* parent = nullptr);

  void display(const AsyncValue<std::optional<AppConfigModel>>& config);
  InlineState* state() const { return state_; }
  QStringList lines() const { return lines_; }

  // The pay notice split at line feeds, blank lines dropped; the four default
  // lines when there is no configuration or its notice is blank.
  static QStringList noticeLines(const std::optional<AppConfigModel>& config);

 private:
  InlineState* state_;
  QVBoxLayout* list_;
  QStringList lines_;
};

class PaymentBar : public QFrame {
  Q_OBJECT
 public:
  explicit PaymentBar(QWidget* parent = nullptr);

  void display(const std::optional<VipType>& plan);
  QPushButton* payButton() const { return pay_; }
  QString priceText() const;
  QString nameText() const;

 signals:
  void pay();

 private:
  QLabel* price_;
  QLabel* offer_;
  QLabel* name_;
  QLabel* none_;
  QPushButton* pay_;
};

}  // namespace quorvel
