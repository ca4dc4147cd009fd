#pragma once
// fadeIn: a part of a screen appears from transparent after `delayMs`, over
// `durationMs`; once shown in full it draws without the effect again.

class QWidget;

namespace quorvel {

void fadeIn(QWidget* part, int delayMs, int durationMs = 600);

}  // namespace quorvel
