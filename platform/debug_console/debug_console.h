#pragma once
// The debug console of the start-up sequence: lines go to standard error as
// they are, never dropped.

#include <QString>

namespace quorvel {

void debugPrint(const QString& line);

}  // namespace quorvel
