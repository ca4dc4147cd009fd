#pragma once
// CustomTextField: a filled input with a hint and a leading Material icon.
// A password field is obscured and has a trailing eye button that flips it.
// Focus lifts the field (white with a primary ring, 200 ms). validate() runs the
// validator and shows its message under the field; reset() hides it.

#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QVariantAnimation;

class QVBoxLayout;

namespace quorvel {

class CustomTextField : public QWidget {
  Q_OBJECT
 public:
  using Validator = std::function<std::optional<QString>(const QString&)>;

  CustomTextField(const QString& hint, const QString& icon, bool isPassword, Validator validator,
                  QWidget* parent = nullptr);

  QLineEdit* input() const { return input_; }
  QString text() const;
  void setText(const QString& text);
  void clear();
  void setHint(const QString& hint, const QString& icon);
  void setValidator(Validator validator) { validator_ = std::move(validator); }

  bool obscured() const { return obscured_; }
  QToolButton* eyeButton() const { return eye_; }
  // Shows the validator's message; true when the input is acceptable.
  bool validate();
  void reset();
  QString errorText() const;
  // 0 at rest, 1 focused (animated in between).
  double focusLevel() const { return focusLevel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshEye();

  QLineEdit* input_;
  QLabel* icon_;
  QToolButton* eye_ = nullptr;
  QLabel* error_;
  void paintFocus(double level);

  static constexpr int kRestHeight = 50;
  static constexpr int kGrowHeight = 1;  // 50 -> 51
  static constexpr int kGrowSide = 3;    // about 1% of a field's width on each side

  QFrame* box_;
  QVBoxLayout* frameLayout_ = nullptr;
  QVariantAnimation* focusAnimation_;
  double focusLevel_ = 0.0;
  Validator validator_;
  bool obscured_ = true;
};

}  // namespace quorvel
