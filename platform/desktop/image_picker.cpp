/*
 * Shows a file dialog limited to picture types and suspends the coroutine until it closes, then
 * gives the chosen path or nothing.
 */
#include "image_picker.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace quorvel {

QCoro::Task<std::optional<QString>> DialogImagePicker::pickImage(QWidget* parent) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent, QStringLiteral("选择图片"),
                                                 QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                                 QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  // The dialog is deleted on closing, or earlier along with its parent, so the QPointer is tested
  // before the dialog is read again.
  if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

}  // namespace quorvel
