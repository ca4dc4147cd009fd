#pragma once
// ProfilePathResolver: where profile files live. The folder "configs" in the
// working directory holds "<id>.json" (written by the core when it validates
// a profile) and, while validating, "<id>.tmp.json".
//
// Ids are version-4 UUIDs; isValidId() accepts only letters, digits and "-"
// so that an id can never name a file outside the folder.

#include <QDir>
#include <QString>

namespace quorvel {

class ProfilePathResolver {
 public:
  explicit ProfilePathResolver(QString workingDir) : workingDir_(std::move(workingDir)) {}

  QString directory() const { return QDir(workingDir_).filePath(QStringLiteral("configs")); }
  QString file(const QString& id) const { return QDir(directory()).filePath(id + QStringLiteral(".json")); }
  QString tempFile(const QString& id) const { return QDir(directory()).filePath(id + QStringLiteral(".tmp.json")); }

  static bool isValidId(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (QChar c : id) {
      const char16_t u = c.unicode();
      const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
      if (!ok) return false;
    }
    return true;
  }

 private:
  QString workingDir_;
};

}  // namespace quorvel
