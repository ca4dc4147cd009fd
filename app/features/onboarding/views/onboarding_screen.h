#pragma once
// OnboardingScreen: three pages on a blue gradient, paged by swiping or by the
// button ("下一步", and "开始使用" on the last page, which records
// "onboarding_completed" and then goes to "/login").

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quorvel {

class OnboardingScreen : public QWidget {
  Q_OBJECT
 public:
  struct Page {
    QString title;
    QString text;
    QString icon;
    QColor from, to;
  };
  static const std::vector<Page>& pages();

  // `complete` stores the flag and navigates; it is called once, on the last page.
  explicit OnboardingScreen(std::function<void()> complete, QWidget* parent = nullptr);

  int currentPage() const;
  void setCurrentPage(int index);
  QPushButton* button() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* buildPage(int index);
  void animateIn(int index);
  void refresh();

  std::function<void()> complete_;
  QStackedWidget* strip_;
  QWidget* dots_;
  QPushButton* button_;
  int pressX_ = -1;
};

}  // namespace quorvel
