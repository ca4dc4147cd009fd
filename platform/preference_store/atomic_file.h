#pragma once
// writeFileAtomically: replaces `path` with `bytes` so that a reader (or the
// next start after a crash) sees either the old or the new content, never a
// mix: the bytes go to "<path>.tmp" (mode 0600), are flushed to disk, and the
// temporary file is renamed over the target. Returns an error text, empty on
// success; on failure the old file is left as it was.

#include <QByteArray>
#include <QString>

namespace quorvel {

QString writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace quorvel
