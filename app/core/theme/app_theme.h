#pragma once
// The light theme of the whole user interface, in one place: colours, the
// corner radius, fonts, and the application-wide style sheet.

#include <QColor>
#include <QString>

class QApplication;
class QWidget;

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
  QColor border{0xCB, 0xD5, 0xE1};           // outlines of secondary buttons
  QColor divider{0xE2, 0xE8, 0xF0};          // lines between areas, empty progress
  QColor field{0xF1, 0xF5, 0xF9};            // input boxes and the kind selector
  QColor errorSurface{0xFE, 0xF2, 0xF2};     // the error box
  QColor errorOutline{0xFE, 0xCA, 0xCA};
  QColor errorText{0xB9, 0x1C, 0x1C};
  QColor primaryDark{0x1E, 0x40, 0xAF};      // the onboarding gradient's start, text on white there
  QColor primaryLight{0x60, 0xA5, 0xFA};     // the invite button's gradient
  QColor primaryDeep{0x25, 0x63, 0xEB};
  QColor notice{0x0F, 0x17, 0x2A, 224};      // notices: text colour at 88%
  QColor onPrimaryMuted{0xFF, 0xFF, 0xFF, 204};  // secondary text on the primary gradient
  QColor onPrimaryFaint{0xFF, 0xFF, 0xFF, 102};  // inactive page dots there
  QColor onPrimaryGlass{0xFF, 0xFF, 0xFF, 64};   // round badges and buttons on a gradient
  QColor scrim{0x0F, 0x17, 0x2A, 110};           // the backdrop behind a dialog
  QColor shadow{0x00, 0x00, 0x00, 60};           // under a dialog's card
  // The SVIP tier and the top-up dialog: a gold gradient and its pale note.
  QColor gold{0xFF, 0xB8, 0x00};
  QColor goldDeep{0xFF, 0x8F, 0x00};
  QColor goldPale{0xFF, 0xF8, 0xE1};
  // The plan cards of the two tiers (VIP indigo, SVIP orange) and the grounds
  // of the payment badges.
  QColor vipAccent{0x4F, 0x46, 0xE5};
  QColor vipBadge{0x97, 0xC7, 0xFE};
  QColor svipAccent{0xFF, 0x8F, 0x00};
  QColor svipBadge{0xFF, 0xB3, 0x00};
  QColor wechatGround{0xF0, 0xFD, 0xF4};
  QColor alipayGround{0xF0, 0xF9, 0xFF};
  // The onboarding pages' icon gradients.
  QColor violet{0x8B, 0x5C, 0xF6};
  QColor teal{0x14, 0xB8, 0xA6};
  QColor orange{0xF9, 0x73, 0x16};
  QColor amber{0xF5, 0x9E, 0x0B};
  QColor rose{0xF4, 0x3F, 0x5E};  // the connect button while disconnecting
  int radius = 12;

  static const AppTheme& lightTheme();
  // Palette, default font (Noto Sans CJK for Chinese text) and style sheet.
  static void apply(QApplication& app);
  static QString styleSheet();
  // A colour as a style sheet value: #rrggbb, or rgba(r, g, b, a) when translucent.
  static QString css(const QColor& colour);
  // Sets a widget's style sheet only when it differs from the one it has:
  // every change re-polishes the widget and its children, which a screen
  // refreshed each second must not pay for nothing.
  static void restyle(QWidget* widget, const QString& sheet);
};

}  // namespace quorvel
