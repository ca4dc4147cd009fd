#pragma once
// OverlayDialog: a modal dialog opened from one screen (usually the router's
// topmost): a dimmed backdrop over the whole window, every screen and the tab
// bar included, and a rounded card in its middle. It belongs to its screen:
// hidden while the screen is hidden, dismissed when the screen goes away. It
// never runs an event loop of its own; a flow that needs the choice awaits
// result().
//
//   auto* dialog = new MessageDialog(router.topmost(), title, text, {QStringLiteral("关闭")});
//   OverlayDialog::Outcome choice = co_await dialog->result();
//
// The outcome is the button chosen, or dismissed: closed without a choice
// (a tap outside when that is allowed, a close button, or the screen under it
// going away). The dialog deletes itself once finished.

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QFrame;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class OverlayDialog : public QWidget {
  Q_OBJECT
 public:
  enum class Outcome { primary, secondary, dismissed };

  // Shown at once over the window of `screen` (nothing is shown without a
  // screen: the result is then dismissed at once).
  OverlayDialog(QWidget* screen, bool closesOnOutsideTap, int maxWidth = 340);
  ~OverlayDialog() override;

  // The card: subclasses put their content into its layout.
  QFrame* card() const { return card_; }
  QVBoxLayout* content() const { return content_; }
  bool closesOnOutsideTap() const { return closesOnOutsideTap_; }
  // The card's height at most this share of the screen's (0.85 unless set).
  void setMaxHeightRatio(double ratio);

  // Ends the dialog with `outcome` (once) and removes it.
  void finish(Outcome outcome);
  bool finished() const;

  // Completes with the outcome, also when the dialog is already gone.
  QCoro::Task<Outcome> result();

  // The screen it was opened from (null once that screen is gone).
  QWidget* screen() const { return screen_; }

  // The dialog opened from `screen` and not finished, if any.
  static OverlayDialog* current(QWidget* screen);

 signals:
  void done(quorvel::OverlayDialog::Outcome outcome);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 protected:
  // Sizes and centres the card again (after its content was filled in).
  void place();
  // A round white close button at the top right of a coloured header; it
  // ends the dialog as dismissed.
  QToolButton* addCloseButton(QWidget* header);

 private:
  struct Shared;

  std::shared_ptr<Shared> shared_;
  QPointer<QWidget> screen_;
  QFrame* card_;
  QVBoxLayout* content_;
  bool closesOnOutsideTap_;
  int maxWidth_;
  double maxHeightRatio_ = 0.85;
  bool placing_ = false;
};

}  // namespace quorvel
