#pragma once
// Notices: short transient messages at the bottom of the topmost screen
// (4 seconds unless told otherwise). A new notice replaces the one shown. The
// text is always plain text: it is often the service's own message.
//
//   Notice::show(screen, QStringLiteral("已复制"));
//   Notice::show(screen, QStringLiteral("签到成功！"), Notice::defaultMs, Notice::Kind::success);
//
// Kinds: plain (dark), success (green, a check mark), error (red, an error mark).

#include <QString>

class QWidget;

namespace quorvel {

class Notice {
 public:
  enum class Kind { plain, success, error };
  static constexpr int defaultMs = 4000;

  // Shows `text` over `screen` (no-op without a screen).
  static void show(QWidget* screen, const QString& text, int durationMs = defaultMs, Kind kind = Kind::plain);
  // Hides the notice shown over `screen`, if any.
  static void hide(QWidget* screen);
  // The text of the notice currently shown over `screen`, "" when none.
  static QString current(QWidget* screen);
  // The kind of that notice (plain when none).
  static Kind currentKind(QWidget* screen);
};

}  // namespace quorvel
