/*
 * Feeds JSON text to the status and outbound-group decoders and compares the results with expected
 * values. Status events pass through fromEvent and are matched against values built by the factory
 * functions, whose text form is checked separately. Group reports pass through listFromJson, which
 * tolerates loose item data but throws std::runtime_error for a wrong overall shape or an element
 * that has only a type.
 */
#include "orv_singbox_plugin/singbox/model/singbox_outbound_group.h"
#include "orv_singbox_plugin/singbox/model/singbox_status.h"

#include <gtest/gtest.h>

using namespace quorvel;

// Alert names match whatever their case, so "emptyconfiguration" gives emptyConfiguration. An
// unknown name loses the alert but keeps the message, while a number in its place loses both:
// alert 5 with message "m" equals a plain stopped().
TEST(SingboxStatus, EventsAreReadByTheFirstMatchingRule) {
  struct Case { const char* event; SingboxStatus expected; };
  for (const auto& c : std::vector<Case>{
           {R"({"status":"Stopped","alert":"emptyconfiguration","message":"m"})",
            SingboxStatus::stopped(SingboxAlert::emptyConfiguration, QStringLiteral("m"))},
           {R"({"status":"Stopped","alert":"StartService","message":null})",
            SingboxStatus::stopped(SingboxAlert::startService)},
           {R"({"status":"Stopped","alert":"nothing known","message":"m"})",
            SingboxStatus::stopped(std::nullopt, QStringLiteral("m"))},
           {R"({"status":"Stopped","alert":null})", SingboxStatus::stopped()},
           {R"({"status":"Stopped","alert":5,"message":"m"})", SingboxStatus::stopped()},
           {R"({"status":"Starting"})", SingboxStatus::starting()},
           {R"({"status":"Started","alert":"x"})", SingboxStatus::started()},
           {R"({"status":"Stopping"})", SingboxStatus::stopping()}}) {
    EXPECT_EQ(SingboxStatus::fromEvent(Json::parse(c.event)), c.expected) << c.event;
  }
}

TEST(SingboxStatus, AnythingElseIsAnUnexpectedStatus) {
  // Unlike alerts, status names are case-sensitive: "started" is refused.
  for (const char* event : {R"({"status":"started"})", R"(["Started"])", R"("Started")", R"({"state":"Started"})"}) {
    try {
      SingboxStatus::fromEvent(Json::parse(event));
      FAIL() << event;
    } catch (const std::runtime_error& e) {
      // The error quotes the text form of the entire event, not just its status value.
      EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("unexpected status [") + textForm(Json::parse(event)) + "]");
    }
  }
}

TEST(SingboxStatus, TextForms) {
  EXPECT_EQ(SingboxStatus::stopped(SingboxAlert::createService, QStringLiteral("why")).toString(),
            QStringLiteral("SingboxStatus.stopped(alert: SingboxAlert.createService, message: why)"));
  EXPECT_EQ(SingboxStatus::stopped().toString(), QStringLiteral("SingboxStatus.stopped(alert: null, message: null)"));
  EXPECT_EQ(SingboxStatus::starting().toString(), QStringLiteral("SingboxStatus.starting()"));
}

TEST(SingboxOutboundGroup, ReportsDecodeWithLenientTypesAndDelays) {
  auto groups = SingboxOutboundGroup::listFromJson(Json::parse(R"([
    {"tag":"select","type":"Selector","selected":"auto","items":[{"tag":"auto","type":"URLTest","url-test-delay":120.7}]},
    {"tag":"auto","type":"URLTest","selected":"A","items":null},
    {"tag":"x","type":"Hysteria2","selected":"","items":[{"tag":"n","type":"wat","url-test-delay":0}]}])"));
  // Fatal on a mismatch, because the checks below index into the list.
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].type, ProxyType::selector);
  EXPECT_EQ(groups[0].items[0].type, ProxyType::urltest);
  // The fraction is cut off, not rounded: 120.7 becomes 120.
  EXPECT_EQ(groups[0].items[0].urlTestDelay, 120);
  EXPECT_TRUE(groups[1].items.isEmpty());
  EXPECT_EQ(groups[2].type, ProxyType::hysteria2);
  EXPECT_EQ(groups[2].items[0].type, ProxyType::unknown);
  // A single group outside an array is refused.
  EXPECT_THROW(SingboxOutboundGroup::listFromJson(Json::parse(R"({"tag":"a"})")), std::runtime_error);
  EXPECT_THROW(SingboxOutboundGroup::listFromJson(Json::parse(R"([{"type":"Selector"}])")), std::runtime_error);
}
