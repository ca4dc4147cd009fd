#pragma once
// Material icons drawn by name ("home", "card_giftcard", ...) from the icon
// font embedded in the application's resources. The font maps each name to
// its glyph through ligatures, so the name is simply drawn in that font.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quorvel {

class MaterialIcons {
 public:
  // Registers the embedded font once; false when it cannot be loaded.
  static bool ensureLoaded();
  static QFont font(int pixelSize);
  static QPixmap pixmap(const QString& name, const QColor& color, int size);
  static QIcon icon(const QString& name, const QColor& color, int size = 24);
};

}  // namespace quorvel
