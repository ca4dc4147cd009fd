#pragma once
// Named loggers over the process-wide LoggerController.
//
// A Logger is just a name; entries carry it. Components log under their class
// name (Logger("PreferencesEntry")); the fixed names are "bootstrap", "app",
// "preferences" and "FFISingboxService". Never pass a token, password, signing
// string or secret in a message.

#include "log_entry.h"

#include <QString>

#include <optional>

namespace quorvel {

class Logger {
 public:
  explicit Logger(QString name) : name_(std::move(name)) {}
  const QString& name() const { return name_; }

  void debug(const QString& message) const;
  void info(const QString& message) const;
  void warning(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {}) const;
  void error(const QString& message, std::optional<QString> error = {}, std::optional<QString> stack = {}) const;
  void log(LogLevel level, const QString& message, std::optional<QString> error = {},
           std::optional<QString> stack = {}) const;

  // Errors that nobody handled: from Qt's message handler (qWarning and
  // friends) and from coroutines started without an awaiting caller.
  static void logUiError(const QString& kind, const QString& text);
  static void logDispatcherError(const QString& text, std::optional<QString> stack = {});

 private:
  QString name_;
};

// Class-named loggers of repositories/stores and of state holders. The family
// is a label only.
using InfraLogger = Logger;
using AppLogger = Logger;

}  // namespace quorvel
