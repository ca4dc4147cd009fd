#pragma once
// fadeIn: a part of a screen appears from transparent after `delayMs`, over
// `durationMs` (ease-out); once shown in full it draws without the effect
// again. slideIn does the same while the part moves into its place from
// `rise` pixels below it (a negative rise: from above). The layout is left
// alone: the part is only drawn displaced.

class QWidget;

namespace quorvel {

void fadeIn(QWidget* part, int delayMs, int durationMs = 600);
void slideIn(QWidget* part, int rise, int delayMs, int durationMs = 600);

}  // namespace quorvel
