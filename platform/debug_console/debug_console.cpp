/*
 * Writes each line to stderr as UTF-8 and flushes it at once.
 */
#include "debug_console.h"

#include <cstdio>

namespace quorvel {

void debugPrint(const QString& line) {
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

}  // namespace quorvel
