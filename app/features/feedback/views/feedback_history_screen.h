#pragma once
// FeedbackHistoryScreen ("/feedback-history", "历史反馈"): the user's earlier
// reports, newest first, each a FeedbackTile with the service's reply. The
// refresh button asks again (showing the spinner first); a failed list says
// "加载失败，请稍后重试" with "重试"; without reports, "暂无反馈记录". "我要反馈"
// goes back to the form.

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class FeedbackTile;
class RemoteFeedbackList;
class Router;
class StateView;

class FeedbackHistoryScreen : public QWidget {
  Q_OBJECT
 public:
  FeedbackHistoryScreen(Router& router, AppScope& scope, QWidget* parent = nullptr);

  StateView* state() const { return state_; }
  QList<FeedbackTile*> tiles() const;
  QToolButton* refreshButton() const { return refresh_; }
  QPushButton* writeButton() const { return write_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  Router& router_;
  AppScope& scope_;
  std::shared_ptr<RemoteFeedbackList> list_;
  StateView* state_;
  QVBoxLayout* cards_;
  QToolButton* refresh_;
  QPushButton* write_;
};

}  // namespace quorvel
