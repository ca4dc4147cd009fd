#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app_document.h"
#include "test_support.h"

namespace libcore_test {

// Mutable copies for the C entry points, which take char*.
inline std::string callText(char* result) { return result ? std::string(result) : "<null>"; }

inline std::string coreStart(std::string path) { return callText(::start(path.data(), 0)); }
inline std::string coreRestart(std::string path) { return callText(::restart(path.data(), 0)); }
inline std::string coreStop() { return callText(::stop()); }
inline std::string coreOptions(const Json& options) {
  std::string text = options.dump();
  return callText(::changeConfigOptions(text.data()));
}
inline std::string coreUrlTest(std::string tag) { return callText(::urlTest(tag.data())); }
inline std::string coreParse(std::string path, std::string source) {
  return callText(::parse(path.data(), source.data(), 0));
}

// Each test gets the host installed, a fresh working directory, setup done
// and a free mixed port; the core is stopped afterwards.
class CoreFixture : public testing::Test {
 protected:
  void SetUp() override {
    ::setupOnce(host().api());
    host().clear();
    dir = std::filesystem::temp_directory_path() /
          ("libcore-api-" + std::to_string(::getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string base = dir.string();
    ASSERT_EQ(callText(::setup(base.data(), base.data(), base.data(), kStatusPort, 0)), "");
    mixedPort = freePort();
    ASSERT_EQ(coreOptions(options()), "");
  }

  void TearDown() override {
    coreStop();
    ::stopCommandClient(LIBCORE_COMMAND_GROUPS);
    host().clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static RecordingHost& host() { return RecordingHost::instance(); }

  // The option record used by the tests: LAN addresses bypass the proxies,
  // so 127.0.0.1 targets are reached directly as in the app's own setup. No
  // automatic latency tests: a test that wants them sets an interval.
  Json options(const Json& extra = Json::object()) const {
    Json record = {{"mixed-port", mixedPort}, {"log-level", "debug"}, {"bypass-lan", true},
                   {"url-test-interval", 0}};
    for (const auto& [key, value] : extra.items()) record[key] = value;
    return record;
  }

  std::string writeConfig(const Json& document, const std::string& name = "config.json") const {
    const auto path = dir / name;
    writeFile(path, document.dump());
    return path.string();
  }

  std::vector<Json> statusEvents() {
    std::vector<Json> events;
    for (const auto& text : host().messages(kStatusPort)) events.push_back(Json::parse(text));
    return events;
  }

  std::vector<Json> waitForStatusEvents(std::size_t count) {
    host().waitForCount(kStatusPort, count);
    return statusEvents();
  }

  static Json status(const char* name) {
    return Json{{"status", name}, {"alert", nullptr}, {"message", nullptr}};
  }

  std::filesystem::path dir;
  std::uint16_t mixedPort = 0;
};

}  // namespace libcore_test
