// The update check and the remote configuration: the reading rules as
// tables, and the holders against quorvel-service; the web-address check of
// the URL opener.

#include "app/features/update/state/app_config.h"
#include "app/features/update/state/app_update.h"
#include "app/features/subscription/views/vip_dialogs.h"
#include "app/features/common/views/notice.h"
#include "app/features/update/views/update_dialog.h"
#include "platform/desktop/fake_desktop.h"
#include "platform/desktop/url_opener.h"

#include "app/features/auth/service_fixture.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel;
using test::runSync;

// Every table value goes under both flag keys, which holds the two flags to one rule: JSON true or
// a number equal to 1 sets the flag, while a text such as "1" or "true", another number or null
// leaves it off. The empty object after the loop checks what absent keys give, and the last block
// how the text fields are read.
TEST(AppUpdateInfo, ReadsFlagsOnlyFromTrueOrOne) {
  struct Case {
    Json value;
    bool expected;
  };
  // 1 and 1.0 are separate rows because the JSON value keeps integers and floating-point numbers
  // as different types, so a reader that looked for integers alone would miss the second.
  for (const Case& c : {Case{true, true}, Case{1, true}, Case{1.0, true}, Case{"1", false}, Case{"true", false},
                        Case{0, false}, Case{false, false}, Case{2, false}, Case{nullptr, false}}) {
    // The dumped value names the failing row. A text is dumped with its quotes, which tells "1"
    // from 1.
    EXPECT_EQ(AppUpdateInfo::fromJson(Json{{"has_update", c.value}}).hasUpdate, c.expected) << c.value.dump();
    EXPECT_EQ(AppUpdateInfo::fromJson(Json{{"force_update", c.value}}).forceUpdate, c.expected) << c.value.dump();
  }
  const AppUpdateInfo absent = AppUpdateInfo::fromJson(Json::object());
  EXPECT_FALSE(absent.hasUpdate);
  EXPECT_EQ(absent.latestVersion, QString());
  EXPECT_EQ(absent.downloadUrl, QString());
  EXPECT_EQ(absent.changelog, std::nullopt);

  // A number in a text field is turned into its text, so a latest_version of 2 reads as "2"
  // instead of being dropped.
  const AppUpdateInfo texts =
      AppUpdateInfo::fromJson(Json{{"latest_version", 2}, {"download_url", "https://x/y"}, {"changelog", ""}});
  EXPECT_EQ(texts.latestVersion, QStringLiteral("2"));
  EXPECT_EQ(texts.downloadUrl, QStringLiteral("https://x/y"));
  // An optional compared with a plain QString is equal only if it holds a value, so this also
  // fails for nullopt, the result for an absent changelog.
  EXPECT_EQ(texts.changelog, QString());  // present but empty: the dialog shows no notes box
}

// The privileges travel as JSON written into a text: tiers.dump() makes that text and fromJson has
// to parse it back into the same object. The other rows, and an absent key, end as an empty object
// and not as an exception, so code that reads privilege can count on an object being there.
TEST(AppConfigModel, PrivilegesCountOnlyAsATextHoldingAnObject) {
  // Json::array is spelled out so that the single entry stays inside a list; the braces around the
  // "VIP" pair make an object with one key.
  const Json tiers = {{"VIP", Json::array({{{"icon", "devices"}, {"title", "t"}, {"description", "d"}}})}};
  struct Case {
    const char* name;
    Json value;
    Json expected;
  };
  // "{not json" fails in parsing, while "[1]" parses well and is turned down for its kind, so the
  // two rows cover different reasons for the same result.
  for (const Case& c : {Case{"text of an object", tiers.dump(), tiers}, Case{"object as it is", tiers, Json::object()},
                        Case{"garbage text", "{not json", Json::object()}, Case{"text of a list", "[1]", Json::object()},
                        Case{"empty text", "", Json::object()}}) {
    EXPECT_EQ(AppConfigModel::fromJson(Json{{"privilege", c.value}}).privilege, c.expected) << c.name;
  }
  EXPECT_EQ(AppConfigModel::fromJson(Json::object()).privilege, Json::object());
  EXPECT_EQ(AppConfigModel::fromJson(Json::object()).payNotice, QString());
}

