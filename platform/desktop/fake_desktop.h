#pragma once
// Stand-ins for the desktop adaptors in tests: an opener that records what it
// is asked and answers as told, and a clipboard in memory.

#include "clipboard.h"
#include "url_opener.h"

#include <QList>

namespace quorvel {

class FakeUrlOpener : public UrlOpener {
 public:
  explicit FakeUrlOpener(bool accepts = true) : accepts_(accepts) {}
  bool open(const QUrl& url) override {
    asked << url;
    return accepts_ && isWebAddress(url);
  }
  QList<QUrl> asked;

 private:
  bool accepts_;
};

class MemoryClipboard : public Clipboard {
 public:
  void setText(const QString& text) override { text_ = text; }
  QString text() const override { return text_; }

 private:
  QString text_;
};

}  // namespace quorvel
