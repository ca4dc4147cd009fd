#pragma once
// writeFileAtomically: the Qt face of replaceFileAtomically
// (platform/atomic_file): `path` holds either the old or the new bytes, never
// a mix, and is readable by this user only. Returns an error text, empty on
// success; on failure the old file is left as it was.

#include <QByteArray>
#include <QString>

namespace quorvel {

QString writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace quorvel
