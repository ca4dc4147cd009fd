/*
 * Builds the feedback form and runs its two asynchronous jobs, picking a picture and sending the
 * report. Pictures live in the FeedbackImages object, not in the screen: adding, removing and
 * retrying go to that object, and its change signal makes showImages() rebuild the thumbnails.
 * Type and text belong to the screen and are read when a report is sent. Both jobs can outlast the
 * screen, so they hold it through a QPointer and look at it again after each wait, and the flags
 * picking_ and sending_ keep a second run from starting.
 */
#include "feedback_screen.h"

#include "app/core/network/api_client.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/progress_dialog.h"
#include "app/features/common/views/spinner.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/feedback/state/feedback_images.h"
#include "platform/desktop/image_picker.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

// Returns the frame and hands its layout back through `column`, with the heading already in it, so
// the caller adds its content below. The frame has no parent until the caller puts it in a layout.
QFrame* card(const QString& title, QVBoxLayout*& column) {
  auto* frame = new QFrame();
  frame->setObjectName(QStringLiteral("FeedbackCard"));
  frame->setStyleSheet(QStringLiteral("QFrame#FeedbackCard { background: white; border-radius: 14px; }"));
  column = new QVBoxLayout(frame);
  column->setContentsMargins(14, 12, 14, 14);
  column->setSpacing(10);
  auto* heading = new QLabel(title);
  heading->setStyleSheet(
      QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::css(theme().textPrimary)));
  column->addWidget(heading);
  return frame;
}

// A 72 x 72 thumbnail of a local picture: dimmed with a spinner while it
// uploads, a red "重试" mark when its upload failed (a tap uploads it again),
// and a close mark at the corner.
class Thumbnail : public QWidget {
 public:
  // Keeps its own copy of the item, so it shows the state from the moment it was built. A later
  // change reaches the user because showImages() replaces the whole widget.
  Thumbnail(const FeedbackImageItem& item, FeedbackImages& images)
      : item_(item), images_(images), close_(new QToolButton(this)), spinner_(new Spinner(22, this)) {
    setObjectName(QStringLiteral("thumb_%1").arg(item.id));
    setFixedSize(72, 72);
    // Decoded at the thumbnail's size, not the picture's.
    QImageReader reader(item.file);
    reader.setAutoTransform(true);
    // The size is read from the file before decoding and scaled to cover 144 x 144, twice the
    // widget's side. A 4000 x 3000 picture is read as 192 x 144. Rotation is applied after the
    // scaling, and the result still covers the square. If the size cannot be told beforehand, the
    // picture is decoded at full size.
    QSize size = reader.size();
    if (size.isValid()) {
      size.scale(144, 144, Qt::KeepAspectRatioByExpanding);
      reader.setScaledSize(size);
    }
    picture_ = reader.read();
    close_->setObjectName(QStringLiteral("ThumbClose"));
    close_->setIcon(MaterialIcons::icon(QStringLiteral("close"), Qt::white, 12));
    close_->setFixedSize(20, 20);
    close_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(15, 23, 42, 170); border: none; border-radius: 10px; }"));
    // Needs the fixed size set above: width() is 72, so the 20 px button starts at 50 and leaves 2
    // px on the right.
    close_->move(width() - 22, 2);
    close_->setCursor(Qt::PointingHandCursor);
    // The handler captures the id and the shared images, not the thumbnail, so it needs nothing
    // from a widget that the removal may cause to be replaced.
    const quint64 id = item.id;
    QObject::connect(close_, &QToolButton::clicked, close_, [&images, id] { images.remove(id); });
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    spinner_->setVisible(item.uploading);
    if (item.failed) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // The clip comes before all drawing, so the picture and the veils share the rounded corners.
    p.setClipPath(shape);
    p.fillRect(rect(), theme().field);
    if (!picture_.isNull()) {
      // Scales to cover the square and centres the overflow: 192 x 144 becomes 96 x 72 and is
      // drawn from x = -12, which cuts 12 px off either side. An unreadable picture leaves just
      // the field colour.
      const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), picture_);
    }
    // The veils are partly transparent (150 of 255) and drawn after the picture, so it stays
    // recognisable below them.
    if (item_.uploading) p.fillRect(rect(), QColor(255, 255, 255, 150));
    if (item_.failed) {
      p.fillRect(rect(), QColor(239, 68, 68, 150));
      p.setPen(Qt::white);
      QFont font = p.font();
      font.setPixelSize(12);
      font.setBold(true);
      p.setFont(font);
      p.drawText(rect(), Qt::AlignCenter, QStringLiteral("上传失败\n点击重试"));
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Other states ignore the tap, which keeps a running or finished upload from being started
    // again.
    if (event->button() == Qt::LeftButton && item_.failed) images_.retry(item_.id);
  }

 private:
  FeedbackImageItem item_;
  FeedbackImages& images_;
  QImage picture_;
  QToolButton* close_;
  Spinner* spinner_;
};

}  // namespace

