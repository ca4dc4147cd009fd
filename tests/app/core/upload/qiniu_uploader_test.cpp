// QiniuUploader against quorvel-service standing in for the object storage:
// the form upload and the multipart upload store the bytes the address gives
// back under the storage's hash, keys that need encoding in the address,
// at most five parts in flight, refusals as the storage answers them, the
// service's ready token for the signed-in account's prefix, and no secret in
// any log line.

#include "upload_world.h"

#include "app/core/upload/qiniu_upload_token.h"
#include "app/features/update/state/app_config.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using QiniuUpload = test::UploadWorld;

// Sends files through the fixture's uploader to a running service and checks each outcome from
// several sides: the returned key, hash and address, the bytes fetched from that address, the
// service's own record of requests and objects, and the captured log. File size picks the route:
// up to 4 MiB goes as one form POST, anything larger as an init request, parts and a completing
// request. Requests and objects add up within a test, so later counts include earlier uploads. The
// fixture's clock stands still, which lets a test sign the same tokens as the uploader.
constexpr qint64 kMiB = 1024 * 1024;

// The paths of the storage requests the service received, in order.
QStringList storageRequests(test::ServiceProcess& service) {
  // Only paths under /upload are kept, so downloads from /files and the admin calls themselves do
  // not disturb the counts. A form upload appears as "POST /upload".
  QStringList out;
  for (const Json& entry : service.admin("GET", QStringLiteral("/__admin/requests"))) {
    const QString path = fromUtf8(entry["path"].get<std::string>());
    if (path.startsWith(QStringLiteral("/upload"))) out << fromUtf8(entry["method"].get<std::string>()) + u' ' + path;
  }
  return out;
}

// A new QImage has uninitialized pixels, so the fill is what gives them defined values. The buffer
// must be open for writing before save can encode into it.
QByteArray pngBytes() {
  QImage image(16, 9, QImage::Format_RGB32);
  image.fill(QColor(0x2f, 0x6b, 0xff));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

TEST_F(QiniuUpload, AFormUploadStoresTheBytesUnderTheStoragesHashAndTheAddressGivesThemBack) {
  // The published hash of the 4 bytes "etag".
  const auto small = upload(keysConfig(), writeFile(QStringLiteral("etag.txt"), "etag"), QStringLiteral("t/etag.txt"));
  ASSERT_TRUE(small.ok()) << small.error().toStdString();
  // A fixed value, so this check does not lean on independentQetag. The leading byte 0x16 is
  // 00010110 in binary; its first six bits, 000101, are 5, which Base64 writes as F.
  EXPECT_EQ(small.value().hash, QStringLiteral("FpLiADEaVoALPkdb8tJEJyRTXoe_"));

  const QByteArray picture = pngBytes();
  const QString key = QStringLiteral("feedback/10001/shot.png");
  const auto stored = upload(keysConfig(), writeFile(QStringLiteral("shot.png"), picture), key);
  ASSERT_TRUE(stored.ok()) << stored.error().toStdString();
  EXPECT_EQ(stored.value().key, key);
  EXPECT_EQ(stored.value().hash, test::independentQetag(picture));
  EXPECT_EQ(stored.value().url, service.baseUrl() + QStringLiteral("/files/feedback/10001/shot.png"));

  const test::Fetched back = fetch(stored.value().url);
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.body, picture);
  EXPECT_EQ(back.contentType, QStringLiteral("image/png"));
  // Two uploads so far, one POST each. The fetch above is not listed because its path starts with
  // /files.
  EXPECT_EQ(storageRequests(service), (QStringList{QStringLiteral("POST /upload"), QStringLiteral("POST /upload")}));
  // A key that was never stored gives 404, so the 200 above is an answer about that object and not
  // one given for every address.
  EXPECT_EQ(fetch(service.baseUrl() + QStringLiteral("/files/feedback/10001/other.png")).status, 404);

  // Exactly 4 MB is still one form upload.
  const QByteArray fourMiB = test::patternBytes(4 * kMiB, 4);
  const auto largest = upload(keysConfig(), writeFile(QStringLiteral("4m.bin"), fourMiB), QStringLiteral("t/4m.bin"));
  ASSERT_TRUE(largest.ok()) << largest.error().toStdString();
  EXPECT_EQ(largest.value().hash, test::independentQetag(fourMiB));
  // One more than the two before. In parts, the same 4 MiB would have added three requests (init,
  // one part, complete) and made this 5.
  EXPECT_EQ(storageRequests(service).size(), 3);
}

