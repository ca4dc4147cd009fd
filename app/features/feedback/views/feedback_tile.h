#pragma once
// FeedbackTile: one earlier report as a card: the type in bold with the
// status chip ("已提交" grey, "处理中" amber, "已回复" green, "未知" grey), the
// description, its pictures in a grid of four columns (a tap opens the
// picture over the whole window), the service's reply in a pale box (the
// history shows it; the notification screen's list does not) and the time it
// was sent. Every text is the service's, shown as plain text.

#include "app/features/feedback/models/feedback_list_item.h"

#include <QFrame>

class QGridLayout;
class QLabel;

namespace quorvel {

class NetworkPictures;

// The pictures of one report: square tiles, four to a row, each loading its
// address (a spinner, then the picture cropped to fill, or a broken mark).
class ReportPictures : public QWidget {
  Q_OBJECT
 public:
  ReportPictures(const QStringList& urls, NetworkPictures& pictures, QWidget* parent = nullptr);
  QList<QWidget*> tiles() const { return tiles_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QGridLayout* grid_;
  QList<QWidget*> tiles_;
};

class FeedbackTile : public QFrame {
  Q_OBJECT
 public:
  FeedbackTile(const FeedbackListItem& item, NetworkPictures& pictures, bool showReply, QWidget* parent = nullptr);

  const FeedbackListItem& item() const { return item_; }
  QString statusText() const;
  QString replyText() const;  // "" when no reply box is shown
  ReportPictures* pictures() const { return pictures_; }

 private:
  FeedbackListItem item_;
  QLabel* status_;
  QLabel* reply_;
  ReportPictures* pictures_;
};

}  // namespace quorvel
