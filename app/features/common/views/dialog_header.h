#pragma once
// DialogHeader: the coloured top of a dialog card: a diagonal gradient with
// rounded top corners, a round translucent badge holding a white icon and,
// when given, a white title under it.

#include <QColor>
#include <QWidget>

namespace quorvel {

class DialogHeader : public QWidget {
 public:
  DialogHeader(QColor from, QColor to, const QString& icon, const QString& title = QString(),
               QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor from_, to_;
};

}  // namespace quorvel
