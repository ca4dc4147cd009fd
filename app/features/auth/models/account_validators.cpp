/*
 * Checks what is typed into the account forms: identifiers against a pattern, passwords and codes
 * by length alone. The validators test for an empty text first, so a blank field asks for input
 * instead of complaining about its form. Nothing is trimmed here; that is left to the caller.
 */
#include "account_validators.h"

#include <QRegularExpression>

namespace quorvel {

QString kindWord(AccountKind kind) {
  return kind == AccountKind::phone ? QStringLiteral("手机号") : QStringLiteral("邮箱");
}

bool matchesAccountPattern(const QString& text, AccountKind kind) {
  // Word characters are ASCII letters, digits and "_" in both patterns.
  static const QRegularExpression phone(QStringLiteral("^1[3-9]\\d{9}$"));
  static const QRegularExpression email(QStringLiteral("^[\\w\\-.]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
  return (kind == AccountKind::phone ? phone : email).match(text).hasMatch();
}

std::optional<QString> validateAccount(const QString& text, AccountKind kind) {
  if (text.isEmpty()) return QStringLiteral("请输入") + kindWord(kind);
  if (!matchesAccountPattern(text, kind)) return QStringLiteral("请输入正确的") + kindWord(kind) + QStringLiteral("格式");
  return std::nullopt;
}

std::optional<QString> validatePassword(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("请输入密码");
  if (text.size() < 6) return QStringLiteral("密码至少6位");
  return std::nullopt;
}

std::optional<QString> validateNewPassword(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("请输入新密码");
  if (text.size() < 6) return QStringLiteral("密码至少6位");
  return std::nullopt;
}

std::optional<QString> validateCode(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("请输入验证码");
  if (text.size() != 6) return QStringLiteral("请输入6位验证码");
  return std::nullopt;
}

}  // namespace quorvel