// The fields must be read in full, yet toString() may not contain them. The upload token has three
// parts joined by colons, and each part is searched for alone, so a text form that shortened the
// token but left one part standing would still fail. The prefix must appear, which shows that the
// text form is not simply empty.
TEST(AppConfigModel, TheTextFormNeverShowsTheStorageKeysOrTheUploadToken) {
  const AppConfigModel c = AppConfigModel::fromJson(Json{{"qn_ak", "access-key-1"},
                                                         {"qn_sk", "secret-key-2"},
                                                         {"qn_upload_token", "access-key-1:sig-3:policy-4"},
                                                         {"qn_upload_prefix", "feedback/10001/"}});
  EXPECT_EQ(c.qnSk, QStringLiteral("secret-key-2"));
  EXPECT_EQ(c.qnUploadToken, QStringLiteral("access-key-1:sig-3:policy-4"));
  EXPECT_EQ(c.qnUploadPrefix, QStringLiteral("feedback/10001/"));
  for (const char* secret : {"secret-key-2", "access-key-1", "sig-3", "policy-4"}) {
    EXPECT_FALSE(c.toString().contains(QString::fromLatin1(secret))) << secret;
  }
  EXPECT_TRUE(c.toString().contains(QStringLiteral("qnUploadPrefix: feedback/10001/")));
}

TEST(UrlOpener, HandsOnlyWebAddressesToTheSystem) {
  for (const char* good : {"http://127.0.0.1:8080/download/a.exe", "https://example.com/x?y=1"}) {
    EXPECT_TRUE(isWebAddress(QUrl(QString::fromLatin1(good)))) << good;
  }
  // QUrl reads loose text such as "not a url" as a relative path, so a valid QUrl is not enough.
  // The last row has a fitting scheme but no host, so the scheme is not enough either.
  for (const char* bad : {"", "not a url", "/relative/path", "file:///etc/passwd", "javascript:alert(1)",
                          "ftp://example.com/a", "quorvel://open", "http://"}) {
    EXPECT_FALSE(isWebAddress(QUrl(QString::fromLatin1(bad)))) << bad;
  }
}

using RemoteSettingsTest = test::AuthWorld;

// The installed version comes from a callable, which lets the test pose as 1.1.0. checkNow() hands
// its answer to the caller and also stores it in value(), and both are compared. Before the first
// check the holder is already in the data state with nothing in it, not loading.
TEST_F(RemoteSettingsTest, UpdateCheckFollowsTheServicesAnswer) {
  AppUpdate update(api(), [] { return QStringLiteral("1.1.0"); });
  EXPECT_EQ(update.value(), (AsyncValue<std::optional<AppUpdateInfo>>::data(std::nullopt)));

  std::optional<AppUpdateInfo> optional = runSync(update.checkNow());  // 1.1.0 < 1.2.0
  // This has to be an ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(optional);
  EXPECT_TRUE(optional->hasUpdate);
  EXPECT_FALSE(optional->forceUpdate);
  EXPECT_EQ(optional->latestVersion, QStringLiteral("1.2.0"));
  // The address is built on the base URL of the running service, so the test can compare no more
  // than its beginning with a value it knows.
  EXPECT_TRUE(optional->downloadUrl.startsWith(service.baseUrl())) << optional->downloadUrl.toStdString();
  EXPECT_EQ(update.value().value(), optional);

  struct Case {
    const char* mode;
    bool hasUpdate;
    bool forced;
  };
  for (const Case& c : {Case{"none", false, false}, Case{"forced", true, true}, Case{"optional", true, false}}) {
    // The mode is set in the service before each check. Even "none" yields an info, whose
    // hasUpdate is false; nullopt is what a refused check returns.
    service.admin("POST", QStringLiteral("/__admin/update"), {{"mode", c.mode}});
    std::optional<AppUpdateInfo> info = runSync(update.checkNow());
    ASSERT_TRUE(info) << c.mode;
    EXPECT_EQ(info->hasUpdate, c.hasUpdate) << c.mode;
    EXPECT_EQ(info->forceUpdate, c.forced) << c.mode;
  }

  // Data as a text holding the object reads the same; a refusal gives nothing
  // and keeps the value.
  service.fault(QStringLiteral("/api/update_version"),
                {{"data", Json{{"has_update", 1}, {"latest_version", "9.0.0"}}.dump()}});
  ASSERT_TRUE(runSync(update.checkNow()));
  // Three layers are opened here: the holder's value(), the AsyncValue's value(), and the optional
  // through the arrow.
  EXPECT_EQ(update.value().value()->latestVersion, QStringLiteral("9.0.0"));
  service.fault(QStringLiteral("/api/update_version"), {{"code", 500}, {"msg", "busy"}});
  EXPECT_EQ(runSync(update.checkNow()), std::nullopt);
  // The first check gave 1.2.0, so 9.0.0 here is the last good answer, kept through the refused
  // one.
  EXPECT_EQ(update.value().value()->latestVersion, QStringLiteral("9.0.0"));
}

