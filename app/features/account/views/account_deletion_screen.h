#pragma once
// AccountDeletionScreen ("/account-deletion", "注销账户"): the conditions for
// closing an account, the policy ("《注销协议》": the configured page in
// "/webview", or "暂未配置注销协议链接"), and "申请注销账户" with its
// confirmation. The service is asked first; only once it has accepted is the
// connection ended and the user taken to "/login". A refusal keeps the user
// signed in, connected and here, with the service's words ("注销失败").

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace quorvel {

class Router;

class AccountDeletionScreen : public QWidget {
  Q_OBJECT
 public:
  AccountDeletionScreen(Router& router, AppScope& scope, QWidget* parent = nullptr);

  QPushButton* policyLink() const { return policy_; }
  QPushButton* applyButton() const { return apply_; }

 private:
  QCoro::Task<> openPolicy();
  QCoro::Task<> apply();

  Router& router_;
  AppScope& scope_;
  QPushButton* policy_;
  QPushButton* apply_;
};

}  // namespace quorvel
