/*
 * Draws icons as text in an embedded font. The family name found at the first successful load is
 * kept for the whole process, and font(), pixmap() and icon() build on one another from it.
 */
#include "material_icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace quorvel {

namespace {
QString family;
}

bool MaterialIcons::ensureLoaded() {
  // An empty family means not loaded yet, so a failed load is tried again at the next call.
  if (!family.isEmpty()) return true;
  int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
  if (id < 0) return false;
  QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return false;
  family = families.first();
  return true;
}

QFont MaterialIcons::font(int pixelSize) {
  ensureLoaded();
  QFont f(family.isEmpty() ? QStringLiteral("Material Icons") : family);
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

QPixmap MaterialIcons::pixmap(const QString& name, const QColor& color, int size) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  // At a ratio of 2 a 24 pixel icon gets 48x48 device pixels, yet the painter still works in 0 to
  // 24.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(color);
  painter.setFont(font(size));
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
  return pm;
}

QIcon MaterialIcons::icon(const QString& name, const QColor& color, int size) {
  return QIcon(pixmap(name, color, size));
}

}  // namespace quorvel
