#pragma once
// ToggleSwitch: an on/off switch (44 x 24): a rounded track, grey when off and
// in the primary colour when on, with a white knob at the matching end. It
// paints a state it is given; the row that holds it takes the clicks.

#include <QWidget>

namespace quorvel {

class ToggleSwitch : public QWidget {
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  void setOn(bool on);
  bool isOn() const { return on_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_ = false;
};

}  // namespace quorvel
