#pragma once
// ProgressDialog: an OverlayDialog with a turning arc and a short text
// ("正在创建订单..."). A tap outside or Escape does not close it; the code
// that opened it calls close() when the step is over (a no-op once the
// dialog is gone, for example with its screen).
//
//   QPointer<ProgressDialog> progress = new ProgressDialog(screen, QStringLiteral("正在确认订单..."));
//   ... co_await ...
//   if (progress) progress->close();

#include "overlay_dialog.h"

class QLabel;

namespace quorvel {

class ProgressDialog : public OverlayDialog {
  Q_OBJECT
 public:
  ProgressDialog(QWidget* screen, const QString& text);
  QString text() const;
  void close() { finish(Outcome::dismissed); }

 private:
  QLabel* label_;
};

}  // namespace quorvel