// thumbs_ has to be created before thumbRow_, which is built on it. Members are initialised in the
// order the class declares them, so that order matters in the header too.
FeedbackScreen::FeedbackScreen(Router& router, AppScope& scope, ImagePicker& picker, QWidget* parent)
    : QWidget(parent),
      router_(router),
      scope_(scope),
      picker_(picker),
      images_(scope.get<FeedbackImages>()),
      text_(new QPlainTextEdit()),
      add_(new QPushButton(QStringLiteral("添加截图"))),
      count_(new QLabel()),
      thumbs_(new QWidget()),
      thumbRow_(new QHBoxLayout(thumbs_)),
      submit_(new QPushButton(QStringLiteral("提交反馈"))),
      history_(new QToolButton()) {
  const AppTheme& t = theme();
  setObjectName(QStringLiteral("feedbackScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#feedbackScreen { background: %1; }").arg(AppTheme::css(t.background)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  history_->setIcon(MaterialIcons::icon(QStringLiteral("history"), t.textPrimary, 22));
  history_->setIconSize(QSize(22, 22));
  history_->setAutoRaise(true);
  history_->setCursor(Qt::PointingHandCursor);
  connect(history_, &QToolButton::clicked, this, [this] { router_.push(QStringLiteral("/feedback-history")); });
  layout->addWidget(new TitleBar(QStringLiteral("反馈建议"), router, history_));

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("FeedbackBody"));
  body->setStyleSheet(QStringLiteral("QWidget#FeedbackBody { background: %1; }").arg(AppTheme::css(t.background)));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(14);

  QVBoxLayout* types = nullptr;
  column->addWidget(card(QStringLiteral("请选择问题类型"), types));
  auto* tileRow = new QHBoxLayout();
  tileRow->setSpacing(10);
  // The type's numeric value is the index both here and in tiles_, so a further type needs an
  // entry in each array.
  const char* icons[] = {"wifi_off", "credit_card", "more_horiz"};
  for (FeedbackType type : feedbackTypes) {
    auto* tile = new QPushButton(feedbackTypeLabel(type));
    // The icon's name is kept on the button because selectType() draws the icon anew in another
    // colour at each selection.
    tile->setProperty("icon_name", QLatin1String(icons[size_t(type)]));
    tile->setFixedHeight(64);
    tile->setCursor(Qt::PointingHandCursor);
    connect(tile, &QPushButton::clicked, this, [this, type] { selectType(type); });
    tiles_[size_t(type)] = tile;
    tileRow->addWidget(tile, 1);
  }
  types->addLayout(tileRow);

  QVBoxLayout* description = nullptr;
  column->addWidget(card(QStringLiteral("问题描述"), description));
  text_->setPlaceholderText(QStringLiteral("请详细描述您遇到的问题，以便我们更好地为您解决..."));
  text_->setFixedHeight(6 * text_->fontMetrics().lineSpacing() + 20);
  text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 10px; padding: 6px; "
                                      "font-size: 14px; color: %2; }")
                           .arg(AppTheme::css(t.field), AppTheme::css(t.textPrimary)));
  description->addWidget(text_);
  auto* addRow = new QHBoxLayout();
  add_->setIcon(MaterialIcons::icon(QStringLiteral("add_photo_alternate"), t.primary, 18));
  add_->setCursor(Qt::PointingHandCursor);
  add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                     "padding: 6px 12px; font-size: 13px; }")
                          .arg(AppTheme::css(t.field), AppTheme::css(t.primary)));
  connect(add_, &QPushButton::clicked, this, &FeedbackScreen::addScreenshot);
  addRow->addWidget(add_);
  addRow->addStretch(1);
  count_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(t.muted)));
  addRow->addWidget(count_);
  description->addLayout(addRow);
  thumbRow_->setContentsMargins(0, 4, 0, 0);
  thumbRow_->setSpacing(8);
  // Left alignment packs the thumbnails without a stretch item, so the row holds thumbnails and
  // nothing else.
  thumbRow_->setAlignment(Qt::AlignLeft);
  description->addWidget(thumbs_);
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  auto* bottom = new QWidget();
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(14, 8, 14, 14);
  submit_->setFixedHeight(46);
  submit_->setProperty("kind", QStringLiteral("primary"));
  submit_->setCursor(Qt::PointingHandCursor);
  connect(submit_, &QPushButton::clicked, this, &FeedbackScreen::submit);
  bottomRow->addWidget(submit_);
  layout->addWidget(bottom);

  connect(&images_, &Observable::changed, this, &FeedbackScreen::showImages);
  // Runs after the tiles exist, since selectType() styles each of them. showImages() follows
  // because the shared object may already hold pictures, for which no change signal will come.
  selectType(FeedbackType::connection);
  showImages();
}

