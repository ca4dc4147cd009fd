#pragma once
// ProfileScreen: the "我的" tab ("/profile"). Top bar "个人中心" with "绑定账号"
// (an account with neither phone nor e-mail; "/bind-account") and the
// refresh button; the membership card (ProfileHeaderCard); "升级会员套餐"
// for users without a membership (to the subscription tab); the feature
// menu, down to "退出登录" and "注销账户". "通用设置" holds the switch
// "开机自启动" (AutostartSetting); a change the system refuses leaves the
// switch as it was and says so in a notice.
//
// The tab is built at sign-in and lives until sign-out. Its first show loads
// the profile (the stored user, then the service's); a failed load shows
// "加载用户信息失败: " and the reason in place of the card until a refresh
// succeeds. A failed refresh says why in a notice.
//
// Signing out asks "确定要退出当前账号吗？", ends the connection, tells the
// service and always ends on "/login"; a refusal of the service is shown
// there as a notice.

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <map>
#include <memory>

class QPushButton;
class QToolButton;

namespace quorvel {

class Auth;
class AutostartSetting;
class CheckinStatus;
class Clipboard;
class InlineState;
class MenuRow;
class ProfileHeaderCard;
class Router;
class UnreadNotifications;
class UrlOpener;
class VipStatus;

class ProfileScreen : public QWidget {
  Q_OBJECT
 public:
  ProfileScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent = nullptr);
  ~ProfileScreen() override;

  InlineState* load() const { return load_; }
  ProfileHeaderCard* header() const { return header_; }
  QPushButton* bindLink() const { return bind_; }
  QToolButton* refreshButton() const { return refresh_; }
  QPushButton* upgradeButton() const { return upgrade_; }
  // The menu row titled `title`, or nullptr.
  MenuRow* row(const QString& title) const;

  void refreshProfile();
  void signOut();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshParts();
  void push(const QString& location);
  void setRefreshing(bool refreshing);
  void setAutostart(bool on);

  Router& router_;
  AppScope& scope_;
  UrlOpener& opener_;
  Clipboard& clipboard_;
  std::shared_ptr<Auth> auth_;
  std::shared_ptr<CheckinStatus> checkin_;
  std::shared_ptr<VipStatus> vip_;
  UnreadNotifications& unread_;
  AutostartSetting& autostart_;
  InlineState* load_;
  ProfileHeaderCard* header_;
  QPushButton* bind_;
  QToolButton* refresh_;
  QPushButton* upgrade_;
  std::map<QString, MenuRow*> rows_;
  bool loaded_ = false;  // the first show started the load
  bool refreshing_ = false;
};

}  // namespace quorvel
