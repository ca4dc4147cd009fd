/*
 * Holds the one shared set of theme values and turns it into what Qt consumes: a palette, a
 * default font and a style sheet text. apply() installs all three on the application, while css()
 * and restyle() serve widgets that style themselves.
 */
#include "app_theme.h"

#include "material_icons.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace quorvel {

const AppTheme& AppTheme::lightTheme() {
  static const AppTheme theme;
  return theme;
}

void AppTheme::restyle(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// Alpha is written with two significant digits: 224 of 255 is 0.878, which gives "0.88".
QString AppTheme::css(const QColor& colour) {
  if (colour.alpha() == 255) return colour.name();
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(QString::number(colour.alphaF(), 'g', 2));
}

QString AppTheme::styleSheet() {
  const AppTheme& t = lightTheme();
  // The seven texts go in with one arg() call, which replaces every place marker in a single pass;
  // %2 appears twice and receives the primary colour both times.
  return QStringLiteral(R"(
    QWidget#Page { background: %1; }
    QPushButton[kind="primary"] {
      background: %2; color: white; border: none; border-radius: %3px;
      padding: 10px 16px; font-size: 15px; font-weight: 600;
    }
    QPushButton[kind="primary"]:disabled { background: %4; }
    QPushButton[kind="text"] { background: transparent; color: %2; border: none; font-size: 14px; }
    QLabel[role="title"] { color: %5; font-size: 17px; font-weight: 600; }
    QLabel[role="hint"] { color: %6; font-size: 13px; }
    QLabel[role="error"] { color: %7; font-size: 13px; }
  )")
      .arg(t.background.name(), t.primary.name(), QString::number(t.radius), t.muted.name(), t.textPrimary.name(),
           t.textSecondary.name(), t.error.name());
}

void AppTheme::apply(QApplication& app) {
  const AppTheme& t = lightTheme();
  // Starts from the current palette so that roles not set below keep their values.
  QPalette p = app.palette();
  p.setColor(QPalette::Window, t.background);
  p.setColor(QPalette::Base, t.surface);
  p.setColor(QPalette::Highlight, t.primary);
  p.setColor(QPalette::WindowText, t.textPrimary);
  p.setColor(QPalette::Text, t.textPrimary);
  p.setColor(QPalette::ButtonText, t.textPrimary);
  app.setPalette(p);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(14);
  app.setFont(font);
  MaterialIcons::ensureLoaded();
  app.setStyleSheet(styleSheet());
}

}  // namespace quorvel
