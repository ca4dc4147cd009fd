#pragma once
// Stand-ins for the desktop adaptors in tests: an opener that records what it
// is asked and answers as told, a clipboard in memory, and a picker that
// hands out the files queued for it (nothing once they are used up).

#include "clipboard.h"
#include "image_picker.h"
#include "url_opener.h"

#include <QList>
#include <QStringList>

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

class FakeImagePicker : public ImagePicker {
 public:
  QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
    ++asked;
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.takeFirst();
  }
  QStringList files;
  int asked = 0;
};

}  // namespace quorvel