// No fetch() is called before the wait, so the holder has to start its first load without one. The
// three ASSERTs then go from the outside in: loading has ended, the state is data, and the
// optional inside it is filled. Only after that may it be dereferenced twice.
TEST_F(RemoteSettingsTest, ConfigurationCarriesThisServicesAddressesAndTheDeploymentsStorage) {
  AppConfig config(api());
  ASSERT_TRUE(test::waitUntil([&] { return !config.value().isLoading(); }));
  ASSERT_TRUE(config.value().hasData());
  ASSERT_TRUE(config.value().value());
  const AppConfigModel& c = *config.value().value();
  for (const QString& address : {c.customerAddress, c.agreementUrl, c.privacyUrl, c.deleteUrl, c.inviteUrl,
                                 c.tutorialUrl, c.officialAddress}) {
    // The added slash closes the prefix. Without it a base URL ending in port 80 would also match
    // an address on port 8080.
    EXPECT_TRUE(address.startsWith(service.baseUrl() + QLatin1Char('/'))) << address.toStdString();
  }
  // The expected bucket is read from the settings file that the macro names, so the service and
  // the test must agree on it. The two keys are checked only for being there.
  const DeploymentSettings demo = DeploymentSettings::load(QStringLiteral(QUORVEL_DEMO_SETTINGS)).value();
  EXPECT_EQ(c.qnBucket, demo.storageBucket);
  EXPECT_FALSE(c.qnAk.isEmpty());
  EXPECT_FALSE(c.qnSk.isEmpty());
  // These ASSERTs guard the indexing below: c is const, and operator[] on a const JSON object must
  // not be given a missing key.
  ASSERT_TRUE(c.privilege.contains("VIP"));
  ASSERT_TRUE(c.privilege.contains("SVIP"));
  EXPECT_TRUE(c.privilege["SVIP"].is_array());

  // A refused answer gives nothing; the value keeps the last configuration.
  service.fault(QStringLiteral("/api/app_config"), {{"code", 1}, {"msg", "no"}});
  EXPECT_EQ(runSync(config.fetch()), std::nullopt);
  EXPECT_TRUE(config.value().value().has_value());
}

// The two dialogs meet the configuration at different times. The first is built while it may still
// be loading and has to fill itself later; the second finds it loaded, so its titles are checked
// without a wait. The flag passed to the constructor picks the tier, true for "SVIP" and false for
// "VIP".
TEST_F(RemoteSettingsTest, ThePrivilegeDialogListsTheTierFromTheConfiguration) {
  auto config = std::make_shared<AppConfig>(api());
  QWidget screen;
  screen.resize(395, 740);
  auto* svip = new VipInfoDialog(&screen, true, config);  // filled once the configuration arrives
  ASSERT_TRUE(test::waitUntil([&] { return !svip->itemTitles().isEmpty(); }));
  EXPECT_EQ(svip->itemTitles(), (QStringList{QStringLiteral("全部专线"), QStringLiteral("多设备同时在线"),
                                             QStringLiteral("一对一客服")}));
  svip->finish(OverlayDialog::Outcome::dismissed);
  auto* vip = new VipInfoDialog(&screen, false, config);
  EXPECT_EQ(vip->itemTitles().size(), 3);
  EXPECT_EQ(vip->itemTitles().front(), QStringLiteral("高速线路"));
}

