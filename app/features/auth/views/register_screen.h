#pragma once
// RegisterScreen ("/register"): sign up with a phone number or an e-mail
// address, a one-time code and a password; success signs in.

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

class RegisterScreen : public QWidget {
  Q_OBJECT
 public:
  RegisterScreen(Router& router, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

  KindSelector* kindSelector() const { return kinds_; }
  CustomTextField* accountField() const { return account_; }
  VerificationCodeField* codeField() const { return code_; }
  CustomTextField* passwordField() const { return password_; }
  QPushButton* registerButton() const { return submit_; }
  QPushButton* loginLink() const { return login_; }

 private:
  void chooseKind(AuthType kind);
  void followAuth();
  QCoro::Task<> submit();

  Router& router_;
  QString successNotice_;  // shown over "/home" by the signed-in navigation
  std::shared_ptr<Auth> auth_;
  AuthType kind_ = AuthType::phone;
  KindSelector* kinds_;
  CustomTextField* account_;
  VerificationCodeField* code_;
  CustomTextField* password_;
  ErrorBox* error_;
  QPushButton* submit_;
  QPushButton* login_;
};

}  // namespace quorvel
