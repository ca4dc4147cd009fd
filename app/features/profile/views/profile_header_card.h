#pragma once
// ProfileHeaderCard: the membership card at the top of the profile tab.
//
//   avatar | "SVIP 用户" / "VIP 用户" / "免费 用户" (+ "尊享会员" for members)
//          | "账号: " + phone, else e-mail, else "游客"
//          | "VIP剩余"/"SVIP剩余" over the remaining time, or "-" (members)
//   the check-in button: "每日签到" / "领取奖励" (open), "今日已签到" (done,
//   disabled), "加载中" (a check-in runs, disabled), "异常"
//   the free-VIP panel (a free VIP that is no VIP/SVIP): "免费会员",
//   "会员剩余时间", the hh:mm:ss countdown, "时间到期后将无法使用加速服务"
//
// The tier follows VipStatus (it changes with the user); while shown the card
// redraws every second for the countdown and the remaining time. A check-in tap ends in checkedIn(ok): the screen says
// "签到成功！" (only while the card is shown) or "签到失败". Ending
// the connection when a free VIP runs out is FreeVipExpiryGuard's, not the
// card's: it holds for every tab.

#include "app/features/auth/state/auth.h"

#include <QFrame>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;

namespace quorvel {

class CheckinStatus;
class VipStatus;

class ProfileHeaderCard : public QFrame {
  Q_OBJECT
 public:
  ProfileHeaderCard(std::shared_ptr<Auth> auth, std::shared_ptr<VipStatus> vip, std::shared_ptr<CheckinStatus> checkin,
                    Auth::Clock clock = {}, QWidget* parent = nullptr);

  // "05:07:09"; hours grow past two digits ("123:00:59"); "" when not after now.
  static QString countdownText(const QDateTime& expiry, const QDateTime& now);

  QString titleText() const;
  QString accountText() const;
  QString remainingText() const;  // "" when no member
  QString countdownText() const;  // "" when the panel is hidden
  QPushButton* checkinButton() const { return checkin_; }
  QString checkinTitle() const;
  QString checkinSubtitle() const;
  bool memberBadgeShown() const;

  // Draws the card again for the current user and time (the timer's tick).
  void refresh();

 signals:
  void checkedIn(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void onCheckinTap();
  QDateTime now() const;

  std::shared_ptr<Auth> auth_;
  std::shared_ptr<VipStatus> vip_;
  std::shared_ptr<CheckinStatus> status_;
  Auth::Clock clock_;
  QTimer ticks_;
  QLabel* title_;
  QLabel* badge_;
  QLabel* account_;
  QWidget* remaining_;
  QLabel* remainingLabel_;
  QLabel* remainingValue_;
  QPushButton* checkin_;
  QLabel* checkinIcon_;
  QLabel* checkinTitle_;
  QLabel* checkinSubtitle_;
  QLabel* checkinArrow_;
  QWidget* freePanel_;
  QLabel* countdown_;
};

}  // namespace quorvel
