#pragma once
// Notices: short transient messages at the bottom of the topmost screen
// (4 seconds unless told otherwise). A new notice replaces the one shown.

#include <QString>

class QWidget;

namespace quorvel {

class Notice {
 public:
  static constexpr int defaultMs = 4000;
  // Shows `text` over `screen` (no-op without a screen).
  static void show(QWidget* screen, const QString& text, int durationMs = defaultMs);
  // Hides the notice shown over `screen`, if any.
  static void hide(QWidget* screen);
  // The text of the notice currently shown over `screen`, "" when none.
  static QString current(QWidget* screen);
};

}  // namespace quorvel
