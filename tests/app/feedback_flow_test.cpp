// Reporting a problem in the real app shell against quorvel-service, by real
// clicks: two screenshots picked and uploaded to the service's storage, the
// report sent, and the report in the history with the service's reply.

#include "app/features/common/views/state_view.h"
#include "app/features/feedback/state/feedback_images.h"
#include "app/features/feedback/views/feedback_history_screen.h"
#include "app/features/feedback/views/feedback_screen.h"
#include "app/features/feedback/views/feedback_tile.h"
#include "app/features/profile/views/profile_menu.h"
#include "app/features/profile/views/profile_screen.h"
#include "platform/desktop/image_picker.h"

#include "app/app_world.h"
#include "support/browse.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The system's file dialog, as far as the app can tell: it hands out the
// files queued for it.
class QueuedPicker : public DialogImagePicker {
 public:
  // Each call takes one path off the front of the queue, so two clicks on the add button give the
  // two screenshots in order. An empty queue answers nullopt, which also keeps takeFirst() from
  // being called on an empty list.
  QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.takeFirst();
  }
  QStringList files;
};

TEST_F(AppWorld, AUserReportsAProblemWithTwoScreenshotsAndReadsTheReply) {
  auto picker = std::make_shared<QueuedPicker>();
  // The override goes in before start(), so the app comes up with this picker already in its
  // scope.
  scope.override<DialogImagePicker>(picker);
  QStringList files;
  // One name has a space and the other non-ASCII characters, so picking and uploading meet both.
  // The first letter also picks the colour: "shot one.png" is cyan and the other magenta, so the
  // two files differ in content and a swapped upload shows in the byte comparison below.
  for (const char* name : {"shot one.png", "截图2.png"}) {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(name[0] == 's' ? Qt::darkCyan : Qt::darkMagenta));
    files << dir.file(QString::fromUtf8(name));
    ASSERT_TRUE(image.save(files.last(), "PNG"));
  }
  // pickImage() drains the picker's own list; the local list keeps both paths for that comparison.
  picker->files = files;

  start(true);
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/login"); }));
  click(top(), QStringLiteral("游客体验"));
  ASSERT_TRUE(landedOnHome());
  auto* main = qobject_cast<MainScreen*>(top());
  click(main->navItem(2));
  // This pointer is used again after the report is sent, so the test relies on the shell keeping
  // its profile page while the feedback screen is open.
  auto* profile = main->findChild<ProfileScreen*>();
  click(profile->row(QStringLiteral("反馈建议")));
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/feedback"); }));
  auto* form = qobject_cast<FeedbackScreen*>(top());
  ASSERT_NE(form, nullptr);

  click(form->typeTile(FeedbackType::connection));
  click(form->addButton());
  ASSERT_TRUE(waitFor([form] { return form->countText() == QStringLiteral("1/4"); }));
  click(form->addButton());
  ASSERT_TRUE(waitFor([form] { return form->countText() == QStringLiteral("2/4"); }));
  FeedbackImages& images = scope.get<FeedbackImages>();
  // The form's count is not taken as proof of an upload; the test waits for two URLs as well.
  ASSERT_TRUE(waitFor([&images] { return images.uploadedUrls().size() == 2; }));
  const QStringList urls = images.uploadedUrls();
  for (int i = 0; i < 2; ++i) {
    QFile file(files[i]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // URLs are matched to files by index, so uploads must keep the order of picking and the
    // service must hold the bytes unchanged.
    EXPECT_EQ(browse(QUrl(urls[i]), "GET").bytes, file.readAll()) << urls[i].toStdString();
  }

  form->textField()->setFocus();
  form->textField()->insertPlainText(QStringLiteral("晚上经常断线"));  // as an input method commits it
  click(form->submitButton());
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/profile"); }));
  // The image state lives in the scope and outlasts the form, so a sent report has to empty it or
  // the next one would start with old pictures.
  EXPECT_TRUE(images.value().isEmpty());

  click(profile->row(QStringLiteral("反馈建议")));
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/feedback"); }));
  // The screen is taken from top() again because `form` belonged to the visit that ended with the
  // submit.
  click(qobject_cast<FeedbackScreen*>(top())->historyButton());
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/feedback-history"); }));
  auto* history = qobject_cast<FeedbackHistoryScreen*>(top());
  ASSERT_TRUE(waitFor([history] { return history->tiles().size() == 1; }));
  service.admin("POST", QStringLiteral("/__admin/feedback_reply"),
                {{"id", history->tiles()[0]->item().id}, {"reply", "已为您切换到稳定线路"}});
  click(history->refreshButton());
  // The size is checked before tiles()[0] is read, since the list may be empty while the refresh
  // is running.
  ASSERT_TRUE(waitFor([history] {
    return history->state()->state() == StateView::State::content && history->tiles().size() == 1 &&
           history->tiles()[0]->replyText() == QStringLiteral("已为您切换到稳定线路");
  }));
  EXPECT_EQ(history->tiles()[0]->item().content, QStringLiteral("晚上经常断线"));
  ASSERT_NE(history->tiles()[0]->pictures(), nullptr);
  EXPECT_EQ(history->tiles()[0]->pictures()->tiles().size(), 2);
}

}  // namespace
