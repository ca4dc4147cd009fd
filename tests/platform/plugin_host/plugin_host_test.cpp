/*
 * Drives the binary method codec on its own with good and broken bytes, then loads a real plugin
 * library into a PluginHost and calls it over its channel. A call names a channel and a method,
 * passes through the host's messenger and comes back as a MethodReply. The order matters in the
 * host test: the same call is made before and after loading, so the change in the answer comes
 * from the plugin's registration.
 */
#include "platform/plugin_host/method_channel.h"
#include "platform/plugin_host/plugin_host.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::plugin;

namespace {

// The callback writes to a local, so the reply must arrive before invokeMethod returns. With no
// reply by then, the result is empty.
std::optional<MethodReply> call(PluginHost& host, const std::string& channel, const std::string& method) {
  std::optional<MethodReply> got;
  MethodChannel(&host.messenger(), channel).invokeMethod(method, EncodableValue(), [&got](const MethodReply& r) {
    got = r;
  });
  return got;
}

}  // namespace

TEST(StandardMethodCodec, RoundTripsEveryKind) {
  const auto& codec = StandardMethodCodec::instance();
  EncodableMap map{{EncodableValue("k"), EncodableValue(EncodableList{EncodableValue(), EncodableValue(true)})},
                   {EncodableValue(3), EncodableValue(-2.5)}};
  // -1 shifted by 40 does not fit 32 bits, 300 characters exceed what one length byte can count,
  // and the Chinese text has more bytes than characters.
  const EncodableValue values[] = {EncodableValue(),        EncodableValue(false),
                                   EncodableValue(std::int64_t(-1) << 40), EncodableValue(1e300),
                                   EncodableValue(std::string(300, 'x')),  EncodableValue(std::string("中文")),
                                   EncodableValue(map)};
  for (const auto& v : values) {
    Bytes bytes = codec.encodeValue(v);
    EXPECT_EQ(codec.decodeValue(bytes.data(), bytes.size()), v);
  }
  Bytes callBytes = codec.encodeMethodCall({"getChannel", EncodableValue(map)});
  auto decoded = codec.decodeMethodCall(callBytes.data(), callBytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method, "getChannel");
  EXPECT_EQ(decoded->arguments, EncodableValue(map));
}

TEST(StandardMethodCodec, RefusesMalformedBytes) {
  const auto& codec = StandardMethodCodec::instance();
  // The text case announces five bytes and brings one. The last case is a complete null with one
  // byte left over, so a decoder must use up its whole input.
  const Bytes cases[] = {
      {4, 1, 2},                 // int64 cut short
      {7, 5, 'a'},               // text longer than the input
      {12, 255, 255, 255, 255, 127},  // a huge list
      {99},                      // unknown type
      {0, 0},                    // trailing bytes
  };
  for (const auto& bytes : cases) EXPECT_FALSE(codec.decodeValue(bytes.data(), bytes.size()));
  // A standard envelope opens with 0 for success or 1 for an error; 2 is neither.
  Bytes badEnvelope{2};
  EXPECT_FALSE(codec.decodeEnvelope(badEnvelope.data(), badEnvelope.size()));
}

TEST(PluginHost, LoadsThePluginBesideTheHostAndRoutesItsChannel) {
  PluginHost host;
  EXPECT_EQ(call(host, "orv_singbox_plugin", "getPlatformVersion")->kind, MethodReply::Kind::notImplemented);

  // loadPlugin returns an error text, so an empty string means success.
  ASSERT_EQ(host.loadPlugin(QStringLiteral(QUORVEL_PLUGIN_LIBRARY), "OrvSingboxPluginCApiRegisterWithRegistrar"),
            QString());
  auto reply = call(host, "orv_singbox_plugin", "getPlatformVersion");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->kind, MethodReply::Kind::success);
  // Not Windows: the platform query reports no Windows version.
  EXPECT_EQ(reply->result, EncodableValue("Windows "));
  // The channel is answered by now, so this refusal concerns the method name alone: case counts.
  EXPECT_EQ(call(host, "orv_singbox_plugin", "getplatformversion")->kind, MethodReply::Kind::notImplemented);
}

TEST(PluginHost, MissingLibraryOrExportIsReported) {
  PluginHost host;
  // The first call has no library to open; the second opens one that lacks the export.
  EXPECT_FALSE(host.loadPlugin(QStringLiteral("/nonexistent/liborv_missing.so"), "X").isEmpty());
  EXPECT_FALSE(host.loadPlugin(QStringLiteral(QUORVEL_PLUGIN_LIBRARY), "NoSuchExport").isEmpty());
}
