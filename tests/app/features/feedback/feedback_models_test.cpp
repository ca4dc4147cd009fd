// The feedback models and the attached pictures, without the service: the
// report list's reading rules, the picture addresses of a report, the
// pictures' lifecycle with a scripted upload, and the picture decoder's caps.

#include "app/core/images/network_pictures.h"
#include "app/core/network/api_response.h"
#include "app/features/common/views/picture_viewer.h"
#include "app/features/feedback/models/feedback_list_item.h"
#include "app/features/feedback/state/feedback_images.h"

#include "support/test_support.h"

#include <QBuffer>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace quorvel;
using test::waitUntil;

namespace {

// Starts from a complete, readable report and applies the overrides on top, so a case names only
// what it changes. The text "<absent>" removes a member, which null cannot express because null is
// itself a value the cases test. For example, {{"status", "<absent>"}, {"reply", "请重启"}} gives a
// report with a reply and no status at all.
Json report(Json overrides = Json::object()) {
  Json r = {{"id", 3},          {"user_id", 9},   {"type", "连接问题"},          {"content", "连不上"},
            {"img_url", nullptr}, {"status", 0},  {"reply", nullptr},          {"created_at", "2026-12-01 10:00:00"},
            {"updated_at", "2026-12-01 10:00:00"}};
  for (auto& [key, value] : overrides.items()) {
    // The type is checked first because get<std::string>() throws on a value that is not a text,
    // and overrides may be numbers or null.
    if (value.is_string() && value.get<std::string>() == "<absent>") {
      r.erase(key);
    } else {
      r[key] = value;
    }
  }
  return r;
}

// The message is empty by default, so reply(500, std::nullopt) is a refusal that gives no reason.
ApiResponse reply(int code, std::optional<Json> data, QString msg = QString()) {
  return ApiResponse{code, std::move(msg), std::move(data), std::nullopt};
}

TEST(FeedbackListItem, StatusFollowsTheRulesAndItsLabel) {
  struct Case {
    const char* name;
    Json overrides;
    qint64 status;
    const char* label;
  };
  // A status that is sent is kept even when no label knows it: 7 stays 7 and only its label is
  // "unknown". A float is cut, so 1.9 becomes 1. When the member is missing, the reply decides: a
  // text with content means 2, an empty or missing one means 0.
  const Case cases[] = {
      {"submitted", Json::object(), 0, "已提交"},
      {"in hand", {{"status", 1}}, 1, "处理中"},
      {"replied", {{"status", 2}, {"reply", "已修复"}}, 2, "已回复"},
      {"unknown", {{"status", 7}}, 7, "未知"},
      {"no status, a reply", {{"status", "<absent>"}, {"reply", "请重启"}}, 2, "已回复"},
      {"no status, an empty reply", {{"status", "<absent>"}, {"reply", ""}}, 0, "已提交"},
      {"no status, no reply", {{"status", "<absent>"}, {"reply", "<absent>"}}, 0, "已提交"},
      {"a float status", {{"status", 1.9}}, 1, "处理中"},
  };
  for (const Case& c : cases) {
    Result<FeedbackListItem, QString> item = FeedbackListItem::fromJson(report(c.overrides));
    // The message is evaluated only when the assertion fails, so error() is not called on an item
    // that was read.
    ASSERT_TRUE(item.ok()) << c.name << ": " << item.error().toStdString();
    EXPECT_EQ(item.value().status, c.status) << c.name;
    EXPECT_EQ(FeedbackListItem::statusLabel(item.value().status), QString::fromUtf8(c.label)) << c.name;
  }
}

TEST(FeedbackListItem, ABrokenReportFailsTheWholeList) {
  struct Case {
    const char* name;
    Json element;
    QString reason;  // "" when the list reads
  };
  // A null reply is fine, as in the untouched report, but a number in its place is not. The id has
  // to be a number: the text "3" is not converted.
  const Case cases[] = {
      {"fine", report(), QString()},
      {"no content", report({{"content", "<absent>"}}), QStringLiteral("FeedbackListItem.content: expected a text")},
      {"id as text", report({{"id", "3"}}), QStringLiteral("FeedbackListItem.id: expected a number")},
      {"reply a number", report({{"reply", 5}}), QStringLiteral("FeedbackListItem.reply: expected a text or null")},
      {"no created_at", report({{"created_at", "<absent>"}}),
       QStringLiteral("FeedbackListItem.created_at: expected a text")},
      {"not an object", Json(5), QStringLiteral("FeedbackListItem: expected an object")},
  };
  for (const Case& c : cases) {
    // The element under test comes second, after a good report, so a failure shows that one bad
    // entry takes the good one down with it. Device lists differ here: they drop elements that are
    // no objects and keep the rest.
    auto read = readFeedbackList(reply(0, Json::array({report(), c.element})));
    if (c.reason.isEmpty()) {
      ASSERT_TRUE(read.ok()) << c.name;
      EXPECT_EQ(read.value().size(), 2) << c.name;
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      // The reason names the model and the member at fault; the check after it shows that this
      // detail does not reach the text meant for the user.
      EXPECT_EQ(read.error(), ReplyFailure::unreadable(c.reason)) << c.name;
      EXPECT_EQ(read.error().textFor(QStringLiteral("获取反馈列表失败")), QStringLiteral("获取反馈列表失败"));
    }
  }
  auto refused = readFeedbackList(reply(500, std::nullopt, QStringLiteral("服务繁忙")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().textFor(QStringLiteral("获取反馈列表失败")), QStringLiteral("服务繁忙"));
  EXPECT_EQ(readFeedbackList(reply(500, std::nullopt)).error().textFor(QStringLiteral("获取反馈列表失败")),
            QStringLiteral("获取反馈列表失败"));
  // Here the outer shape is forgiven though the elements are not: an object or a null in place of
  // the list reads as an empty history.
  for (const Json& data : {Json("[]"), Json::object(), Json(nullptr)}) {
    auto read = readFeedbackList(reply(0, data));
    ASSERT_TRUE(read.ok()) << data.dump();
    EXPECT_TRUE(read.value().isEmpty()) << data.dump();
  }
}

TEST(FeedbackListItem, PictureAddressesComeFromAListOrTheWholeText) {
  struct Case {
    std::optional<QString> imgUrl;
    QStringList urls;
  };
  const QString a = QStringLiteral("https://x.test/a.png");
  const QString b = QStringLiteral("https://x.test/b.png");
  // Blank text gives no address. Text that holds a JSON list, blanks around it allowed, gives its
  // elements without the nulls and empty texts, and other elements in text form, so [1, true]
  // becomes "1" and "true". Text that fails to parse, such as "[not json", is kept whole as a
  // single address.
  const Case cases[] = {
      {std::nullopt, {}},
      {QString(), {}},
      {QStringLiteral("  "), {}},
      {a, {a}},
      {QStringLiteral(R"(["https://x.test/a.png", null, "", "https://x.test/b.png"])"), {a, b}},
      {QStringLiteral(R"(  ["https://x.test/a.png"] )"), {a}},
      {QStringLiteral("[not json"), {QStringLiteral("[not json")}},
      {QStringLiteral("[1, true]"), {QStringLiteral("1"), QStringLiteral("true")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeedbackListItem::imageUrls(c.imgUrl), c.urls) << c.imgUrl.value_or(QStringLiteral("<none>")).toStdString();
  }
}

// An upload the test ends by hand: file -> address (empty: failed).
struct ScriptedUpload {
  // The outer optional in result says whether the upload has ended, the inner one whether it gave
  // an address. It is shared because started may move its entries as it grows, while the waiting
  // coroutine must still see what finish() writes.
  struct Pending {
    QString file;
    QString name;
    std::shared_ptr<std::optional<std::optional<QString>>> result = std::make_shared<std::optional<std::optional<QString>>>();
  };
  // In the order the uploads began, retries included; the index given to finish() counts in this
  // order.
  std::vector<Pending> started;

  FeedbackImages::Upload upload() {
    // The parameters are taken by value so that they live in the coroutine's frame. The captured
    // this belongs to the closure, not to the frame, and is used only before the first suspension;
    // after that the body needs nothing but its own locals.
    return [this](QString file, QString name) -> QCoro::Task<std::optional<QString>> {
      Pending pending{file, name};
      started.push_back(pending);
      auto result = pending.result;
      while (!*result) co_await pauseStep();
      // The first star reaches through the shared pointer to the outer optional, the second takes
      // the inner one, which may be empty for a failed upload.
      co_return **result;
    };
  }
  // Each pause returns to the event loop for about 5 ms, so the test's own waits can run between
  // two looks at the result.
  static QCoro::Task<> pauseStep() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5);
    co_await timer;
  }
  // Passing std::nullopt still ends the upload: url has the inner optional's type, so assigning it
  // fills the outer one with an empty address and does not clear it.
  void finish(int index, std::optional<QString> url) { *started[size_t(index)].result = std::move(url); }
};

TEST(FeedbackImages, UploadsWriteToTheirOwnPictureAndAFifthIsNotAttached) {
  ScriptedUpload uploads;
  // The fixed clock makes the upload name predictable: its value, an underscore and the file's
  // name.
  FeedbackImages images(uploads.upload(), nullptr, [] { return qint64(1765000000123); });
  const auto first = images.attach(QStringLiteral("/pics/one.png"));
  const auto second = images.attach(QStringLiteral("/pics/two.png"));
  ASSERT_TRUE(first && second);
  // The entries appear only once the upload coroutines run, so their number is waited for before
  // one is indexed.
  ASSERT_TRUE(waitUntil([&] { return uploads.started.size() == 2; }));
  EXPECT_EQ(uploads.started[0].name, QStringLiteral("1765000000123_one.png"));
  EXPECT_TRUE(images.anyUploading());

  // The first goes while it uploads; the second's upload still lands on the second.
  images.remove(*first);
  uploads.finish(0, QStringLiteral("https://cdn.test/one.png"));
  uploads.finish(1, QStringLiteral("https://cdn.test/two.png"));
  ASSERT_TRUE(waitUntil([&] { return !images.anyUploading(); }));
  // After the removal two.png stands at position 0, where one.png was. Had the first result been
  // stored by position, this picture would now carry the address of one.png.
  ASSERT_EQ(images.value().size(), 1);
  EXPECT_EQ(images.value()[0].id, *second);
  EXPECT_EQ(images.value()[0].url, QStringLiteral("https://cdn.test/two.png"));

  // A failed upload is marked; a retry can still succeed; only addresses go out.
  const auto third = images.attach(QStringLiteral("/pics/three.png"));
  ASSERT_TRUE(waitUntil([&] { return uploads.started.size() == 3; }));
  uploads.finish(2, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return images.anyFailed(); }));
  EXPECT_EQ(images.uploadedUrls(), QStringList{QStringLiteral("https://cdn.test/two.png")});
  images.retry(*third);
  // A retry starts a new upload, entry 3 here, and does not revive the ended entry 2. The failed
  // mark is gone as soon as the retry is under way, before its outcome is known.
  ASSERT_TRUE(waitUntil([&] { return uploads.started.size() == 4; }));
  EXPECT_FALSE(images.anyFailed());
  uploads.finish(3, QStringLiteral("https://cdn.test/three.png"));
  ASSERT_TRUE(waitUntil([&] { return !images.anyUploading(); }));
  EXPECT_EQ(images.uploadedUrls(),
            (QStringList{QStringLiteral("https://cdn.test/two.png"), QStringLiteral("https://cdn.test/three.png")}));

  images.attach(QStringLiteral("/pics/four.png"));
  images.attach(QStringLiteral("/pics/five.png"));
  // two and three are still attached, so four and five fill the limit. A failed or unfinished
  // picture takes a place like an uploaded one.
  ASSERT_EQ(images.value().size(), 4);
  EXPECT_EQ(images.attach(QStringLiteral("/pics/six.png")), std::nullopt);
  EXPECT_EQ(images.value().size(), 4);
  // Six in all: one, two, three, the retry of three, four and five.
  ASSERT_TRUE(waitUntil([&] { return uploads.started.size() == 6; }));
  // Both are ended so that no coroutine is still waiting when the test's locals are destroyed.
  uploads.finish(4, std::nullopt);
  uploads.finish(5, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !images.anyUploading(); }));
}

TEST(NetworkPictures, OnlyWebAddressesAndPicturesOfABoundedSize) {
  // A single colour compresses very well, so even the 8000 by 4000 picture is a small file; it is
  // the pixel count that has to give it away.
  auto png = [](QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  };
  EXPECT_TRUE(NetworkPictures::decode(png(QSize(64, 48))));
  EXPECT_FALSE(NetworkPictures::decode(png(QSize(8000, 4000))));  // 32 million pixels
  EXPECT_FALSE(NetworkPictures::decode(QByteArray("not a picture")));

  test::TempDir dir;
  NetworkPictures pictures(dir.path());
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.test/a.png", ""}) {
    // The refusal is an empty result, not an exception, so a caller handles it like a picture that
    // did not load.
    EXPECT_EQ(test::runSync(pictures.load(QUrl(QString::fromLatin1(url)))), std::nullopt) << url;
  }
}

