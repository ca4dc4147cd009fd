#pragma once
// Pieces shared by the sign-in, sign-up and reset screens: the two-tab
// account-kind selector ("手机号"/"邮箱"), the error box, the send-code
// action handed to VerificationCodeField, the back arrow and primary button,
// and following the session (the one navigation of a sign-in).

#include "app/features/auth/models/auth_type.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/custom_text_field.h"
#include "app/features/common/views/notice.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel {

class Auth;
class Router;

class KindSelector : public QWidget {
  Q_OBJECT
 public:
  explicit KindSelector(QWidget* parent = nullptr);
  AuthType kind() const { return kind_; }
  QPushButton* tab(AuthType kind) const { return kind == AuthType::phone ? phone_ : email_; }

 signals:
  void kindChosen(quorvel::AuthType kind);

 private:
  void refresh();
  QPushButton* phone_;
  QPushButton* email_;
  AuthType kind_ = AuthType::phone;
};

// A rounded red box with an error icon and a text; hidden while empty.
class ErrorBox : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorBox(QWidget* parent = nullptr);
  void setMessage(const std::optional<QString>& message);
  QString message() const;

 private:
  QLabel* text_;
};

QString accountHint(AuthType kind);
QString accountIcon(AuthType kind);

// The send-code action: checks the account against its kind first unless
// `checkAccount` is false, asks Auth to send a code and shows the notice
// ("验证码已发送", the failure text, or "请先输入正确的"+kind word) over
// `screen` while it still exists.
QCoro::Task<bool> sendCode(std::shared_ptr<Auth> auth, QWidget* screen, QString account, AuthType kind,
                           bool checkAccount);

// The one navigation of a sign-in: once the session is signed in, `screen`
// leaves for "/home" on the next turn of the loop (once, and only while it is
// the router's topmost screen), and the text
// `notice()` gives, when not empty, is shown over the screen navigated to, so
// a success notice outlives the screen that asked for it.
void leaveWhenSignedIn(QWidget* screen, Router& router, std::function<QString()> notice);

// The back arrow of the sign-up and reset screens (pops the router).
QToolButton* backArrow(Router& router);
// A primary button of the sign-in screens, 50 pixels high.
QPushButton* primaryButton(const QString& text);

// Empties the inputs and hides their messages (a switch of account kind or
// of sign-in method).
template <typename... Fields>
void clearInputs(Fields*... fields) {
  (fields->clear(), ...);
  (fields->reset(), ...);
}

// Awaits a sign-in request of `screen` whose success notice waits in
// `*pendingNotice` for the signed-in navigation: a failure clears that notice
// and is shown over the screen while it is still there.
QCoro::Task<> awaitSignIn(QWidget* screen, QString* pendingNotice, QCoro::Task<std::optional<QString>> request);

// A switch of account kind on the sign-in and sign-up screens: the focus back
// on the screen, its notice hidden, the account input's hint and icon for the
// kind, every input emptied and the session's error cleared.
template <typename... Fields>
void switchAccountKind(QWidget* screen, Auth& auth, CustomTextField* account, AuthType kind, Fields*... others) {
  screen->setFocus();
  Notice::hide(screen);
  account->setHint(accountHint(kind), accountIcon(kind));
  clearInputs(account, others...);
  auth.clearError();
}

}  // namespace quorvel
