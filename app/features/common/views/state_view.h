#pragma once
// StateView: what a list screen shows around its content: a spinner while
// loading, an error text with "重试", an empty text, or the content itself.
//
//   auto* view = new StateView(list);
//   view->showLoading();  ...  view->showError(message);  // "重试" emits retry()

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace quorvel {

class StateView : public QWidget {
  Q_OBJECT
 public:
  enum class State { loading, error, empty, content };

  explicit StateView(QWidget* content, QWidget* parent = nullptr);

  void showLoading();
  void showError(const QString& message);
  void showEmpty(const QString& text);
  void showContent();
  // The picture above the error text (a Material icon name; "error_outline"
  // unless set).
  void setErrorIcon(const QString& name);
  QString errorIcon() const { return errorIconName_; }

  State state() const { return state_; }
  QString message() const;  // the error or empty text shown
  QPushButton* retryButton() const { return retry_; }

 signals:
  void retry();

 private:
  QStackedLayout* pages_;
  QWidget* content_;
  QWidget* loading_;
  QWidget* error_;
  QWidget* empty_;
  QLabel* errorText_;
  QLabel* emptyText_;
  QLabel* errorIcon_;
  QString errorIconName_;
  QPushButton* retry_;
  State state_ = State::content;
};

}  // namespace quorvel
