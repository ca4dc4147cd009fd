#pragma once
// NotificationsScreen ("/notifications", "消息通知"): two tabs, "官方公告" (the
// service's bulletins, each a card: "VIP续费" or "系统公告", the date, the
// title or "公告", the text) and "我的消息" (the user's feedback reports,
// newest first, as FeedbackTile without the reply box). The screen opens on
// "官方公告". A tab's list loads when the tab is first shown.
//
//   官方公告: a spinner; "加载失败：" + the reason in red with "重试"; or
//            "暂无通知消息" / "有新的通知时，会在这里显示"
//   我的消息: a spinner; "加载失败，请稍后重试" with "重试"; or "暂无消息"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quorvel {

class FeedbackTile;
class OfficialBulletins;
class RemoteFeedbackList;
class Router;
class StateView;

class NotificationsScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Tab { official, personal };

  NotificationsScreen(Router& router, AppScope& scope, QWidget* parent = nullptr);

  Tab tab() const { return tab_; }
  void selectTab(Tab tab);
  QPushButton* tabButton(Tab tab) const;

  // 官方公告
  enum class OfficialState { loading, error, empty, list };
  OfficialState officialState() const { return officialState_; }
  QString officialError() const;
  QPushButton* officialRetry() const { return retry_; }
  // The cards' titles, in order.
  QStringList bulletinTitles() const;

  // 我的消息
  StateView* messagesState() const { return messages_; }
  QList<FeedbackTile*> messageTiles() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showOfficial();
  void showMessages();

  Router& router_;
  AppScope& scope_;
  std::shared_ptr<RemoteFeedbackList> feedback_;
  OfficialBulletins& bulletins_;
  Tab tab_ = Tab::official;
  QPushButton* tabs_[2];
  QStackedWidget* pages_;
  QStackedWidget* official_;
  OfficialState officialState_ = OfficialState::loading;
  QLabel* error_;
  QPushButton* retry_;
  QVBoxLayout* bulletinCards_;
  StateView* messages_;
  QVBoxLayout* messageCards_;
};

}  // namespace quorvel
