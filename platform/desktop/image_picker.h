#pragma once
// ImagePicker: lets the user choose one picture file. The desktop form opens
// the system's file dialog for images without blocking: the call completes
// when the dialog closes. Nothing chosen (cancelled, or the dialog could not
// be shown) gives nothing.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace quorvel {

class ImagePicker {
 public:
  virtual ~ImagePicker() = default;
  // `parent`: the window the dialog belongs to (may be null).
  virtual QCoro::Task<std::optional<QString>> pickImage(QWidget* parent) = 0;
};

// QFileDialog, opened with open() (no nested event loop).
class DialogImagePicker : public ImagePicker {
 public:
  QCoro::Task<std::optional<QString>> pickImage(QWidget* parent) override;
};

}  // namespace quorvel