TEST_F(QiniuUpload, AKeyThatNeedsEncodingIsStoredAsItIsAndItsAddressEncodesIt) {
  // Holds characters that would change the meaning of an address if left as they are: # starts a
  // fragment, ? a query, and % an escape.
  const QString key = QStringLiteral("feedback/10001/截图 #1?v=2&x=100%.png");
  const QByteArray content = test::patternBytes(3000);
  const auto stored = upload(keysConfig(), writeFile(QStringLiteral("a.png"), content), key);
  ASSERT_TRUE(stored.ok()) << stored.error().toStdString();
  EXPECT_EQ(stored.value().key, key);
  // Encoding works on UTF-8 bytes, so each of the two Chinese characters becomes three escapes,
  // while the slashes stay as path separators. The key's own % becomes %25, which keeps it from
  // being read as the start of an escape.
  EXPECT_EQ(
      stored.value().url,
      service.baseUrl() + QStringLiteral("/files/feedback/10001/%E6%88%AA%E5%9B%BE%20%231%3Fv%3D2%26x%3D100%25.png"));
  ASSERT_EQ(storedObjects().size(), 1u);
  EXPECT_EQ(fromUtf8(storedObjects()[0]["key"].get<std::string>()), key);
  EXPECT_EQ(fetch(stored.value().url).body, content);

  // The same key through the multipart upload, whose paths carry it in Base64.
  const QByteArray large = test::patternBytes(5 * kMiB, 5);
  // The suffix makes this a second object beside the first. Its 5 MiB are over the form limit and
  // go as parts of 4 and 1 MiB.
  const QString largeKey = key + QStringLiteral(".big");
  const auto parts = upload(keysConfig(), writeFile(QStringLiteral("b.png"), large), largeKey);
  ASSERT_TRUE(parts.ok()) << parts.error().toStdString();
  EXPECT_EQ(parts.value().key, largeKey);
  EXPECT_EQ(fetch(parts.value().url).body, large);
}

TEST_F(QiniuUpload, A9MBFileGoesInPartsAndComesBackByteForByte) {
  const QByteArray content = test::patternBytes(9 * kMiB, 9);
  const QString key = QStringLiteral("feedback/10001/screen.mp4");
  const auto stored = upload(keysConfig(), writeFile(QStringLiteral("screen.mp4"), content), key);
  ASSERT_TRUE(stored.ok()) << stored.error().toStdString();
  // Content above 4 MiB takes the other form of the hash, built here from the SHA-1s of three
  // blocks, so a part that was lost or swapped would change it.
  EXPECT_EQ(stored.value().hash, test::independentQetag(content));

  const test::Fetched back = fetch(stored.value().url);
  EXPECT_EQ(back.status, 200);
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not 9 MiB of bytes
  // twice.
  EXPECT_TRUE(back.body == content) << "the stored bytes differ";
  EXPECT_EQ(back.contentType, QStringLiteral("video/mp4"));

  // Init, three parts (4 + 4 + 1 MB), complete; no form upload.
  const QString object = QStringLiteral("/upload/buckets/quorvel-demo/objects/") +
                         QString::fromLatin1(qiniuUrlSafeBase64(key.toUtf8())) + QStringLiteral("/uploads");
  const QStringList requests = storageRequests(service);
  // Must stop the test on failure, since the code below takes the entries by position.
  ASSERT_EQ(requests.size(), 5) << requests.join(u'\n').toStdString();
  EXPECT_EQ(requests.first(), QStringLiteral("POST ") + object);
  // The completing request can only follow the last part, so its place is fixed. The slash after
  // the object path tells it from the init request, which ends there.
  EXPECT_TRUE(requests.last().startsWith(QStringLiteral("POST ") + object + u'/')) << requests.last().toStdString();
  QStringList parts = requests.mid(1, 3);
  // Parts travel at the same time and may arrive in any order. Their paths differ only in the
  // final number, so sorting puts them in the order 1, 2, 3.
  parts.sort();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(parts[i].startsWith(QStringLiteral("PUT ") + object + u'/') &&
                parts[i].endsWith(u'/' + QString::number(i + 1)))
        << parts[i].toStdString();
  }
  const Json state = storage();
  EXPECT_GE(state["max_parts_in_flight"].get<int>(), 1);
  // Three parts cannot fill the limit, so this is only a sanity range; the next test puts the
  // limit under load.
  EXPECT_LE(state["max_parts_in_flight"].get<int>(), QiniuUploader::kMaxPartsInFlight);
  ASSERT_EQ(state["objects"].size(), 1u);
  EXPECT_EQ(state["objects"][0]["size"], 9 * kMiB);
}

