/*
 * Turns the QString path into a filesystem path, from wide characters on Windows and Qt's file
 * name encoding elsewhere, and leaves the writing to replaceFileAtomically.
 */
#include "atomic_file.h"

#include <QFile>

#include "platform/atomic_file/atomic_write.h"

namespace quorvel {

QString writeFileAtomically(const QString& path, const QByteArray& bytes) {
#ifdef _WIN32
  const std::filesystem::path target(path.toStdWString());
#else
  const std::filesystem::path target(QFile::encodeName(path).toStdString());
#endif
  const std::string error =
      replaceFileAtomically(target, std::string_view(bytes.constData(), std::size_t(bytes.size())));
  return QString::fromStdString(error);
}

}  // namespace quorvel
