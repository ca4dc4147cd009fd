#pragma once
// VerificationCodeField: a six-digit code input with a send button. The
// button runs the send action; when it gives true a 60-second countdown
// starts ("60s", "59s", ... then "获取" again), with the line
// "验证码已发送，请注意查收" and a progress bar while it runs.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorvel {

class VerificationCodeField : public QWidget {
  Q_OBJECT
 public:
  using SendAction = std::function<QCoro::Task<bool>()>;
  using Validator = std::function<std::optional<QString>(const QString&)>;
  static constexpr int countdownSeconds = 60;

  VerificationCodeField(SendAction send, Validator validator, QWidget* parent = nullptr);

  QLineEdit* input() const { return input_; }
  QPushButton* sendButton() const { return button_; }
  QString text() const;
  void clear();
  int remaining() const { return remaining_; }
  bool sending() const { return sending_; }
  bool hintVisible() const;
  double progress() const;
  bool validate();
  void reset();
  QString errorText() const;

 private:
  QCoro::Task<> sendTapped();
  void tick();
  void refresh();

  SendAction send_;
  Validator validator_;
  QLineEdit* input_;
  QPushButton* button_;
  QWidget* sentRow_;
  QProgressBar* bar_;
  QLabel* error_;
  QTimer* timer_;
  int remaining_ = 0;
  bool sending_ = false;
};

}  // namespace quorvel
