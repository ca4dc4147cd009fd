#pragma once
// FeedbackScreen ("/feedback", "反馈建议"): the type of the problem, its
// description, up to four screenshots (uploaded as soon as they are picked)
// and "提交反馈". The history icon opens "/feedback-history".
//
// The type and the text start afresh each time the screen opens; the
// pictures stay (FeedbackImages) until a report was sent or the account
// changed. A picture that failed to upload shows so: a tap uploads it again,
// its close mark removes it, and sending with it asks first.
//
// Sending: "图片上传中，请稍后再试" while a picture uploads; "提交失败" /
// "请输入问题描述" for a blank text; "正在提交..."; the service's refusal in
// "提交失败" (or "请稍后重试") with "关闭"; an error in "网络错误". A report
// sent closes the screen and empties the pictures.

#include "app/features/feedback/models/feedback_type.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <array>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quorvel {

class FeedbackImages;
class ImagePicker;
class Router;

class FeedbackScreen : public QWidget {
  Q_OBJECT
 public:
  FeedbackScreen(Router& router, AppScope& scope, ImagePicker& picker, QWidget* parent = nullptr);

  FeedbackType type() const { return type_; }
  QPushButton* typeTile(FeedbackType type) const { return tiles_[size_t(type)]; }
  QPlainTextEdit* textField() const { return text_; }
  QPushButton* addButton() const { return add_; }
  QString countText() const;
  QPushButton* submitButton() const { return submit_; }
  QToolButton* historyButton() const { return history_; }
  // The thumbnails shown, in order (objectName "thumb_<id>").
  QList<QWidget*> thumbnails() const;

  void addScreenshot();
  void submit();

 private:
  void selectType(FeedbackType type);
  void showImages();

  Router& router_;
  AppScope& scope_;
  ImagePicker& picker_;
  FeedbackImages& images_;
  FeedbackType type_ = FeedbackType::connection;
  std::array<QPushButton*, 3> tiles_{};
  QPlainTextEdit* text_;
  QPushButton* add_;
  QLabel* count_;
  QWidget* thumbs_;
  QHBoxLayout* thumbRow_;
  QPushButton* submit_;
  QToolButton* history_;
  bool picking_ = false;
  bool sending_ = false;
};

}  // namespace quorvel
