#include "atomic_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

QString writeFileAtomically(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temp = target + ".tmp";
  auto fail = [&](const char* step) {
    QString text = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(step), QFile::decodeName(temp),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
    ::unlink(temp.constData());
    return text;
  };
  int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(temp), QString::fromLocal8Bit(std::strerror(errno)));
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("cannot write");
    }
    data += n;
    left -= n;
  }
  if (::fdatasync(fd) != 0) {
    ::close(fd);
    return fail("cannot flush");
  }
  if (::close(fd) != 0) return fail("cannot close");
  if (::rename(temp.constData(), target.constData()) != 0) return fail("cannot rename");
  return {};
}

}  // namespace quorvel
