/*
 * Creates, checks and removes the login entry: a Run value on Windows, a desktop file elsewhere,
 * chosen at compile time in forProgram. Both forms derive the full expected text from the program
 * path, so current() just compares what is stored with what create() would write. For the desktop
 * file, commandFor picks the command, execLine quotes it as an argument, and contents escapes that
 * result again for the file.
 */
#include "autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#ifdef _WIN32
#include "autostart_win32.h"
#endif

namespace quorvel {

namespace {

const QString minimizedOption = QStringLiteral("--minimized");

#ifdef _WIN32
// The Run value: the program quoted (its folder may hold spaces), then the option.
class RunKeyAutostartEntry : public AutostartEntry {
 public:
  // C:/My Apps/q.exe is stored as "C:\My Apps\q.exe" --minimized, quotes included.
  explicit RunKeyAutostartEntry(const QString& programPath)
      : command_((QLatin1Char('"') + QDir::toNativeSeparators(programPath) + QStringLiteral("\" ") + minimizedOption)
                     .toStdWString()) {}

  bool exists() const override { return win32::runValue(valueName).has_value(); }
  // An absent value is an empty optional, which never equals a string, so it counts as not
  // current.
  bool current() const override { return win32::runValue(valueName) == command_; }
  QString create() override { return QString::fromStdWString(win32::setRunValue(valueName, command_)); }
  QString remove() override { return QString::fromStdWString(win32::removeRunValue(valueName)); }

 private:
  static constexpr const wchar_t* valueName = L"Quorvel";
  std::wstring command_;
};
#endif

}  // namespace

std::unique_ptr<AutostartEntry> AutostartEntry::forProgram(const QString& programPath) {
#ifdef _WIN32
  return std::make_unique<RunKeyAutostartEntry>(programPath);
#else
  return std::make_unique<XdgAutostartEntry>(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                             XdgAutostartEntry::commandFor(programPath));
#endif
}

XdgAutostartEntry::XdgAutostartEntry(QString configDir, QString command)
    : configDir_(std::move(configDir)), command_(std::move(command)) {}

QString XdgAutostartEntry::commandFor(const QString& programPath) {
  const QString name = QFileInfo(programPath).fileName();
  const QString onPath = QStandardPaths::findExecutable(name);
  // Canonical paths resolve links, so a link on the PATH to this program counts as the same one.
  // Another program of the same name found first fails the test, and the full path is used.
  if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == QFileInfo(programPath).canonicalFilePath()) {
    return name;
  }
  return QFileInfo(programPath).absoluteFilePath();
}

QString XdgAutostartEntry::execLine(const QString& command) {
  // An argument with a space or a reserved character goes in double quotes,
  // where '"', '`', '$' and '\' take a backslash; '%' starts a field code
  // anywhere, so a literal one is doubled.
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  QString quoted = command;
  // For example, /opt/my $dir/q becomes "/opt/my \$dir/q", while a path without reserved
  // characters stays unquoted.
  if (std::any_of(command.begin(), command.end(), [](QChar c) { return reserved.contains(c); })) {
    quoted.clear();
    for (QChar c : command) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
        quoted += QLatin1Char('\\');
      }
      quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  // Kept outside the quoting branch because '%' is not in the reserved set: /opt/50%/q needs no
  // quotes but still becomes /opt/50%%/q.
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return quoted + QLatin1Char(' ') + minimizedOption;
}

QString XdgAutostartEntry::path() const {
  return QDir(configDir_).filePath(QStringLiteral("autostart/quorvel.desktop"));
}

QString XdgAutostartEntry::contents() const {
  // A string value of the file escapes '\' once more (and a line break).
  QString exec = execLine(command_);
  // Backslashes go first; in the other order the backslash of a newly made \n would be doubled
  // too. A '$' in the path is \$ after execLine and \\$ in the file.
  exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  // arg() does not scan the text it inserts, so a doubled '%' in exec reaches the file unchanged.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Quorvel\n"
             "Comment=Starts Quorvel in the system tray\n"
             "Comment[zh_CN]=开机时在系统托盘中启动 Quorvel\n"
             "Exec=%1\n"
             "Icon=quorvel\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(exec);
}

bool XdgAutostartEntry::exists() const {
  // The desktop's startup settings may switch an entry off in place rather
  // than delete it; such an entry starts nothing.
  QFile file(path());
  if (!file.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : file.readAll().split('\n')) {
    // Trimming lets a line match despite indentation or a carriage return at its end.
    const QByteArray trimmed = line.trimmed();
    if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

bool XdgAutostartEntry::current() const {
  QFile file(path());
  // The whole file has to match, so an added or edited line makes the entry not current even while
  // exists() is true.
  return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == contents();
}

QString XdgAutostartEntry::create() {
  const QString target = path();
  if (!QDir().mkpath(QFileInfo(target).path())) {
    return QStringLiteral("cannot create the folder %1").arg(QFileInfo(target).path());
  }
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
  // The result needs no check here: QSaveFile remembers a write error and commit() then fails. The
  // target is replaced only by a successful commit, so a failure leaves the earlier entry as it
  // was.
  file.write(contents().toUtf8());
  if (!file.commit()) return QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
  return {};
}

QString XdgAutostartEntry::remove() {
  QFile file(path());
  // A missing file counts as success before remove() is tried, since remove() would fail on it.
  if (!file.exists() || file.remove()) return {};
  return QStringLiteral("cannot remove %1: %2").arg(path(), file.errorString());
}

}  // namespace quorvel
