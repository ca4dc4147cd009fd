#pragma once
// MessageDialog: an OverlayDialog with a title, a text and one or two
// buttons (the first is the primary one). The text is shown as plain text: it
// is often the service's own message.
//
//   auto* d = new MessageDialog(screen, QStringLiteral("温馨提示"), text,
//                               {QStringLiteral("仍然连接"), QStringLiteral("切换到专线")});
//   if (co_await d->result() == OverlayDialog::Outcome::primary) ...
//
// ErrorDialog is the error form used by the connection flow: a red error
// icon, the title ("连接失败") and one button ("关闭" unless named).

#include "overlay_dialog.h"

#include <QColor>
#include <QStringList>

class QLabel;
class QPushButton;

namespace quorvel {

class MessageDialog : public OverlayDialog {
  Q_OBJECT
 public:
  MessageDialog(QWidget* screen, const QString& title, const QString& text, const QStringList& buttons,
                bool closesOnOutsideTap = false, const QString& icon = QString());

  QString title() const;
  QString text() const;
  // The text can be selected and copied (a message the user may quote).
  void setTextSelectable();
  bool textSelectable() const;
  // The text in another colour than the usual grey (a green success text).
  void setTextColor(const QColor& color);
  // The primary button filled in red: it confirms something that cannot be
  // taken back (signing out, deleting).
  void setPrimaryDestructive();
  QPushButton* button(int index) const;

 private:
  QLabel* title_;
  QLabel* text_;
  QList<QPushButton*> buttons_;
};

class ErrorDialog : public MessageDialog {
  Q_OBJECT
 public:
  ErrorDialog(QWidget* screen, const QString& title, const QString& text,
              const QString& button = QStringLiteral("关闭"));
};

}  // namespace quorvel