TEST_F(QiniuUpload, NoMoreThanFivePartsAreInFlightAndSeveralAreAtOnce) {
  // Eight parts, each held 300 ms by the service: a sender without a limit
  // would have six (the network manager's connections per host) in flight.
  service.admin("POST", QStringLiteral("/__admin/storage"), {{"part_delay_ms", 300}});
  // 7 * 4 MiB + 1 is 29,360,129 bytes: seven full parts and an eighth of a single byte.
  const QByteArray content = test::patternBytes(7 * 4 * kMiB + 1, 8);
  const auto stored = upload(keysConfig(), writeFile(QStringLiteral("big.bin"), content), QStringLiteral("t/big.bin"));
  ASSERT_TRUE(stored.ok()) << stored.error().toStdString();
  EXPECT_EQ(stored.value().hash, test::independentQetag(content));
  // The service keeps the highest count it saw, so reading it after the upload gives the peak.
  const int inFlight = storage()["max_parts_in_flight"].get<int>();
  EXPECT_LE(inFlight, QiniuUploader::kMaxPartsInFlight);
  // A sender that waited for each part before the next would peak at 1 and still meet the upper
  // limit.
  EXPECT_GE(inFlight, 2);
  EXPECT_TRUE(fetch(stored.value().url).body == content);
}

TEST_F(QiniuUpload, RefusalsAreTheStoragesAndTheUploadGivesNothingButTheReasonInTheLog) {
  test::LogCapture log;
  const QiniuRuntimeConfig keys = keysConfig();
  // Signs with the valid keys, so a token made here can be refused only for its key or its
  // deadline.
  const auto tokenFor = [&](const QString& key, qint64 deadline) {
    return qiniuUploadToken(keys.accessKey, keys.secretKey, keys.bucket, key, deadline);
  };
  // The size chooses the route: 1000 bytes go as a form, 5 MiB in parts. The reason is the whole
  // error text, expected both in the result and in the log.
  struct Case {
    const char* name;
    QiniuRuntimeConfig config;
    qint64 size;
    const char* reason;
  };
  // Changes a copy of the valid config, so each row departs from it in one field and the refusal
  // has one cause.
  auto with = [&keys](auto change) {
    QiniuRuntimeConfig c = keys;
    change(c);
    return c;
  };
  const Case cases[] = {
      {"signed with another secret key", with([](QiniuRuntimeConfig& c) { c.secretKey = QStringLiteral("wrong"); }),
       1000, "401 bad token"},
      {"another access key", with([](QiniuRuntimeConfig& c) { c.accessKey = QStringLiteral("unknown-ak"); }), 1000,
       "401 bad token"},
      {"a deadline past",
       with([&](QiniuRuntimeConfig& c) { c.readyToken = tokenFor(QStringLiteral("t/x.bin"), now - 60); }), 1000,
       "401 token out of date"},
      {"a deadline past, in parts",
       with([&](QiniuRuntimeConfig& c) { c.readyToken = tokenFor(QStringLiteral("t/x.bin"), now - 60); }), 5 * kMiB,
       "401 token out of date"},
      {"a token of another key",
       with([&](QiniuRuntimeConfig& c) { c.readyToken = tokenFor(QStringLiteral("t/y.bin"), now + 600); }), 1000,
       "403 key doesn't match scope"},
      {"a token of another key, in parts",
       with([&](QiniuRuntimeConfig& c) { c.readyToken = tokenFor(QStringLiteral("t/y.bin"), now + 600); }), 5 * kMiB,
       "403 key doesn't match scope"},
      {"another bucket", with([](QiniuRuntimeConfig& c) { c.bucket = QStringLiteral("other-bucket"); }), 1000,
       "631 no such bucket"},
      // A ready token is used as it is: nothing signed here takes its place.
      {"a ready token that is no token",
       with([](QiniuRuntimeConfig& c) { c.readyToken = QStringLiteral("not:a:token"); }), 1000, "401 bad token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is rewritten for each row; opening it with WriteOnly drops the previous
    // content, so its size is that of the row.
    const QString path = writeFile(QStringLiteral("x.bin"), test::patternBytes(c.size));
    const auto refused = upload(c.config, path, QStringLiteral("t/x.bin"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), QString::fromUtf8(c.reason));
    EXPECT_TRUE(log.contains(QStringLiteral("[Qiniu] upload error: ") + QString::fromUtf8(c.reason)))
        << log.joined().toStdString();
  }
  // Holds for the rows sent in parts too: a refused multipart upload leaves no object behind.
  EXPECT_EQ(storedObjects(), Json::array());
  EXPECT_TRUE(log.contains(QStringLiteral("[Qiniu] start upload key=t/x.bin size=1000")));
  EXPECT_FALSE(log.contains(QStringLiteral("upload done")));

  // Nothing reached the storage without an upload address or a way to a token.
  const auto noKeys = upload(with([](QiniuRuntimeConfig& c) { c.secretKey.clear(); }),
                             writeFile(QStringLiteral("y.bin"), "y"), QStringLiteral("t/y.bin"));
  ASSERT_FALSE(noKeys.ok());
  EXPECT_TRUE(noKeys.error().startsWith(QStringLiteral("no upload token"))) << noKeys.error().toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("[Qiniu] upload error: no upload token")));
  // dir.file only builds the path; nothing was written there, so the upload fails on reading.
  const auto missing = upload(keys, dir.file(QStringLiteral("missing.png")), QStringLiteral("t/m.png"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), QStringLiteral("cannot read the file"));
}

