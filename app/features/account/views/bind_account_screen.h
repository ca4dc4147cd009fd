#pragma once
// BindAccountScreen ("/bind-account", "绑定账号"): a guest account takes a
// phone number or e-mail address, a one-time code and a password (POST
// "/api/yk_bind"). A switch of kind empties the account and the code and
// keeps the password. Refused: the service's words or "绑定失败，请稍后重试",
// the inputs kept. Bound: "账号绑定成功！", the user asked for again, and
// back to the profile.

#include "app/features/auth/models/auth_type.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;

namespace quorvel {

class ApiClient;
class Auth;
class CustomTextField;
class KindSelector;
class Router;
class VerificationCodeField;

class BindAccountScreen : public QWidget {
  Q_OBJECT
 public:
  BindAccountScreen(Router& router, std::shared_ptr<Auth> auth, ApiClient& api, QWidget* parent = nullptr);

  KindSelector* kindSelector() const { return kinds_; }
  CustomTextField* accountField() const { return account_; }
  VerificationCodeField* codeField() const { return code_; }
  CustomTextField* passwordField() const { return password_; }
  QPushButton* bindButton() const { return submit_; }
  QString line() const;
  bool busy() const { return busy_; }

 private:
  void chooseKind(AuthType kind);
  void setBusy(bool busy);
  QCoro::Task<> submit();

  Router& router_;
  std::shared_ptr<Auth> auth_;
  ApiClient& api_;
  AuthType kind_ = AuthType::phone;
  KindSelector* kinds_;
  QLabel* line_;
  CustomTextField* account_;
  VerificationCodeField* code_;
  CustomTextField* password_;
  QPushButton* submit_;
  bool busy_ = false;
};

}  // namespace quorvel
