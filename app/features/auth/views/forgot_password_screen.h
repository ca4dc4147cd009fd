#pragma once
// ForgotPasswordScreen ("/forgot-password"): reset a forgotten password with
// a one-time code.

#include "app/features/auth/models/auth_type.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;

namespace quorvel {

class Auth;
class CustomTextField;
class ErrorBox;
class KindSelector;
class Router;
class VerificationCodeField;

// ForgotPasswordScreen ("/forgot-password"): a one-time code and a new
// password; success goes to "/login".
class ForgotPasswordScreen : public QWidget {
  Q_OBJECT
 public:
  ForgotPasswordScreen(Router& router, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

  KindSelector* kindSelector() const { return kinds_; }
  CustomTextField* accountField() const { return account_; }
  VerificationCodeField* codeField() const { return code_; }
  CustomTextField* passwordField() const { return password_; }
  QPushButton* resetButton() const { return submit_; }
  bool busy() const { return busy_; }

 private:
  void chooseKind(AuthType kind);
  void setBusy(bool busy);
  QCoro::Task<> submit();

  Router& router_;
  std::shared_ptr<Auth> auth_;
  AuthType kind_ = AuthType::phone;
  bool busy_ = false;
  KindSelector* kinds_;
  QLabel* intro_;
  CustomTextField* account_;
  VerificationCodeField* code_;
  CustomTextField* password_;
  QPushButton* submit_;
};

}  // namespace quorvel
