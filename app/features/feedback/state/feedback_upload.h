#pragma once
// How the feedback form uploads a picture in the application: the remote
// configuration (loaded if needed), the storage settings built from it and
// the deployment's, and the shared uploader.

#include "app/features/feedback/state/feedback_images.h"

namespace quorvel {

FeedbackImages::Upload feedbackUpload(AppScope& scope);

}  // namespace quorvel
