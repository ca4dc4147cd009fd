/*
 * Turns log entries into text for a console sink or a file. Both printers share the time text from
 * formatLogTime but lay out the line differently, and the entry's error text goes only to the
 * file.
 */
#include "log_printers.h"

#include <QFileInfo>

#include "log_time.h"
#include "platform/atomic_file/user_only_file.h"

namespace quorvel {

QString formatLogTime(std::chrono::system_clock::time_point time) {
  return QString::fromLatin1(logTimeText(time));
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
  // Padding to 10 characters aligns what follows: "[INFO]" gets four blanks and "[WARNING]" one.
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
  // The file is opened at the first entry. After one failed attempt failed_ stays set, and later
  // entries are dropped without another try.
  if (!file_ && !failed_) {
    file_ = openUserOnlyAppend(QFileInfo(path_).filesystemFilePath());
    failed_ = file_ == nullptr;
  }
  if (!file_) return;
  QByteArray out = formatLine(entry).toUtf8();
  out.append('\n');
  if (entry.error) out.append(entry.error->toUtf8()).append('\n');
  if (entry.stackTrace) out.append(entry.stackTrace->toUtf8()).append('\n');
  std::fwrite(out.constData(), 1, out.size(), file_);
  // Flushing after each entry hands it to the system at once, so it survives a crash of the
  // process.
  std::fflush(file_);
}

}  // namespace quorvel
