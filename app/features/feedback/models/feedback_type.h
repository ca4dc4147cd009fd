#pragma once
// FeedbackType: what a report is about. The label is shown on the form and
// is also what the service receives as "type".

#include <QString>

#include <array>

namespace quorvel {

enum class FeedbackType { connection, payment, other };

inline constexpr std::array<FeedbackType, 3> feedbackTypes{FeedbackType::connection, FeedbackType::payment,
                                                           FeedbackType::other};

inline QString feedbackTypeLabel(FeedbackType type) {
  switch (type) {
    case FeedbackType::connection: return QStringLiteral("连接问题");
    case FeedbackType::payment: return QStringLiteral("充值问题");
    case FeedbackType::other: break;
  }
  return QStringLiteral("其他问题");
}

}  // namespace quorvel
