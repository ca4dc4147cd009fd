#pragma once
// TitleBar: the white bar at the top of a pushed screen: a back arrow on the
// left (it pops the router), the title centred, and an optional action on
// the right.

#include <QWidget>

class QLabel;
class QToolButton;

namespace quorvel {

class Router;

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  TitleBar(const QString& title, Router& router, QWidget* action = nullptr, QWidget* parent = nullptr);

  QString title() const;
  QToolButton* backButton() const { return back_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* back_;
  QLabel* title_;
};

}  // namespace quorvel