// Restyles every tile, not just the old and the new one, so no record of the previous selection is
// needed. The chosen tile gets a 2 px border, bold text and a fill of 8% primary colour; the
// others get 1 px and white.
void FeedbackScreen::selectType(FeedbackType type) {
  type_ = type;
  const AppTheme& t = theme();
  for (FeedbackType each : feedbackTypes) {
    QPushButton* tile = tiles_[size_t(each)];
    const bool selected = each == type;
    tile->setIcon(MaterialIcons::icon(tile->property("icon_name").toString(), selected ? t.primary : t.muted, 20));
    QColor fill = t.primary;
    fill.setAlphaF(0.08);
    // Each arg() call fills the lowest placeholder left: the first two fill %1 and %2, and the
    // last call fills %3 to %5 together. Reordering the calls would mix up the style.
    tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 10px; "
                                       "color: %4; font-size: 13px; font-weight: %5; }")
                            .arg(selected ? AppTheme::css(fill) : QStringLiteral("white"))
                            .arg(selected ? 2 : 1)
                            .arg(AppTheme::css(selected ? t.primary : t.divider),
                                 AppTheme::css(selected ? t.primary : t.textSecondary),
                                 selected ? QStringLiteral("700") : QStringLiteral("400")));
  }
}

QString FeedbackScreen::countText() const { return count_->text(); }

// Reads the layout rather than the child widgets, so thumbnails already taken out but not yet
// deleted are not listed.
QList<QWidget*> FeedbackScreen::thumbnails() const {
  QList<QWidget*> shown;
  for (int i = 0; i < thumbRow_->count(); ++i) {
    if (QWidget* w = thumbRow_->itemAt(i)->widget()) shown << w;
  }
  return shown;
}

