// The feedback form and the history against quorvel-service: pictures
// uploaded to the service's storage as they are picked, the report sent with
// the addresses of the uploaded ones, the checks before sending, and the
// history with the service's reply.

#include "app/core/images/network_pictures.h"
#include "app/core/router/router.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/state_view.h"
#include "app/features/feedback/state/feedback_images.h"
#include "app/features/feedback/views/feedback_history_screen.h"
#include "app/features/feedback/views/feedback_screen.h"
#include "app/features/feedback/views/feedback_tile.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "platform/desktop/fake_desktop.h"

#include "app/features/auth/service_fixture.h"
#include "support/browse.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using test::runSync;
using test::waitUntil;

namespace {

// Adds the form, its window and a fake picker to the signed-in world of the auth tests. The
// pictures live in the scope and not in the form, which is what lets a test close the form and
// open it again over the same pictures.
struct FeedbackWorld : test::AuthWorld {
  Router router;
  QWidget window;
  FakeImagePicker picker;
  std::shared_ptr<Auth> auth;
  QPointer<FeedbackScreen> screen;

  void SetUp() override {
    // Has to come first: the service's address and the scope are both used below.
    test::AuthWorld::SetUp();
    DeploymentSettings settings = DeploymentSettings::load(QStringLiteral(QUORVEL_DEMO_SETTINGS)).value();
    settings.serviceBaseUrl = service.baseUrl();
    // Uploads and the stored files both go to the test service: the upload address is where
    // pictures are sent, and the two domains are what their public addresses begin with.
    settings.storageUploadUrl = service.baseUrl() + QStringLiteral("/upload");
    settings.storageHttpsDomain = service.baseUrl() + QStringLiteral("/files");
    settings.storageDomain = settings.storageHttpsDomain;
    // Put in place before Auth is watched and the form is built, so that whatever they take from
    // the scope afterwards sees the test's addresses.
    scope.override(std::make_shared<DeploymentSettings>(std::move(settings)));
    auth = scope.watch<Auth>();
    runSync(auth->guestLogin());
    ASSERT_TRUE(auth->value().isLoggedIn);
    window.resize(395, 740);
    window.show();
  }
  void TearDown() override {
    // An upload still running would outlast the form, so it is waited for first. A wait that times
    // out does not stop the teardown.
    waitUntil([this] { return !scope.get<FeedbackImages>().anyUploading(); });
    // A history closed while its pictures load leaves them to end on the loop.
    waitUntil([this] { return scope.get<NetworkPictures>().loading() == 0; });
    // The pointer is null when a test opened no form or the form is already gone, and deleting
    // null does nothing.
    delete screen.data();
  }

  FeedbackScreen* open() {
    // The old form goes before the new one is made, so two never share the window and reopening
    // really starts from a fresh form.
    delete screen.data();
    screen = new FeedbackScreen(router, scope, picker, &window);
    screen->resize(window.size());
    screen->show();
    return screen;
  }
  // A real picture file of `bytes` or more (noise does not compress).
  QString picture(const QString& name, int side = 64) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
      // The pattern depends only on the position: at (10, 20) it is red 90, green 4 (260 modulo
      // 256) and blue 30 (10 xor 20). Pictures of the same side are therefore alike, and a test
      // that must tell two apart uses another side.
      for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13) % 256, (x ^ y) % 256));
    }
    const QString path = dir.file(name);
    image.save(path, "PNG");
    return path;
  }
  void pick(const QString& path) {
    // Queued before the click, because the click is what asks the picker for a file.
    picker.files << path;
    screen->addButton()->click();
  }
  // True once nothing is uploading, which includes uploads that failed; callers look at url or
  // failed for the outcome.
  bool uploaded() { return waitUntil([this] { return !scope.get<FeedbackImages>().anyUploading(); }); }
  // The reports the service really received, in the order of its request log. It is empty when the
  // form stopped a report by itself.
  QStringList commits() {
    QStringList bodies;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) != "/api/feedback_commit") continue;
      const Json body = r.value("body", Json());
      // A body logged as text is taken as it is; dumping it would add quotes and escapes, and the
      // parse in the test would then give a text and not an object.
      bodies << (body.is_string() ? QString::fromStdString(body.get<std::string>()) : QString::fromStdString(body.dump()));
    }
    return bodies;
  }
  // Null when no overlay is open and also when the open one is not a message dialog, so waiting
  // for a non-null result covers both.
  MessageDialog* dialog() { return qobject_cast<MessageDialog*>(OverlayDialog::current(screen)); }
};

