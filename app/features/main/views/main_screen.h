#pragma once
// MainScreen: the shell of the three tabs ("/home", "/subscription",
// "/profile"). All three tab pages stay alive; only the current one is shown.
// The 65-pixel bottom bar has "主页", "套餐" and "我的"; the floating invite
// button sits 16 px from the right and 150 px from the bottom (260 px over
// the home tab, clear of its selectors).

#include "app/core/router/router.h"

#include <QWidget>

#include <array>
#include <functional>

class QStackedWidget;
class QToolButton;

namespace quorvel {

class PulsatingInviteButton;

class MainScreen : public QWidget, public ShellScreen {
  Q_OBJECT
 public:
  struct Tabs {
    std::function<QWidget*()> home, subscription, profile;
  };
  MainScreen(Router& router, Tabs tabs, QWidget* parent = nullptr);

  void setLocation(const QString& location) override;
  int currentIndex() const;
  QWidget* tab(int index) const;
  QToolButton* navItem(int index) const { return items_[size_t(index)]; }
  PulsatingInviteButton* inviteButton() const { return invite_; }

  static int indexFor(const QString& location);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshItems();
  void placeInvite();

  static constexpr int kInvite = 150, kInviteOverHome = 260;

  Router& router_;
  QStackedWidget* pages_;
  std::array<QToolButton*, 3> items_{};
  PulsatingInviteButton* invite_;
};

}  // namespace quorvel
