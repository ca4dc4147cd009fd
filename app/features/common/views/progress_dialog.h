#pragma once
// ProgressDialog: a modal dialog with a spinner and a short text that a tap
// outside or Escape cannot dismiss; the code that opened it closes it.

#include <QDialog>

class QLabel;

namespace quorvel {

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(QWidget* parent, const QString& text);
  QString text() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  int angle_ = 0;
};

}  // namespace quorvel