using FeedbackScreenTest = FeedbackWorld;

TEST_F(FeedbackScreenTest, ABlankReportIsRefusedHereAndAPictureStillUploadingHoldsTheReport) {
  open();
  EXPECT_EQ(screen->countText(), QStringLiteral("0/4"));
  for (const QString& text : {QString(), QStringLiteral("   \n ")}) {
    screen->textField()->setPlainText(text);
    screen->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->title(), QStringLiteral("提交失败"));
    EXPECT_EQ(dialog()->text(), QStringLiteral("请输入问题描述"));
    EXPECT_EQ(dialog()->button(0)->text(), QStringLiteral("知道了"));
    // Closed before the next round, whose wait would otherwise be satisfied by this same dialog.
    dialog()->finish(OverlayDialog::Outcome::primary);
  }
  EXPECT_TRUE(commits().isEmpty());

  // Holds the one upload back for 800 ms, long enough for the click on submit to find it still
  // running.
  service.fault(QStringLiteral("/upload"), {{"delay_ms", 800}, {"count", 1}});
  pick(picture(QStringLiteral("slow.png")));
  ASSERT_TRUE(waitUntil([&] { return scope.get<FeedbackImages>().anyUploading(); }));
  // With text present, the unfinished upload is the only thing left that can stop the report.
  screen->textField()->setPlainText(QStringLiteral("连不上"));
  screen->submitButton()->click();
  EXPECT_EQ(Notice::current(screen), QStringLiteral("图片上传中，请稍后再试"));
  EXPECT_TRUE(commits().isEmpty());
}

TEST_F(FeedbackScreenTest, TwoPicturesOneFailedTheReportCarriesTheOtherAndTheHistoryShowsTheReply) {
  open();
  screen->typeTile(FeedbackType::payment)->click();
  // The first upload is refused by the storage; the second goes through.
  service.fault(QStringLiteral("/upload"), {{"http_status", 401}, {"body", R"({"error":"bad token"})"}, {"count", 1}});
  const QString first = picture(QStringLiteral("first shot #1.png"));
  const QString second = picture(QStringLiteral("截图 二.png"), 96);
  pick(first);
  // The fault applies to one request only. Waiting before the second pick makes sure the first
  // picture takes it; with both in flight, the order of arrival would decide.
  ASSERT_TRUE(uploaded());
  pick(second);
  ASSERT_TRUE(uploaded());
  // A copy of the list, so the address can still be compared after the form has cleared its
  // pictures.
  const QList<FeedbackImageItem> items = scope.get<FeedbackImages>().value();
  ASSERT_EQ(items.size(), 2);
  EXPECT_TRUE(items[0].failed);
  ASSERT_TRUE(items[1].url);
  // The failed picture still counts towards the four.
  EXPECT_EQ(screen->countText(), QStringLiteral("2/4"));

  // The picture comes back byte for byte from its address.
  QFile file(second);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const test::PageReply stored = test::browse(QUrl(*items[1].url), "GET");
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(stored.bytes, file.readAll());

  screen->textField()->setPlainText(QStringLiteral("  付款后会员没有到账  "));
  screen->submitButton()->click();
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));  // a picture failed: asked first
  // The first button sends the report without the failed picture.
  dialog()->button(0)->click();
  ASSERT_TRUE(waitUntil([&] { return commits().size() == 1; }));
  const Json sent = Json::parse(commits().first().toStdString());
  EXPECT_EQ(sent["type"], "充值问题");
  // The blanks around the text are gone, while the form was given them on both sides.
  EXPECT_EQ(sent["content"], "付款后会员没有到账");
  // The addresses travel as a text that holds a JSON list, not as a list inside the report, so the
  // expected value is the dumped form.
  EXPECT_EQ(sent["img_url"], Json::array({toUtf8(*items[1].url)}).dump());
  ASSERT_TRUE(waitUntil([&] { return scope.get<FeedbackImages>().value().isEmpty(); }));

  // The history, newest first, with the reply the service set.
  auto* history = new FeedbackHistoryScreen(router, scope, &window);
  history->resize(window.size());
  history->show();
  ASSERT_TRUE(waitUntil([&] { return history->state()->state() == StateView::State::content; }));
  ASSERT_EQ(history->tiles().size(), 1);
  // The service chose the id, so the test learns it from the tile before it can set a reply for
  // that report.
  const qint64 id = history->tiles()[0]->item().id;
  service.admin("POST", QStringLiteral("/__admin/feedback_reply"), {{"id", id}, {"reply", "已为您补发会员"}, {"status", 2}});
  history->refreshButton()->click();
  // The content state alone proves nothing here, since the earlier tiles may still be showing
  // right after the click. The reply text marks the new load, and the empty check guards the index
  // while tiles are being replaced.
  ASSERT_TRUE(waitUntil([&] {
    return history->state()->state() == StateView::State::content && !history->tiles().isEmpty() &&
           history->tiles()[0]->replyText() == QStringLiteral("已为您补发会员");
  }));
  EXPECT_EQ(history->tiles()[0]->statusText(), QStringLiteral("已回复"));
  ASSERT_NE(history->tiles()[0]->pictures(), nullptr);
  // Two pictures were picked but only the uploaded one was sent, so the history shows one.
  EXPECT_EQ(history->tiles()[0]->pictures()->tiles().size(), 1);
  // TearDown deletes only the form, so the history is closed here, before TearDown waits for
  // pictures that are still loading.
  delete history;
}

