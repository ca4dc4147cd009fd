#pragma once
// The light theme of the whole user interface, in one place: colours, the
// corner radius, fonts, and the application-wide style sheet.

#include <QColor>
#include <QString>

class QApplication;

namespace quorvel {

struct AppTheme {
  QColor primary{0x3B, 0x82, 0xF6};
  QColor secondary{0x10, 0xB9, 0x81};
  QColor error{0xEF, 0x44, 0x44};
  QColor background{0xF8, 0xFA, 0xFC};
  QColor surface{Qt::white};
  QColor textPrimary{0x0F, 0x17, 0x2A};
  QColor textSecondary{0x64, 0x74, 0x8B};
  QColor muted{0x94, 0xA3, 0xB8};
  int radius = 12;

  static const AppTheme& lightTheme();
  // Palette, default font (Noto Sans CJK for Chinese text) and style sheet.
  static void apply(QApplication& app);
  static QString styleSheet();
};

}  // namespace quorvel
