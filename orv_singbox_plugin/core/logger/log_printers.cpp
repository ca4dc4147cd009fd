#include "log_printers.h"

#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

QString formatLogTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long long fraction = micros % 1000000;
  if (fraction < 0) {
    fraction += 1000000;
    seconds -= 1;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min, local.tm_sec,
                        fraction / 1000);
  if (fraction % 1000 != 0) std::snprintf(buf + n, sizeof buf - n, "%03lld", fraction % 1000);
  return QString::fromLatin1(buf);
}

ConsolePrinter::ConsolePrinter(std::function<void(const QString&)> sink) : sink_(std::move(sink)) {
  if (!sink_) {
    sink_ = [](const QString& text) {
      QByteArray bytes = text.toUtf8();
      bytes.append('\n');
      std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
    };
  }
}

QString ConsolePrinter::formatLine(const LogEntry& entry) {
  QString level = QLatin1Char('[') + levelName(entry.level).toUpper() + QLatin1Char(']');
  return formatLogTime(entry.time) + QLatin1Char(' ') + level.leftJustified(10, QLatin1Char(' ')) +
         QStringLiteral(" [") + entry.loggerName + QStringLiteral("] ") + entry.message;
}

void ConsolePrinter::onLog(const LogEntry& entry) {
  sink_(formatLine(entry));
  if (entry.stackTrace) sink_(*entry.stackTrace);
}

FileLogPrinter::FileLogPrinter(QString path) : path_(std::move(path)) {}

FileLogPrinter::~FileLogPrinter() {
  if (file_) std::fclose(file_);
}

QString FileLogPrinter::formatLine(const LogEntry& entry) {
  return formatLogTime(entry.time) + QStringLiteral(" - [") + levelName(entry.level).left(1) + QStringLiteral("] ") +
         entry.loggerName + QStringLiteral(": ") + entry.message;
}

void FileLogPrinter::onLog(const LogEntry& entry) {
  if (!file_ && !failed_) {
    QByteArray native = QFile::encodeName(path_);
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      file_ = ::fdopen(fd, "a");
    }
    failed_ = file_ == nullptr;
  }
  if (!file_) return;
  QByteArray out = formatLine(entry).toUtf8();
  out.append('\n');
  if (entry.error) out.append(entry.error->toUtf8()).append('\n');
  if (entry.stackTrace) out.append(entry.stackTrace->toUtf8()).append('\n');
  std::fwrite(out.constData(), 1, out.size(), file_);
  std::fflush(file_);
}

}  // namespace quorvel