namespace {

// Builds an answer that offers an update without going through JSON. The optional notes let a
// caller tell no changelog (nullopt) from an empty one.
AppUpdateInfo updateTo(const char* version, bool forced, const QString& url, std::optional<QString> notes) {
  AppUpdateInfo info;
  info.hasUpdate = true;
  info.forceUpdate = forced;
  info.latestVersion = QString::fromLatin1(version);
  info.downloadUrl = url;
  info.changelog = std::move(notes);
  return info;
}

}  // namespace

// The optional dialog ends as dismissed through its close button. The forced one has no such
// button and is sent two clicks, on the backdrop and on the update button, after which it must
// still be the current overlay. The opener's list proves that the second click arrived, exactly
// once.
TEST(UpdateDialog, AnOptionalUpdateCanBeClosedAForcedOneCannot) {
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  QWidget screen;
  screen.resize(395, 740);
  auto* optional = new UpdateDialog(&screen, updateTo("1.2.0", false, QStringLiteral("https://x/a.exe"),
                                                      QStringLiteral("1. 新增安全模式")),
                                    opener, clipboard);
  EXPECT_TRUE(optional->showsChangelog());
  ASSERT_NE(optional->closeButton(), nullptr);
  QTest::mouseClick(optional->closeButton(), Qt::LeftButton);
  EXPECT_EQ(runSync(optional->result()), OverlayDialog::Outcome::dismissed);

  auto* forced = new UpdateDialog(&screen, updateTo("2.0.0", true, QStringLiteral("https://x/b.exe"), QString()),
                                  opener, clipboard);
  EXPECT_FALSE(forced->showsChangelog());  // an empty changelog shows no box
  EXPECT_EQ(forced->closeButton(), nullptr);
  QTest::mouseClick(forced, Qt::LeftButton, {}, QPoint(3, 3));  // the backdrop
  QTest::mouseClick(forced->updateButton(), Qt::LeftButton);    // opens, stays
  // Runs the event loop briefly, so that a closing put off to a later event would show before the
  // check below.
  QTest::qWait(10);
  EXPECT_EQ(OverlayDialog::current(&screen), forced);
  EXPECT_EQ(opener.asked, (QList<QUrl>{QUrl(QStringLiteral("https://x/b.exe"))}));
}

// The dialog is given home, which is only part of the window, but has to fill the whole window.
// Otherwise the tab bar would stay clickable and a forced update could be left by switching tabs.
TEST(UpdateDialog, AForcedUpdateCoversTheWholeWindowAndTheTabBarBelowIt) {
  // A window holding the home tab's screen above a tab bar, as the main screen does.
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  QWidget window;
  window.resize(395, 740);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* home = new QWidget();
  auto* tab = new QPushButton(QStringLiteral("我的"));
  layout->addWidget(home, 1);
  layout->addWidget(tab);
  window.show();
  // A widget counts as visible only when its window is shown, so the visibility checks further
  // down depend on this.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int switched = 0;
  QObject::connect(tab, &QPushButton::clicked, [&switched] { ++switched; });

  auto* forced = new UpdateDialog(home, updateTo("2.0.0", true, QStringLiteral("https://x/b.exe"), QString()),
                                  opener, clipboard);
  EXPECT_EQ(forced->geometry(), window.rect());
  const QPoint onTab = tab->mapTo(&window, tab->rect().center());
  QWidget* under = window.childAt(onTab);
  ASSERT_NE(under, nullptr);
  EXPECT_TRUE(under == forced || forced->isAncestorOf(under)) << "the tab bar is reachable";
  // mouseClick sends the event straight to the widget it is given, so clicking tab itself would
  // pass by the dialog and prove nothing. The click therefore goes to whatever lies on top at the
  // tab's centre, with the point mapped into that widget's coordinates.
  QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, onTab));
  QTest::qWait(10);
  EXPECT_EQ(switched, 0);
  EXPECT_EQ(OverlayDialog::current(home), forced);

  // It belongs to its screen: hidden and shown with it, dismissed when it goes.
  home->hide();
  EXPECT_FALSE(forced->isVisible());
  home->show();
  EXPECT_TRUE(forced->isVisible());
  // A child is clipped to its parent, so a dialog that covers the tab bar cannot be a child of
  // home. Qt therefore neither hides nor deletes it along with home, and the dialog has to follow
  // its screen by itself.
  delete home;
  EXPECT_EQ(runSync(forced->result()), OverlayDialog::Outcome::dismissed);
}

