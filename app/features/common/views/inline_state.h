#pragma once
// InlineState: the state of one part of a screen (a list inside a card),
// drawn in place rather than over the whole screen: a small spinner while
// loading, the error as red plain text that can be selected, with "重试"
// beside it when the part can be asked for again, a grey empty text, or the
// content.
//
//   auto* plans = new InlineState(columns);
//   plans->showError(QStringLiteral("加载失败: ") + message, true);  // "重试" emits retry()

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace quorvel {

class InlineState : public QWidget {
  Q_OBJECT
 public:
  enum class State { loading, error, empty, content };

  explicit InlineState(QWidget* content, QWidget* parent = nullptr);

  void showLoading();
  void showError(const QString& text, bool canRetry);
  void showEmpty(const QString& text);
  void showContent();

  State state() const { return state_; }
  QString text() const;  // the error or empty text shown
  QLabel* textLabel() const { return text_; }
  QPushButton* retryButton() const { return retry_; }

 signals:
  void retry();

 private:
  void select(QWidget* page);

  QStackedLayout* pages_;
  QWidget* content_;
  QWidget* loading_;
  QWidget* message_;
  QLabel* text_;
  QPushButton* retry_;
  State state_ = State::content;
};

}  // namespace quorvel
