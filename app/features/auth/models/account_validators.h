#pragma once
// Validators of the sign-in, sign-up, reset and binding forms. Each gives
// nothing when the input is acceptable, else the message shown under the
// field. The account kind decides the pattern and the word ("手机号"/"邮箱").

#include "auth_type.h"

#include <QString>

#include <optional>

namespace quorvel {

using AccountKind = AuthType;

QString kindWord(AccountKind kind);
bool matchesAccountPattern(const QString& text, AccountKind kind);

std::optional<QString> validateAccount(const QString& text, AccountKind kind);
std::optional<QString> validatePassword(const QString& text);
std::optional<QString> validateNewPassword(const QString& text);
std::optional<QString> validateCode(const QString& text);

}  // namespace quorvel
