// The storage protocol's pure parts on the client: the upload token against
// the storage's published example and a vector of our own, the upload config
// put together from the remote configuration and the deployment, the public
// address of a key, and the readers of the storage's answers.

#include "app/core/upload/qiniu_answers.h"
#include "app/core/upload/qiniu_public_address.h"
#include "app/core/upload/qiniu_runtime_config.h"
#include "app/core/upload/qiniu_upload_token.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The storage's documented example: the put policy of "my-bucket:sunflower.jpg"
// with a returnBody, its URL-safe Base64, and the token of MY_ACCESS_KEY /
// MY_SECRET_KEY (signature c10e287f2b1e7f547b20a9ebce2aada26ab20ef2).
const char* const kPublishedPolicy =
    R"({"scope":"my-bucket:sunflower.jpg","deadline":1451491200,"returnBody":"{\"name\":$(fname),\"size\":$(fsize),\"w\":$(imageInfo.width),\"h\":$(imageInfo.height),\"hash\":$(etag)}"})";
// Keeps its "==" at the end: the padding is part of the signed text and of the token.
const char* const kPublishedEncodedPolicy =
    "eyJzY29wZSI6Im15LWJ1Y2tldDpzdW5mbG93ZXIuanBnIiwiZGVhZGxpbmUiOjE0NTE0OTEyMDAsInJldHVybkJvZHkiOiJ7XCJuYW1lXCI6JChmbm"
    "FtZSksXCJzaXplXCI6JChmc2l6ZSksXCJ3XCI6JChpbWFnZUluZm8ud2lkdGgpLFwiaFwiOiQoaW1hZ2VJbmZvLmhlaWdodCksXCJoYXNoXCI6JChl"
    "dGFnKX0ifQ==";

}  // namespace

TEST(QiniuUploadToken, SignsThePublishedExample) {
  EXPECT_EQ(qiniuUrlSafeBase64(QByteArray(kPublishedPolicy)), QByteArray(kPublishedEncodedPolicy));
  // Signs the expected constant and not the result of the line above, so an encoding error and a
  // signing error show up separately. The token is access key, signature and encoded policy,
  // joined by colons.
  EXPECT_EQ(qiniuSignedToken(text("MY_ACCESS_KEY"), text("MY_SECRET_KEY"), kPublishedEncodedPolicy),
            text("MY_ACCESS_KEY:wQ4ofysef1R7IKnrziqtomqyDvI=:") + text(kPublishedEncodedPolicy));
}

TEST(QiniuUploadToken, IsTheUrlSafeTokenOfAPolicyOfScopeAndDeadlineOnly) {
  // The signature's standard Base64 is "w7lW2XTtKGywnsSGf+wQfgJZSSw=": a "+" here
  // would break the token in a form field and a header.
  const std::optional<QString> token =
      qiniuUploadToken(text("quorvel-access-key"), text("quorvel-secret-key"), text("quorvel-demo"),
                       text("feedback/10001/shot-0.png"), 1767225600);
  ASSERT_TRUE(token);
  EXPECT_EQ(*token,
            text("quorvel-access-key:w7uE6LLbBYdokoASa-dGegYKYXc=:"
                 "eyJzY29wZSI6InF1b3J2ZWwtZGVtbzpmZWVkYmFjay8xMDAwMS9zaG90LTAucG5nIiwiZGVhZGxpbmUiOjE3NjcyMjU2MDB9"));
  // Section 2 runs from after the second colon to the end, which is the whole policy, as URL-safe
  // Base64 has no colon. The decoding option is needed for "-" and "_", which stand in for "+" and
  // "/".
  const QByteArray policy =
      QByteArray::fromBase64(token->section(QLatin1Char(':'), 2).toLatin1(), QByteArray::Base64UrlEncoding);
  // Compared as bytes, because the signature covers the exact text: another member order or an
  // added space would change the token. The scope is bucket, colon, key.
  EXPECT_EQ(policy, QByteArray(R"({"scope":"quorvel-demo:feedback/10001/shot-0.png","deadline":1767225600})"));

  // A key outside ASCII is signed in UTF-8 and decodes back.
  const std::optional<QString> chinese =
      qiniuUploadToken(text("ak"), text("sk"), text("b"), text("反馈/截图 1.png"), 1767225600);
  ASSERT_TRUE(chinese);
  EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(chinese->section(QLatin1Char(':'), 2).toLatin1(),
                                                     QByteArray::Base64UrlEncoding)),
            text(R"({"scope":"b:反馈/截图 1.png","deadline":1767225600})"));

  // An access key with a colon would shift the parts: "a:k" gives "a:k:signature:policy", where
  // the second part reads as "k" and the policy no longer starts after the second colon. The other
  // cases each leave one value empty.
  struct Case {
    const char* name;
    const char* accessKey;
    const char* secretKey;
    const char* bucket;
    const char* key;
  } refused[] = {
      {"no access key", "", "sk", "b", "k"},
      {"no secret key", "ak", "", "b", "k"},
      {"no bucket", "ak", "sk", "", "k"},
      {"no key", "ak", "sk", "b", ""},
      {"access key with a colon", "a:k", "sk", "b", "k"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(qiniuUploadToken(text(c.accessKey), text(c.secretKey), text(c.bucket), text(c.key), 1), std::nullopt)
        << c.name;
  }
}

