/*
 * Passes text to and from the application's clipboard; without one, setting does nothing and
 * reading gives an empty string.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quorvel {

void SystemClipboard::setText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

QString SystemClipboard::text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

}  // namespace quorvel
