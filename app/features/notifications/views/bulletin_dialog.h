#pragma once
// BulletinDialog: one bulletin in full: a blue header with a loudspeaker and
// a close button, the title (or "系统公告") over a short blue bar, the text
// selectable and scrolling beyond 360 high (or "暂无内容"), and "知道了". A tap
// outside closes it. Both texts are the service's, shown as plain text.

#include "app/features/common/views/overlay_dialog.h"

class QLabel;
class QPushButton;

namespace quorvel {

class BulletinDialog : public OverlayDialog {
  Q_OBJECT
 public:
  BulletinDialog(QWidget* screen, const QString& title, const QString& text);

  QString titleText() const;
  QString contentText() const;
  QPushButton* okButton() const { return ok_; }

 private:
  QLabel* title_;
  QLabel* content_;
  QPushButton* ok_;
};

}  // namespace quorvel