// The choice is made for each value on its own, so one configuration can mix both sources.
TEST(QiniuRuntimeConfig, TakesEachRemoteValueAndTheDeploymentsWhereTheRemoteOneIsEmpty) {
  DeploymentSettings deployment;
  deployment.storageAccessKey = text("dep-ak");
  deployment.storageSecretKey = text("dep-sk");
  deployment.storageBucket = text("dep-bucket");
  deployment.storageDomain = text("http://dep.example/files");
  deployment.storageHttpsDomain = text("https://dep.example/files");
  deployment.storageUploadUrl = text("https://up.dep.example");

  AppConfigModel full;
  full.qnAk = text("rem-ak");
  full.qnSk = text("rem-sk");
  full.qnBucket = text("rem-bucket");
  full.qnDomain = text("http://rem.example");
  full.qnDomainHttps = text("https://rem.example");
  // Sets one value only, to show that a remote bucket does not bring the remote keys or domains
  // with it.
  AppConfigModel bucketOnly;
  bucketOnly.qnBucket = text("rem-bucket");
  AppConfigModel withToken = full;
  withToken.qnUploadToken = text("rem-ak:sig:policy");
  withToken.qnUploadPrefix = text("feedback/7/");

  // The members are given by position and most have the same type, so two swapped values would
  // still compile. The order is access key, secret key, bucket, domain, HTTPS domain, upload
  // address, ready token and key prefix.
  const QiniuRuntimeConfig fromDeployment{text("dep-ak"),
                                          text("dep-sk"),
                                          text("dep-bucket"),
                                          text("http://dep.example/files"),
                                          text("https://dep.example/files"),
                                          text("https://up.dep.example"),
                                          std::nullopt,
                                          std::nullopt};
  // The upload address still comes from the deployment, although the remote model fills both keys,
  // the bucket and both domains.
  QiniuRuntimeConfig fromRemote{text("rem-ak"),
                                text("rem-sk"),
                                text("rem-bucket"),
                                text("http://rem.example"),
                                text("https://rem.example"),
                                text("https://up.dep.example"),
                                std::nullopt,
                                std::nullopt};
  QiniuRuntimeConfig mixed = fromDeployment;
  mixed.bucket = text("rem-bucket");
  // A ready token comes in addition: the remote keys stay in the result beside it.
  QiniuRuntimeConfig ready = fromRemote;
  ready.readyToken = text("rem-ak:sig:policy");
  ready.keyPrefix = text("feedback/7/");

  struct Case {
    const char* name;
    // An unset optional and a model with empty members must give the same result.
    std::optional<AppConfigModel> remote;
    QiniuRuntimeConfig expected;
  } cases[] = {
      {"no remote configuration", std::nullopt, fromDeployment},
      {"remote configuration with every member empty", AppConfigModel{}, fromDeployment},
      {"remote configuration with a bucket only", bucketOnly, mixed},
      {"remote configuration with every value", full, fromRemote},
      {"remote configuration with a ready token", withToken, ready},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qiniuConfigFor(c.remote, deployment), c.expected) << c.name;
  }
  // The prefix is put in front as it stands, so it has to bring its own closing slash. Without a
  // prefix the name is the whole key.
  EXPECT_EQ(ready.keyFor(text("a.png")), text("feedback/7/a.png"));
  EXPECT_EQ(fromRemote.keyFor(text("a.png")), text("a.png"));
}

