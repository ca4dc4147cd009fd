/*
 * Turns a delay in milliseconds into a text and tone, then into the chip's colours. latencyLook()
 * holds the thresholds and touches no widget; showLatency() stores its result, restyles the button
 * and makes it visible. Hiding the chip is left to its owner.
 */
#include "latency_chip.h"

#include "app/core/theme/app_theme.h"
#include "app/features/common/views/spinner.h"

namespace quorvel {

LatencyLook latencyLook(qint64 delayMs, bool testing) {
  // A running test wins over an old delay, and 0 or less counts as untested. The limits are
  // exclusive: 49 is good, 50 fair, 100 poor, and 65000 still shows as a number.
  if (testing || delayMs < 1) return {QStringLiteral("测试中"), LatencyLook::Tone::testing};
  if (delayMs > 65000) return {QStringLiteral("超时"), LatencyLook::Tone::timedOut};
  const QString text = QString::number(delayMs) + QStringLiteral(" ms");
  if (delayMs < 50) return {text, LatencyLook::Tone::good};
  if (delayMs < 100) return {text, LatencyLook::Tone::fair};
  return {text, LatencyLook::Tone::poor};
}

LatencyChip::LatencyChip(QWidget* parent) : QPushButton(parent), spinner_(new Spinner(12, this)) {
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->hide();
}

void LatencyChip::showLatency(qint64 delayMs, bool testing) {
  look_ = latencyLook(delayMs, testing);
  const AppTheme& t = AppTheme::lightTheme();
  QColor colour = t.muted;
  switch (look_.tone) {
    case LatencyLook::Tone::testing: colour = t.textSecondary; break;
    case LatencyLook::Tone::good: colour = t.secondary; break;
    case LatencyLook::Tone::fair: colour = t.orange; break;
    case LatencyLook::Tone::poor:
    case LatencyLook::Tone::timedOut: colour = t.error; break;
  }
  const bool testingNow = look_.tone == LatencyLook::Tone::testing;
  setText(look_.text);
  // Disabled while testing, so a click cannot ask for a second test.
  setEnabled(!testingNow);
  QColor ground = colour;
  ground.setAlpha(28);
  // The left padding grows from 10 to 28 px while testing, which clears 18 px for the spinner
  // placed at x = 10.
  AppTheme::restyle(this, QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                                         "padding: 4px 10px 4px %3px; font-size: 12px; font-weight: 600; }")
                              .arg(AppTheme::css(colour), AppTheme::css(ground))
                              .arg(testingNow ? 28 : 10));
  setVisible(true);
  // The spinner sits left of "测试中", in the room the padding leaves.
  spinner_->move(10, (height() - spinner_->height()) / 2);
  spinner_->setVisible(testingNow);
}

// The spinner is outside any layout, so it is centred again whenever the height changes.
void LatencyChip::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  spinner_->move(10, (height() - spinner_->height()) / 2);
}

}  // namespace quorvel