TEST(PictureViewer, ZoomsAboutAPointAndNeverPansPastTheEdges) {
  QWidget window;
  window.resize(400, 700);
  window.show();
  QImage picture(800, 600, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // The viewer is a child of the window and covers it. The 800 by 600 picture fits at 400 by 300,
  // and zoom 1.0 stands for that fitted size, not for the picture's own pixels.
  auto* viewer = new PictureViewer(&window, picture);
  EXPECT_EQ(viewer->geometry(), window.rect());
  EXPECT_EQ(viewer->zoom(), 1.0);
  viewer->panBy(QPointF(100, 100));  // fitted: nothing to pan
  // The fitted picture is exactly as wide as the window and less tall, so the room to pan is zero
  // on both axes.
  EXPECT_EQ(viewer->offset(), QPointF(0, 0));
  viewer->zoomBy(4.0, QPointF(300, 350));
  EXPECT_EQ(viewer->zoom(), 4.0);
  // The factors multiply: 1 x 4 gives 4, and 4 x 10 would give 40, which is held at 8.
  viewer->zoomBy(10.0, QPointF(200, 350));
  EXPECT_EQ(viewer->zoom(), 8.0);  // at most 8x
  viewer->panBy(QPointF(100000, 0));
  // At 8x the picture is 3200 wide: at most 1400 to either side.
  EXPECT_EQ(viewer->offset().x(), 1400.0);
  // Closing may delete the viewer, so from here on it is looked at only through the guarded
  // pointer; either gone or hidden counts as closed.
  QPointer<PictureViewer> alive(viewer);
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
}

}  // namespace
