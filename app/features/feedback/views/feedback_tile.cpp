/*
 * Draws one report as a card whose optional parts are created only when there is something to
 * show. The card lays out its texts, derives the status colours and passes the picture addresses
 * to a grid, where each picture loads on its own and repaints when its result arrives. The grid
 * sets the tiles' heights from its width, so they stay square as the window changes. The picture
 * store is only borrowed, and it has to outlive loads in progress.
 */
#include "feedback_tile.h"

#include "app/core/images/network_pictures.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/plain_label.h"
#include "app/features/common/views/picture_viewer.h"
#include "app/features/common/views/spinner.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

// One picture of a report.
class PictureTile : public QWidget {
 public:
  // Starts loading at once. The coroutine takes the address by value, because the constructor's
  // reference may end before the load does, and a QPointer to the tile, because the card can be
  // deleted meanwhile. No image in the result means broken; either way the spinner goes and the
  // tile repaints.
  PictureTile(const QUrl& url, NetworkPictures& pictures) : spinner_(new Spinner(20, this)) {
    setObjectName(QStringLiteral("ReportPicture"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    runDetached([](QPointer<PictureTile> self, NetworkPictures& pictures, QUrl url) -> QCoro::Task<> {
      std::optional<QImage> loaded = co_await pictures.load(url);
      if (!self) co_return;
      self->loading_ = false;
      self->broken_ = !loaded;
      if (loaded) self->picture_ = *loaded;
      self->spinner_->hide();
      self->update();
    }(this, pictures, url));
  }
  bool broken() const { return broken_; }
  bool loading() const { return loading_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The spinner is in no layout, so it is centred by hand: in an 80 px tile it sits at (80 - 20)
    // / 2 = 30.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(shape);
    p.fillRect(rect(), theme().field);
    if (!picture_.isNull()) {
      // Cropped to fill the square.
      const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), picture_);
    } else if (broken_) {
      const QPixmap mark = MaterialIcons::pixmap(QStringLiteral("broken_image"), theme().muted, 24);
      p.drawPixmap((width() - 24) / 2, (height() - 24) / 2, mark);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Tiles that are loading or broken have no picture to enlarge, so a tap on them does nothing.
    if (event->button() == Qt::LeftButton && !picture_.isNull()) new PictureViewer(window(), picture_);
  }

 private:
  Spinner* spinner_;
  QImage picture_;
  bool loading_ = true;
  bool broken_ = false;
};

}  // namespace

ReportPictures::ReportPictures(const QStringList& urls, NetworkPictures& pictures, QWidget* parent)
    : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(8);
  // All four columns share the width even when some are empty, so a single picture takes a quarter
  // of the row instead of all of it.
  for (int i = 0; i < 4; ++i) grid_->setColumnStretch(i, 1);
  for (int i = 0; i < urls.size(); ++i) {
    auto* tile = new PictureTile(QUrl(urls[i]), pictures);
    // Row and column follow from the index: the sixth picture (i = 5) goes to row 1, column 1,
    // counted from 0.
    grid_->addWidget(tile, i / 4, i % 4);
    tiles_ << tile;
  }
}

void ReportPictures::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The three gaps of 8 px match the grid's spacing and must change with it. A width of 344 gives
  // (344 - 24) / 4 = 80, the column width, so tiles are square. Below 184 px the side stays at 40.
  const int side = qMax(40, (width() - 3 * 8) / 4);
  for (QWidget* tile : tiles_) tile->setFixedHeight(side);
}

FeedbackTile::FeedbackTile(const FeedbackListItem& item, NetworkPictures& pictures, bool showReply, QWidget* parent)
    : QFrame(parent), item_(item), status_(nullptr), reply_(nullptr), pictures_(nullptr) {
  const AppTheme& t = theme();
  setObjectName(QStringLiteral("FeedbackTile"));
  setStyleSheet(QStringLiteral("QFrame#FeedbackTile { background: white; border-radius: 14px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(8);
  auto* top = new QHBoxLayout();
  top->addWidget(plainLabel(item.type, QStringLiteral("font-size: 15px; font-weight: 700; color: %1;")
                                           .arg(AppTheme::css(t.textPrimary))),
                 1);
  // Starts with the grey look, which the grey case keeps; the other tones replace both the text
  // colour and the ground.
  QColor fore = t.muted;
  QColor back = t.field;
  switch (FeedbackListItem::statusTone(item.status)) {
    case FeedbackListItem::Tone::amber:
      fore = t.amber;
      back = t.goldPale;
      break;
    case FeedbackListItem::Tone::green:
      fore = t.secondary;
      back = t.wechatGround;
      break;
    case FeedbackListItem::Tone::grey: break;
  }
  status_ = plainLabel(FeedbackListItem::statusLabel(item.status),
                       QStringLiteral("font-size: 11px; color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                           .arg(AppTheme::css(fore), AppTheme::css(back)));
  top->addWidget(status_);
  column->addLayout(top);
  auto* content = plainLabel(item.content, QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(t.textPrimary)));
  content->setWordWrap(true);
  column->addWidget(content);
  // pictures_ stays null when the report yields no addresses, so users of pictures() must check
  // it.
  const QStringList urls = FeedbackListItem::imageUrls(item.imgUrl);
  if (!urls.isEmpty()) {
    pictures_ = new ReportPictures(urls, pictures);
    column->addWidget(pictures_);
  }
  // The box needs the caller's wish and a reply that is not empty. Otherwise reply_ stays null,
  // which replyText() turns into an empty string.
  if (showReply && item.reply && !item.reply->isEmpty()) {
    reply_ = plainLabel(*item.reply, QStringLiteral("font-size: 13px; color: %1; background: %2; border-radius: 8px; "
                                                    "padding: 8px 10px;")
                                         .arg(AppTheme::css(t.textSecondary), AppTheme::css(t.field)));
    reply_->setWordWrap(true);
    // Lets the user select and copy the answer with the mouse.
    reply_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(reply_);
  }
  column->addWidget(plainLabel(item.createdAt, QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(t.muted))));
}

QString FeedbackTile::statusText() const { return status_->text(); }
QString FeedbackTile::replyText() const { return reply_ ? reply_->text() : QString(); }

}  // namespace quorvel