TEST_F(QiniuUpload, TheServicesReadyTokenWorksUnderTheAccountsPrefixOnly) {
  // The sign-in comes first because the upload prefix belongs to an account; the stored token
  // shows that it worked before the config is fetched.
  test::runSync(makeAuth()->guestLogin());
  ASSERT_TRUE(storedToken());
  AppConfig holder(api());
  const std::optional<AppConfigModel> remote = test::runSync(holder.fetch());
  ASSERT_TRUE(remote);
  ASSERT_FALSE(remote->qnUploadToken.isEmpty());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^feedback/\\d+/$")).match(remote->qnUploadPrefix).hasMatch())
      << remote->qnUploadPrefix.toStdString();
  // The demo's storage domains are on its own service address: they come on this one's.
  EXPECT_EQ(remote->qnDomainHttps, service.baseUrl() + QStringLiteral("/files"));
  EXPECT_EQ(remote->qnDomain, service.baseUrl() + QStringLiteral("/files"));
  // The token is three fields joined by colons, and section 2 is the last of them, the policy:
  // JSON in URL-safe Base64.
  const QByteArray policy =
      QByteArray::fromBase64(remote->qnUploadToken.section(u':', 2).toLatin1(), QByteArray::Base64UrlEncoding);
  const Json policyJson = Json::parse(policy.toStdString());
  EXPECT_EQ(policyJson["scope"], "quorvel-demo:" + toUtf8(remote->qnUploadPrefix));
  // With this flag the scope's key part is matched as a prefix, so one token serves many file
  // names.
  EXPECT_EQ(policyJson["isPrefixalScope"], 1);
  const qint64 lifetime = policyJson["deadline"].get<qint64>() - QDateTime::currentSecsSinceEpoch();
  // The token was issued a moment ago for an hour, so a little is already used up: after 2 seconds
  // 3598 remain. The lower bound leaves room for a slow run.
  EXPECT_GT(lifetime, 3500);
  EXPECT_LE(lifetime, 3600);

  // Keys that could not sign: only the ready token can carry the upload.
  QiniuRuntimeConfig config = qiniuConfigFor(remote, deployment);
  // Checked before the secret is spoiled: without the ready token in the config, the uploads below
  // would fail for the wrong reason.
  ASSERT_EQ(config.readyToken, remote->qnUploadToken);
  config.secretKey = QStringLiteral("not-the-secret-key");
  const QByteArray content = pngBytes();
  const QString path = writeFile(QStringLiteral("shot.png"), content);
  const auto stored = upload(config, path, config.keyFor(QStringLiteral("shot.png")));
  ASSERT_TRUE(stored.ok()) << stored.error().toStdString();
  EXPECT_EQ(stored.value().key, remote->qnUploadPrefix + QStringLiteral("shot.png"));
  EXPECT_EQ(fetch(stored.value().url).body, content);

  // The same token must also carry init, part and complete requests, not just a form.
  const auto large = upload(config, writeFile(QStringLiteral("big.bin"), test::patternBytes(5 * kMiB)),
                            config.keyFor(QStringLiteral("big.bin")));
  ASSERT_TRUE(large.ok()) << large.error().toStdString();

  // One key lacks the account folder, one has no prefix at all, and one names the folder of
  // account 1, so the signed-in guest must have another number.
  for (const QString& outside :
       {QStringLiteral("feedback/other.png"), QStringLiteral("shot.png"), QStringLiteral("feedback/1/shot.png")}) {
    const auto refused = upload(config, path, outside);
    ASSERT_FALSE(refused.ok()) << outside.toStdString();
    EXPECT_EQ(refused.error(), QStringLiteral("403 key doesn't match scope"));
  }
  // The prefix's keys are insert-only: other content under a taken key is refused.
  const auto again =
      upload(config, writeFile(QStringLiteral("other.png"), "other"), config.keyFor(QStringLiteral("shot.png")));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), QStringLiteral("614 file exists"));
  // shot.png and big.bin; the refused uploads added nothing.
  EXPECT_EQ(storedObjects().size(), 2u);
}

