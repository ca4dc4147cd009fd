#pragma once
// ReplyFailure: why a reply that should hold a list (or an object) gave none.
// Text form:
//   ReplyFailure.refused(message: …)      the service said no; message is its msg, maybe ""
//   ReplyFailure.unreadable(message: …)   an element broke a reading rule; message names it
//
// The text to show the user is the service's message, or the caller's
// fall-back text when the service gave none or the reply could not be read
// (the reading rule is for the log, not for the user): textFor(fallback).

#include <QString>

namespace quorvel {

struct ReplyFailure {
  enum class Kind { refused, unreadable };
  Kind kind = Kind::refused;
  QString message;

  static ReplyFailure refused(QString message) { return {Kind::refused, std::move(message)}; }
  static ReplyFailure unreadable(QString message) { return {Kind::unreadable, std::move(message)}; }

  // The message, or `fallback` when the service refused without one.
  QString textOr(const QString& fallback) const { return message.isEmpty() ? fallback : message; }
  // What a screen shows: a refusal's message (or `fallback`), `fallback` for an unreadable reply.
  QString textFor(const QString& fallback) const { return kind == Kind::refused ? textOr(fallback) : fallback; }
  QString toString() const {
    return QStringLiteral("ReplyFailure.") + (kind == Kind::refused ? QStringLiteral("refused") : QStringLiteral("unreadable")) +
           QStringLiteral("(message: ") + message + QLatin1Char(')');
  }
  bool operator==(const ReplyFailure&) const = default;
};

}  // namespace quorvel