void FeedbackScreen::showImages() {
  while (QLayoutItem* item = thumbRow_->takeAt(0)) {
    // A change can come from a click inside one of these thumbnails, so deletion waits for the
    // event loop. Deleting at once could destroy the button whose handler is still running.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const QList<FeedbackImageItem>& items = images_.value();
  for (const FeedbackImageItem& item : items) thumbRow_->addWidget(new Thumbnail(item, images_));
  // Hiding the empty strip gives back its space, while the counter stays visible.
  thumbs_->setVisible(!items.isEmpty());
  count_->setText(QStringLiteral("%1/%2").arg(items.size()).arg(FeedbackImages::maxImages));
}

void FeedbackScreen::addScreenshot() {
  // One picker at a time: the flag is set before the coroutine starts and cleared when the picker
  // returns or throws.
  if (picking_) return;
  picking_ = true;
  // The coroutine gets what it needs as parameters, not captures: parameters live in its frame,
  // while captures would be gone with the temporary lambda at the first suspension. The two
  // references are not copied, so the picker and the images must outlive the wait.
  runDetached([](QPointer<FeedbackScreen> self, ImagePicker& picker, FeedbackImages& images) -> QCoro::Task<> {
    std::optional<QString> file;
    try {
      file = co_await picker.pickImage(self ? self->window() : nullptr);
    } catch (...) {
      Logger(QStringLiteral("FeedbackScreen"))
          .warning(QStringLiteral("pickImage error: ") + QString::fromStdString(errorText(std::current_exception())));
    }
    // If the screen closed while the picker was open, the chosen picture is dropped, even though
    // the shared images still exist.
    if (!self) co_return;
    self->picking_ = false;
    if (file) images.attach(*file);  // a fifth picture is not attached
  }(this, picker_, images_));
}

void FeedbackScreen::submit() {
  if (sending_) return;
  QWidget* host = router_.topmost() ? router_.topmost() : this;
  // Checked before sending_ is set, so this return has nothing to reset.
  if (images_.anyUploading()) {
    Notice::show(host, QStringLiteral("图片上传中，请稍后再试"), 4000);
    return;
  }
  // From here on, an exit that leaves the screen alive must call done() first, or the submit
  // button would stay without effect. Exits after the screen has gone need not.
  sending_ = true;
  runDetached([](QPointer<FeedbackScreen> self, Router& router, ApiClient& api, FeedbackImages& images) -> QCoro::Task<> {
    // Looked up for each dialog instead of once, because the topmost widget can change during the
    // waits between them.
    auto host = [&self, &router]() -> QWidget* { return router.topmost() ? router.topmost() : self.data(); };
    auto done = [&self] {
      if (self) self->sending_ = false;
    };
    self->text_->clearFocus();
    // Lets the event loop run between dropping the focus and reading the text. The screen can
    // close in that time, hence the check that follows.
    co_await pauseFor(std::chrono::milliseconds(16));
    if (!self) co_return;
    // Text of spaces or line breaks alone counts as blank, and the report is sent without leading
    // or trailing white space.
    const QString content = self->text_->toPlainText().trimmed();
    if (content.isEmpty()) {
      auto* dialog = new MessageDialog(host(), QStringLiteral("提交失败"), QStringLiteral("请输入问题描述"),
                                       {QStringLiteral("知道了")}, true);
      dialog->setTextColor(theme().error);
      done();
      co_return;
    }
    if (images.anyFailed()) {
      auto* ask = new MessageDialog(host(), QStringLiteral("部分图片未上传"),
                                    QStringLiteral("有图片上传失败，提交时将不包含这些图片。仍要提交吗？"),
                                    {QStringLiteral("仍要提交"), QStringLiteral("取消")});
      // sending_ stays set while the question is open, so another click cannot start a second
      // report. Any outcome other than the primary button gives up the sending and leaves the form
      // as it was.
      const OverlayDialog::Outcome choice = co_await ask->result();
      if (!self) co_return;
      if (choice != OverlayDialog::Outcome::primary) {
        done();
        co_return;
      }
    }
    Json body = Json::object();
    // The service gets the label shown on the tile, so changing a label's wording also changes
    // what is sent.
    body["type"] = toUtf8(feedbackTypeLabel(self->type_));
    body["content"] = toUtf8(content);
    const QStringList urls = images.uploadedUrls();
    if (!urls.isEmpty()) {
      Json list = Json::array();
      for (const QString& url : urls) list.push_back(toUtf8(url));
      // The addresses go as one string holding JSON, not as a nested array: for a and b the
      // field's value is the text ["a","b"]. Without uploaded pictures the field is left out.
      body["img_url"] = list.dump();
    }
    // Held through a QPointer because the dialog may be destroyed while the request is still
    // running.
    QPointer<ProgressDialog> progress = new ProgressDialog(host(), QStringLiteral("正在提交..."));
    std::optional<ApiResponse> reply;
    QString error;
    try {
      ApiResponse answered = co_await api.post(QStringLiteral("/api/feedback_commit"), body);
      reply = std::move(answered);
    } catch (...) {
      error = QString::fromStdString(errorText(std::current_exception()));
    }
    // The progress dialog is closed before the screen is checked, so it does not stay open when
    // the screen has gone. done() comes before the result is shown, so the user can send again
    // straight after a failure.
    if (progress) progress->close();
    if (!self) co_return;
    done();
    if (!reply) {
      auto* dialog = new MessageDialog(host(), QStringLiteral("网络错误"), error, {QStringLiteral("关闭")});
      dialog->setTextColor(theme().error);
      co_return;
    }
    if (!reply->succeeded()) {
      auto* dialog = new MessageDialog(host(), QStringLiteral("提交失败"),
                                       reply->msg.isEmpty() ? QStringLiteral("请稍后重试") : reply->msg,
                                       {QStringLiteral("关闭")});
      dialog->setTextColor(theme().error);
      co_return;
    }
    // Reached only after a successful answer; both failure paths keep the text and the pictures
    // for another try. The earlier check on `self` also keeps pop() from running after this screen
    // has gone.
    images.clearAll();
    router.pop();
  }(this, router_, scope_.get<ApiClient>(), images_));
}

}  // namespace quorvel
