// A feedback report with its picture: the picture goes to the storage with the
// service's ready token, the report to "/api/feedback_commit" with the
// picture's address; "/api/feedback_list" gives the account's reports oldest
// first, and an answer set through the admin call shows there.

#include "upload_world.h"

#include "app/features/update/state/app_config.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The base set-up must run first, since the login needs its service. The Auth made here is a
// temporary; the stored token is what later calls rely on to act for the guest account.
struct FeedbackReport : test::UploadWorld {
  void SetUp() override {
    UploadWorld::SetUp();
    test::runSync(makeAuth()->guestLogin());
    ASSERT_TRUE(storedToken());
  }

  ApiResponse commit(Json body) {
    return test::runSync(api().post(QStringLiteral("/api/feedback_commit"), std::move(body)));
  }
  // A successful answer without data gives a null Json, which differs from the empty array of an
  // account with no reports.
  Json reports() {
    const ApiResponse r = test::runSync(api().get(QStringLiteral("/api/feedback_list")));
    EXPECT_TRUE(r.succeeded()) << r.toString().toStdString();
    return r.data ? *r.data : Json();
  }
};

}  // namespace

TEST_F(FeedbackReport, AReportWithItsPictureIsListedAndAnsweredInOrder) {
  AppConfig holder(api());
  const std::optional<AppConfigModel> remote = test::runSync(holder.fetch());
  ASSERT_TRUE(remote);
  // The remote configuration carries the key prefix for this account, and keyFor puts it before
  // "p.png". It has to be fetched after the login for that reason.
  const QiniuRuntimeConfig config = qiniuConfigFor(remote, deployment);
  // Kept for the byte-by-byte comparison with what the public address returns.
  const QByteArray picture = test::patternBytes(20000, 3);
  // The shared uploader, as the feedback form has it.
  const auto uploaded = test::runSync(scope.get<QiniuUploader>().uploadFile(
      config, writeFile(QStringLiteral("p.png"), picture), config.keyFor(QStringLiteral("p.png"))));
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().toStdString();

  EXPECT_TRUE(commit({{"type", "连接问题"}, {"content", "无法连接日本节点"}, {"img_url", toUtf8(uploaded.value().url)}})
                  .succeeded());
  EXPECT_TRUE(commit({{"type", "建议"}, {"content", "希望增加更多地区"}}).succeeded());

  const Json list = reports();
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["content"], "无法连接日本节点");
  EXPECT_EQ(list[0]["type"], "连接问题");
  EXPECT_EQ(list[0]["img_url"], toUtf8(uploaded.value().url));
  EXPECT_EQ(list[0]["status"], 0);
  // A new report has status 0 and a reply that is present but null, while a picture that was not
  // sent leaves no "img_url" member at all.
  EXPECT_TRUE(list[0]["reply"].is_null());
  EXPECT_EQ(list[1]["content"], "希望增加更多地区");
  EXPECT_FALSE(list[1].contains("img_url"));
  const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
  for (const Json& report : list) {
    EXPECT_TRUE(time.match(fromUtf8(report["created_at"].get<std::string>())).hasMatch());
    // Nothing has touched the reports yet, so both times agree.
    EXPECT_EQ(report["updated_at"], report["created_at"]);
    EXPECT_EQ(report["user_id"], list[0]["user_id"]);
  }
  // Ties the upload prefix to the account that the service recorded: user 7 would get
  // "feedback/7/".
  EXPECT_EQ(toUtf8(config.keyPrefix.value()), "feedback/" + std::to_string(list[0]["user_id"].get<long long>()) + "/");
  // The report's picture address gives the picture.
  EXPECT_EQ(fetch(fromUtf8(list[0]["img_url"].get<std::string>())).body, picture);

  // The second report is answered first, to show that answering does not reorder the list. No
  // status is given here, so the service sets 2; the next call passes 1 and that value is kept.
  EXPECT_EQ(service.admin("POST", QStringLiteral("/__admin/feedback_reply"),
                          {{"id", list[1]["id"]}, {"reply", "感谢建议，我们会尽快上线"}}),
            (Json{{"ok", true}}));
  EXPECT_EQ(service.admin("POST", QStringLiteral("/__admin/feedback_reply"),
                          {{"id", list[0]["id"]}, {"reply", "已修复"}, {"status", 1}}),
            (Json{{"ok", true}}));
  // No report has this id, so the admin call must refuse it.
  EXPECT_EQ(service.admin("POST", QStringLiteral("/__admin/feedback_reply"), {{"id", 999}, {"reply", "x"}})["ok"],
            false);
  const Json answered = reports();
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[0]["reply"], "已修复");
  EXPECT_EQ(answered[0]["status"], 1);
  EXPECT_EQ(answered[1]["reply"], "感谢建议，我们会尽快上线");
  EXPECT_EQ(answered[1]["status"], 2);
}

// Blank content gets the same message as missing content, so white space does not count. A value
// of the wrong JSON type gets the parameter message instead.
TEST_F(FeedbackReport, AReportNeedsContentAndBelongsToItsAccount) {
  struct Case {
    const char* name;
    Json body;
    const char* msg;
  } refused[] = {
      {"no content", Json{{"type", "建议"}}, "请填写反馈内容"},
      {"blank content", Json{{"type", "建议"}, {"content", "  \n"}}, "请填写反馈内容"},
      {"content not a text", Json{{"type", "建议"}, {"content", 12}}, "参数错误"},
      {"picture address not a text", Json{{"content", "x"}, {"img_url", Json::array()}}, "参数错误"},
  };
  for (const Case& c : refused) {
    const ApiResponse r = commit(c.body);
    EXPECT_FALSE(r.succeeded()) << c.name;
    EXPECT_EQ(r.msg, QString::fromUtf8(c.msg)) << c.name;
  }
  // A refused report must leave no entry behind.
  EXPECT_EQ(reports(), Json::array());

  ASSERT_TRUE(commit({{"type", "其他"}, {"content", "第一个账号的反馈"}}).succeeded());
  ASSERT_EQ(reports().size(), 1u);
  // Another account sees none of it.
  std::shared_ptr<Auth> other = makeAuth();
  // Signing up replaces the guest's session, so the same reports() call now asks for the new
  // account.
  signUp(*other, QStringLiteral("13800138000"), QStringLiteral("feedback-pass-1"));
  EXPECT_EQ(reports(), Json::array());
}
