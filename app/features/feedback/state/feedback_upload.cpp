#include "feedback_upload.h"

#include "app/features/auth/state/auth.h"

namespace quorvel {

FeedbackImages::FeedbackImages(AppScope& scope) : FeedbackImages(feedbackUpload(scope), scope.watch<Auth>()) {}

FeedbackImages::Upload feedbackUpload(AppScope&) {
  return [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
}

}  // namespace quorvel