TEST_F(FeedbackScreenTest, PicturesStayWhenTheFormReopensButNotForAnotherAccount) {
  open();
  screen->typeTile(FeedbackType::other)->click();
  screen->textField()->setPlainText(QStringLiteral("草稿"));
  for (int i = 0; i < 5; ++i) pick(picture(QStringLiteral("p%1.png").arg(i)));
  ASSERT_TRUE(uploaded());
  EXPECT_EQ(screen->countText(), QStringLiteral("4/4"));  // the fifth is not attached
  // A second form over the same scope: the type and the draft start over, but the four pictures
  // are still attached.
  open();
  EXPECT_EQ(screen->type(), FeedbackType::connection);
  EXPECT_EQ(screen->textField()->toPlainText(), QString());
  EXPECT_EQ(screen->countText(), QStringLiteral("4/4"));

  // Moves from the guest to a new account while the form stays open, so the open form itself has
  // to notice and drop the pictures.
  signUp(*auth, QStringLiteral("13600000002"), QStringLiteral("secret-62"));
  ASSERT_TRUE(waitUntil([&] { return screen->countText() == QStringLiteral("0/4"); }));
}

// A configuration whose storage members are empty cannot take the upload
// anywhere: each empty member is the deployment's instead.
TEST_F(FeedbackScreenTest, EmptyStorageMembersOfTheConfigurationFallBackToTheDeployments) {
  // The service answers with each storage member present but empty, which is a different case from
  // members that are missing.
  service.fault(QStringLiteral("/api/app_config"),
                {{"data", {{"qn_ak", ""}, {"qn_sk", ""}, {"qn_bucket", ""}, {"qn_domain", ""}, {"qn_domain_https", ""}}}});
  open();
  pick(picture(QStringLiteral("fallback.png")));
  ASSERT_TRUE(uploaded());
  const QList<FeedbackImageItem> items = scope.get<FeedbackImages>().value();
  ASSERT_EQ(items.size(), 1);
  ASSERT_TRUE(items[0].url) << "failed: " << items[0].failed;
  // The start of the address shows which settings were used: the deployment's domain set in SetUp,
  // then the feedback folder. An empty domain would have left no host in front.
  EXPECT_TRUE(items[0].url->startsWith(service.baseUrl() + QStringLiteral("/files/feedback/")))
      << items[0].url->toStdString();
  // A well-formed address is not enough; the picture has to be stored under it.
  EXPECT_EQ(test::browse(QUrl(*items[0].url), "GET").status, 200);
}

TEST_F(FeedbackScreenTest, ARefusedReportKeepsTheForm) {
  open();
  // Only the first report is refused, and by the code inside the reply.
  service.fault(QStringLiteral("/api/feedback_commit"), {{"code", 4001}, {"msg", "提交过于频繁"}, {"count", 1}});
  screen->textField()->setPlainText(QStringLiteral("连接经常断开"));
  screen->submitButton()->click();
  ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->title() == QStringLiteral("提交失败"); }));
  EXPECT_EQ(dialog()->text(), QStringLiteral("提交过于频繁"));
  // This dialog differs from the one for a blank report: same title, but the service's own message
  // and another button.
  EXPECT_EQ(dialog()->button(0)->text(), QStringLiteral("关闭"));
  // The text stays so that the report can be sent again without retyping it.
  EXPECT_EQ(screen->textField()->toPlainText(), QStringLiteral("连接经常断开"));
}

}  // namespace
