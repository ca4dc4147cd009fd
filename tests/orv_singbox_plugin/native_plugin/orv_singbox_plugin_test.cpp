/*
 * Sends method calls to the plugin through a host's messenger and checks the replies. A registrar
 * comes from the process-wide PluginRegistrarManager, and registration receives a scripted
 * VersionCheck, so the replies do not depend on the machine running the tests. Because the manager
 * is shared, the lifetime test compares its size with the count taken at the start.
 */
#include "orv_singbox_plugin/native_plugin/orv_singbox_plugin.h"
#include "platform/plugin_host/plugin_host.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace quorvel;
using namespace quorvel::plugin;

namespace {

// A system that reports exactly this version (major, minor, service pack).
VersionCheck system(unsigned major, unsigned minor, unsigned sp = 0) {
  // Tuples compare from the left, so 6.3 satisfies a request for 6.2, while 6.0 with service pack
  // 2 does not satisfy 6.1 with service pack 1.
  return [=](unsigned wantMajor, unsigned wantMinor, unsigned wantSp) {
    return std::tie(major, minor, sp) >= std::tie(wantMajor, wantMinor, wantSp);
  };
}

// The callback writes to a local, so the reply has to arrive before invokeMethod() returns.
MethodReply invoke(PluginHost& host, const std::string& method) {
  MethodReply got;
  MethodChannel(&host.messenger(), OrvSingboxPlugin::kChannel)
      .invokeMethod(method, EncodableValue("ignored"), [&got](const MethodReply& r) { got = r; });
  return got;
}

}  // namespace

TEST(OrvSingboxPlugin, RepliesWithTheWindowsGeneration) {
  // The last two systems are older than every named generation and get the bare prefix.
  struct Case {
    VersionCheck version;
    const char* expected;
  } cases[] = {
      {system(10, 0), "Windows 10+"}, {system(6, 3), "Windows 8"}, {system(6, 2), "Windows 8"},
      {system(6, 1, 1), "Windows 7"}, {system(6, 0, 2), "Windows "}, {system(5, 1, 3), "Windows "},
  };
  for (const auto& c : cases) {
    PluginHost host;
    OrvSingboxPlugin::registerWithRegistrar(
        PluginRegistrarManager::instance().getRegistrar<PluginRegistrar>(host.createRegistrar()), c.version);
    MethodReply reply = invoke(host, "getPlatformVersion");
    ASSERT_EQ(reply.kind, MethodReply::Kind::success);
    EXPECT_EQ(reply.result, EncodableValue(c.expected));
  }
}

TEST(OrvSingboxPlugin, OnlyTheExactMethodNameIsImplemented) {
  PluginHost host;
  OrvSingboxPlugin::registerWithRegistrar(
      PluginRegistrarManager::instance().getRegistrar<PluginRegistrar>(host.createRegistrar()), system(10, 0));
  // Near misses: wrong case, a missing letter, trailing white space.
  for (const char* name : {"getplatformversion", "getPlatformVersio", "getPlatformVersion ", "getPlatformVersion\n",
                           "", "getChannel"}) {
    EXPECT_EQ(invoke(host, name).kind, MethodReply::Kind::notImplemented) << name;
  }
}

TEST(OrvSingboxPlugin, TheRegistrarOwnsThePluginUntilTheHostGoes) {
  const size_t before = PluginRegistrarManager::instance().size();
  {
    PluginHost host;
    PluginRegistrarManager::instance().getRegistrar<PluginRegistrar>(host.createRegistrar());
    EXPECT_EQ(PluginRegistrarManager::instance().size(), before + 1);
  }
  EXPECT_EQ(PluginRegistrarManager::instance().size(), before);
}