TEST_F(QiniuUpload, NoLogLineOrRequestRecordHoldsAKeyOrAToken) {
  LoggerController::postInit(true);
  test::LogCapture log;
  const QiniuRuntimeConfig keys = keysConfig();
  // What the uploader signs for these keys with its clock.
  std::vector<QString> secrets = {keys.secretKey, keys.accessKey};
  // The same key, bucket and deadline give the same token, so now + 3600 has to agree with the
  // lifetime the uploader uses. Otherwise the strings searched for would not be the ones it sent.
  for (const char* key : {"t/small.bin", "t/large.bin"}) {
    const QString token =
        qiniuUploadToken(keys.accessKey, keys.secretKey, keys.bucket, QString::fromLatin1(key), now + 3600).value();
    // Each field is searched for on its own, so a line holding just the signature or just the
    // policy is found too.
    for (const QString& part : token.split(u':')) secrets.push_back(part);
  }
  // One upload by form and one in parts, so the log lines of both routes are covered; the two
  // refused uploads below add those of failures.
  ASSERT_TRUE(upload(keys, writeFile(QStringLiteral("s.bin"), "small"), QStringLiteral("t/small.bin")).ok());
  ASSERT_TRUE(
      upload(keys, writeFile(QStringLiteral("l.bin"), test::patternBytes(5 * kMiB)), QStringLiteral("t/large.bin"))
          .ok());
  QiniuRuntimeConfig wrong = keys;
  wrong.secretKey = QStringLiteral("wrong-secret-key-0123456789");
  secrets.push_back(wrong.secretKey);
  EXPECT_FALSE(upload(wrong, writeFile(QStringLiteral("w.bin"), "w"), QStringLiteral("t/w.bin")).ok());
  QiniuRuntimeConfig ready = keys;
  ready.readyToken = QStringLiteral("ready-ak:ready-signature:ready-policy");
  secrets.push_back(*ready.readyToken);
  EXPECT_FALSE(upload(ready, writeFile(QStringLiteral("r.bin"), "r"), QStringLiteral("t/r.bin")).ok());

  // Shows that the capture was receiving lines, without which finding no secret would prove
  // nothing.
  EXPECT_TRUE(log.contains(QStringLiteral("[Qiniu] upload done key=t/large.bin hash=")));
  // Nor does the service's list of the requests it received hold one.
  const std::string requests = service.admin("GET", QStringLiteral("/__admin/requests")).dump();
  // The masked form must be present, which shows that the record does mention the authorization
  // and hides its value.
  EXPECT_NE(requests.find("UpToken <masked>"), std::string::npos);
  for (const QString& secret : secrets) {
    // An empty string is found in any text and a very short one could turn up by chance, so the
    // search needs strings of some length.
    ASSERT_GE(secret.size(), 8);
    EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.joined().toStdString();
    EXPECT_EQ(requests.find(toUtf8(secret)), std::string::npos) << secret.toStdString();
  }
}
