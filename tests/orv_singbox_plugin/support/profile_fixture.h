#pragma once
// Shared pieces of the profile and connection suites: one core service per
// process (the core is set up once), valid and invalid documents, and the
// stores of a fresh installation in a temporary folder.

#include "orv_singbox_plugin/core/database/app_database.h"
#include "orv_singbox_plugin/features/config_option/data/config_option_repository.h"
#include "orv_singbox_plugin/features/config_option/data/config_options.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "orv_singbox_plugin/singbox/service/ffi_singbox_service.h"
#include "orv_singbox_plugin/support/profile_documents.h"
#include "support/test_support.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <random>

namespace quorvel::test {

inline FFISingboxService& sharedCore() {
  static FFISingboxService* service = [] {
    auto* s = new FFISingboxService();
    s->init();
    return s;
  }();
  return *service;
}

// The deployment settings of the demo installation (the option defaults that
// come from the deployment, such as the DNS addresses).
inline const DeploymentSettings& demoSettings() {
  static const DeploymentSettings settings = [] {
    auto loaded = DeploymentSettings::load(QStringLiteral(QUORVEL_CONFIG_DIR "/demo.json"));
    if (!loaded.ok()) throw std::runtime_error(loaded.error().toStdString());
    return loaded.value();
  }();
  return settings;
}

// A free loopback port below the range the system uses for outgoing
// connections (which could take a port given out as port 0 before the test
// listens on it).
inline quint16 freePort() {
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(QCoreApplication::applicationPid()));
  std::uniform_int_distribution<int> below(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    QTcpServer s;
    if (s.listen(QHostAddress::LocalHost, quint16(below(random)))) return s.serverPort();
  }
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// A fresh installation: the folder, preferences, options, database and the
// profile repository over the shared core.
struct Installation {
  TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  ConfigOptions options{*store, demoSettings()};
  AppDatabase db{dir.file(AppDatabase::fileName())};
  ProfilePathResolver paths{dir.path()};
  std::unique_ptr<SubscriptionHttpClient> http;
  ProfileRepositoryImpl repository{db, paths, sharedCore(), [this]() -> SubscriptionHttpClient& {
                                     if (!http) http = std::make_unique<SubscriptionHttpClient>(
                                                    QStringLiteral("Tavelnix/1.0 (windows) like ClashMeta v2ray sing-box"), 0,
                                                    SubscriptionHttpClient::Options{std::chrono::seconds(15),
                                                                                    {std::chrono::milliseconds(10)},
                                                                                    std::chrono::milliseconds(200)});
                                     return *http;
                                   }};

  Installation() { EXPECT_TRUE(runSync(repository.init()).ok()); }

  AppDirectories directories() const { return {dir.path(), dir.path(), dir.path()}; }

  std::vector<ProfileEntry> rows() {
    std::vector<ProfileEntry> out;
    auto selected = db.select(QStringLiteral("SELECT * FROM profile_entries ORDER BY last_update"));
    if (!selected.ok()) return out;
    for (const SqlRow& row : selected.value()) out.push_back(ProfileEntry::fromRow(row).value());
    return out;
  }
  QStringList configFiles() const {
    return QDir(paths.directory()).entryList(QDir::Files, QDir::Name);
  }
};

}  // namespace quorvel::test