// In each row opens is what the fake opener answers and asked is how often it may be called. A
// refusal by the browser puts the address on the clipboard with a notice. In the last two rows the
// opener would agree but must not be asked, and nothing is copied.
TEST(UpdateDialog, TheDownloadAddressFallsBackToTheClipboardAndOnlyWebAddressesAreOpened) {
  struct Case {
    const char* name;
    QString url;
    bool opens;
    int asked;
    QString notice;
    QString clipboard;
  };
  const QString web = QStringLiteral("http://127.0.0.1:9/Quorvel-1.2.0-setup.exe");
  const Case cases[] = {
      {"browser opens it", web, true, 1, QString(), QString()},
      {"browser refuses", web, false, 1, QStringLiteral("无法打开浏览器，已复制下载链接"), web},
      {"not a web address", QStringLiteral("file:///tmp/setup.exe"), true, 0, QStringLiteral("更新链接无效"), QString()},
      {"unparsable", QStringLiteral("::not an address"), true, 0, QStringLiteral("更新链接无效"), QString()},
  };
  for (const Case& c : cases) {
    // Opener, clipboard and screen are new for each row, so a notice or a copied text from one row
    // cannot satisfy the next.
    FakeUrlOpener opener(c.opens);
    MemoryClipboard clipboard;
    QWidget screen;
    screen.resize(395, 740);
    auto* dialog = new UpdateDialog(&screen, updateTo("1.2.0", false, c.url, std::nullopt), opener, clipboard);
    // No event loop runs between this call and the checks, so the opener, the notice and the
    // clipboard must be settled when it returns.
    dialog->_openUrl();
    EXPECT_EQ(opener.asked.size(), c.asked) << c.name;
    EXPECT_EQ(Notice::current(&screen), c.notice) << c.name;
    EXPECT_EQ(clipboard.text(), c.clipboard) << c.name;
  }
}

// The installed version equals the one the service offers by default. A check from the menu then
// answers with a notice, whereas the check at start shows no dialog; once the service demands a
// forced update, the start check does show one.
TEST_F(RemoteSettingsTest, CheckingFromTheMenuSaysUpToDateOrShowsTheDialog) {
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  QWidget screen;
  screen.resize(395, 740);
  auto update = std::make_shared<AppUpdate>(api(), [] { return QStringLiteral("1.2.0"); });

  runSync(checkForUpdateNow(&screen, update, opener, clipboard));  // the latest already
  EXPECT_EQ(Notice::current(&screen), QStringLiteral("已是最新版本"));
  EXPECT_EQ(OverlayDialog::current(&screen), nullptr);

  runSync(checkForUpdateAtStart(&screen, update, opener, clipboard));  // at start: nothing at all
  EXPECT_EQ(OverlayDialog::current(&screen), nullptr);

  service.admin("POST", QStringLiteral("/__admin/update"), {{"mode", "forced"}});
  runSync(checkForUpdateAtStart(&screen, update, opener, clipboard));
  // The cast gives null for any other overlay as well as for none, so the ASSERT covers both.
  auto* dialog = qobject_cast<UpdateDialog*>(OverlayDialog::current(&screen));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->info().forceUpdate);
}
