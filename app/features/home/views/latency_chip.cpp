#include "latency_chip.h"

#include "app/core/theme/app_theme.h"

namespace quorvel {

LatencyLook latencyLook(qint64 delayMs, bool testing) {
  if (testing || delayMs < 1) return {QStringLiteral("测试中"), LatencyLook::Tone::testing};
  if (delayMs > 65000) return {QStringLiteral("超时"), LatencyLook::Tone::timedOut};
  const QString text = QString::number(delayMs) + QStringLiteral(" ms");
  if (delayMs < 50) return {text, LatencyLook::Tone::good};
  if (delayMs < 100) return {text, LatencyLook::Tone::fair};
  return {text, LatencyLook::Tone::poor};
}

LatencyChip::LatencyChip(QWidget* parent) : QPushButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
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
  setText(look_.tone == LatencyLook::Tone::testing ? QStringLiteral("◌ ") + look_.text : look_.text);
  setEnabled(look_.tone != LatencyLook::Tone::testing);
  QColor ground = colour;
  ground.setAlpha(28);
  setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                               "padding: 4px 10px; font-size: 12px; font-weight: 600; }")
                    .arg(AppTheme::css(colour), AppTheme::css(ground)));
  setVisible(true);
}

}  // namespace quorvel
