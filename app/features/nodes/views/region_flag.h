#pragma once
// The flag of a region: its ISO code (trimmed, upper case) as the two
// regional-indicator symbols that colour-emoji fonts draw as the flag; the
// code's letters where no font draws them (regionFlag(code, false)); "" for
// an empty or non-letter code.

#include <QString>

namespace quorvel {

// Whether a font here draws flag emoji (checked once).
bool flagEmojiAvailable();
QString regionFlag(const QString& isoCode, bool emoji = flagEmojiAvailable());

}  // namespace quorvel
