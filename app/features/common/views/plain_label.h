#pragma once
// plainLabel: a label that shows its text as plain text (never as rich text:
// it is often the service's) in the given style sheet.

#include <QLabel>

namespace quorvel {

inline QLabel* plainLabel(const QString& text, const QString& style) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

}  // namespace quorvel
