/*
 * Turns a two-letter country code into a flag string and decides, from the installed font
 * families, whether emoji can be used for it.
 */
#include "region_flag.h"

#include <QFontDatabase>
#include <QRawFont>

namespace quorvel {

QString regionFlag(const QString& isoCode, bool emoji) {
  const QString code = isoCode.trimmed().toUpper();
  if (code.size() != 2 || !code.at(0).isLetter() || !code.at(1).isLetter() || code.at(0).unicode() > 'Z' ||
      code.at(1).unicode() > 'Z') {
    return code.size() == 2 ? code : QString();
  }
  if (!emoji) return code;
  QString flag;
  for (QChar letter : code) {
    // The guard above leaves only A to Z here, so the offset is 0 to 25: "CN" gives 0x1F1E8 and
    // 0x1F1F3.
    const char32_t symbol = 0x1F1E6 + (letter.unicode() - 'A');
    flag += QString::fromUcs4(&symbol, 1);
  }
  return flag;
}

bool flagEmojiAvailable() {
  static const bool available = [] {
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
      if (family.contains(QLatin1String("Emoji"), Qt::CaseInsensitive)) return true;
    }
    return false;
  }();
  return available;
}

}  // namespace quorvel