// Slashes in the key stay as separators, and a slash at the end of the domain is not doubled. "#"
// and "?" must be encoded, or the rest of the key would be read as a fragment or query. "%" is
// encoded too, so "%41" becomes "%2541" and is not mistaken for an encoded "A". Characters outside
// ASCII go by UTF-8 bytes: 截 becomes "%E6%88%AA".
TEST(QiniuPublicAddress, EncodesEachSegmentOfTheKey) {
  struct Case {
    const char* domain;
    const char* key;
    const char* address;
  } cases[] = {
      {"https://files.example.com", "feedback/1/a.png", "https://files.example.com/feedback/1/a.png"},
      {"https://files.example.com/", "a.png", "https://files.example.com/a.png"},
      {"http://127.0.0.1:8/files", "feedback/1/截图 #2?x=%41.png",
       "http://127.0.0.1:8/files/feedback/1/%E6%88%AA%E5%9B%BE%20%232%3Fx%3D%2541.png"},
      {"https://f.example", "a+b&c/~d-e_f.g", "https://f.example/a%2Bb%26c/~d-e_f.g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qiniuPublicAddress(text(c.domain), text(c.key)), text(c.address)) << c.key;
  }
}

TEST(QiniuAnswers, ReadOnlySuccessfulAnswersWithTheirMembers) {
  EXPECT_EQ(readQiniuStoredAnswer(200, R"({"hash":"Fh8x","key":"a/b.png"})").value(),
            (QiniuStoredAnswer{text("Fh8x"), text("a/b.png")}));
  EXPECT_EQ(readQiniuInitAnswer(200, R"({"uploadId":"5df9","expireAt":1576659776})").value(),
            (QiniuInitAnswer{text("5df9"), 1576659776}));
  // The expiry may be missing and then reads as 0, while a missing upload id is a failure, as
  // checked below.
  EXPECT_EQ(readQiniuInitAnswer(200, R"({"uploadId":"5df9"})").value(), (QiniuInitAnswer{text("5df9"), 0}));
  EXPECT_EQ(readQiniuPartAnswer(200, R"({"etag":"Fu","md5":"e2fc"})").value(),
            (QiniuPartAnswer{text("Fu"), text("e2fc")}));

  // The failure text is the status, followed by the service's error text if the body has one: 401
  // gives "401 token out of date", an HTML page with 502 just "502". A line break in the error
  // becomes a space, which keeps the text on one line. A 200 without usable members is a failure
  // too, and an empty key counts as missing.
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* failure;
  } refused[] = {
      {"expired token", 401, R"({"error":"token out of date"})", "401 token out of date"},
      {"outside the scope", 403, R"({"error":"key doesn't match scope"})", "403 key doesn't match scope"},
      {"unknown upload", 612, R"({"error":"no such uploadId"})", "612 no such uploadId"},
      {"no error text", 502, "<html>bad gateway</html>", "502"},
      {"error text over lines", 400, "{\"error\":\"bad\\nrequest\"}", "400 bad request"},
      {"success without hash", 200, R"({"key":"a"})", "200 unreadable answer: no \"hash\" or \"key\""},
      {"success with an empty key", 200, R"({"hash":"h","key":""})", "200 unreadable answer: no \"hash\" or \"key\""},
      {"success that is no JSON object", 200, "[1]", "200 unreadable answer: not a JSON object"},
  };
  for (const Case& c : refused) {
    const auto read = readQiniuStoredAnswer(c.status, c.body);
    // Must stop here on success, since error() below is meant for a failed read.
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), text(c.failure)) << c.name;
  }
  // The other two readers follow the same rules and name their own member. The number 7 is not
  // accepted as an upload id: a value of the wrong type counts as missing.
  EXPECT_EQ(readQiniuInitAnswer(200, R"({"uploadId":7})").error(), text("200 unreadable answer: no \"uploadId\""));
  EXPECT_EQ(readQiniuPartAnswer(200, R"({"md5":"x"})").error(), text("200 unreadable answer: no \"etag\""));
  EXPECT_EQ(readQiniuPartAnswer(612, R"({"error":"no such uploadId"})").error(), text("612 no such uploadId"));
}
