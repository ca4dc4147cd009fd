#pragma once
// BulletinBanner: the home screen's strip of bulletins (BannerBulletins), one
// 44-high page each. A renewal reminder shows "VIP到期提醒", its text (or
// "您的会员即将到期，及时续费") and "续费" (to the subscription tab); any other
// bulletin its title and text, and a tap opens BulletinDialog. With two or
// more pages, dots show which one is current and the banner turns to the next
// page every interval (5 s unless set). It takes no room while the list
// loads, failed or is empty.

#include "app/features/notifications/models/bulletin_item.h"

#include "orv_singbox_plugin/core/utils/async_value.h"

#include <QFrame>
#include <QTimer>

class QHBoxLayout;
class QStackedWidget;

namespace quorvel {

class BannerBulletins;
class Router;

class BulletinBanner : public QFrame {
  Q_OBJECT
 public:
  BulletinBanner(Router& router, BannerBulletins& bulletins, QWidget* parent = nullptr);

  void setInterval(int ms) { advance_.setInterval(ms); }
  int currentIndex() const;
  int pageCount() const;
  int dotCount() const;
  void setCurrentIndex(int index);
  // The page widgets (a renewal page has a "续费" button).
  QWidget* page(int index) const;

 signals:
  // Shown or hidden with its list: the home screen gives it room or none.
  void presenceChanged(bool present);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  void next();
  void paintDots();

  Router& router_;
  BannerBulletins& bulletins_;
  QStackedWidget* pages_;
  QWidget* dots_;
  QHBoxLayout* dotRow_;
  QTimer advance_;
  QList<BulletinItem> shown_;
};

}  // namespace quorvel
