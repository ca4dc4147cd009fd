#pragma once
// LoginScreen ("/login"): sign in by password or one-time code with a phone
// number or an e-mail address, or try the service as a guest.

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

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  enum class LoginMethod { password, verification };

  LoginScreen(Router& router, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

  AuthType kind() const { return kind_; }
  LoginMethod method() const { return method_; }
  KindSelector* kindSelector() const { return kinds_; }
  CustomTextField* accountField() const { return account_; }
  CustomTextField* passwordField() const { return password_; }
  VerificationCodeField* codeField() const { return code_; }
  QPushButton* loginButton() const { return login_; }
  QPushButton* guestButton() const { return guest_; }
  QPushButton* methodSwitch() const { return switch_; }
  QPushButton* forgotLink() const { return forgot_; }
  QPushButton* registerLink() const { return register_; }
  ErrorBox* errorBox() const { return error_; }

 private:
  void chooseKind(AuthType kind);
  void flipMethod();
  void followAuth();
  QCoro::Task<> submit();

  Router& router_;
  QString successNotice_;  // shown over "/home" by the signed-in navigation
  std::shared_ptr<Auth> auth_;
  AuthType kind_ = AuthType::phone;
  LoginMethod method_ = LoginMethod::password;
  KindSelector* kinds_;
  CustomTextField* account_;
  CustomTextField* password_;
  VerificationCodeField* code_;
  QWidget* secret_;  // holds the password or the code input
  QPushButton* forgot_;
  QPushButton* switch_;
  ErrorBox* error_;
  QPushButton* login_;
  QPushButton* guest_;
  QPushButton* register_;
};

}  // namespace quorvel
