#pragma once
// Clipboard: the system clipboard's text.

#include <QString>

namespace quorvel {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const QString& text) = 0;
  virtual QString text() const = 0;
};

// QGuiApplication::clipboard().
class SystemClipboard : public Clipboard {
 public:
  void setText(const QString& text) override;
  QString text() const override;
};

}  // namespace quorvel
