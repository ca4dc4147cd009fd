// The object storage of the deployment's storage settings, as its published
// upload protocol has it: the form upload, the multipart upload (v2), upload
// tokens checked like the storage checks them, and the stored objects served
// back on the storage domain's path.

#include "reference_service.h"
#include "service_crypto.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace quorvel::service {

namespace {

// The block size of qetag(). Changing it changes the hash of content longer than one block.
constexpr std::size_t kBlockSize = 4 * 1024 * 1024;
constexpr std::size_t kSmallestPart = 1024 * 1024;  // every part but the last
constexpr long long kUploadLifetimeSeconds = 7 * 24 * 60 * 60;
constexpr int kLargestPartNumber = 10000;
const char* const kDefaultMimeType = "application/octet-stream";

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// CRYPTO_memcmp takes the same time wherever the texts differ, which suits comparing signatures.
// It reads a.size() bytes of both, so the lengths have to be compared first.
bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// Callers rely on this to count the pieces and to reject empty ones.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // The replace handler matters because strings such as keys come from requests: invalid UTF-8
  // becomes the replacement character, where the default handler would throw.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// What the storage answers a refused request: the status and {"error": ...}.
struct Refusal {
  int status;
  std::string error;
};

void refuse(httplib::Response& res, const Refusal& refusal) {
  sendJson(res, refusal.status, {{"error", refusal.error}});
}

const Refusal kNoToken{401, "token not specified"};
const Refusal kBadToken{401, "bad token"};
const Refusal kExpiredToken{401, "token out of date"};
const Refusal kOutOfScope{403, "key doesn't match scope"};
const Refusal kNoSuchBucket{631, "no such bucket"};
const Refusal kNoSuchUpload{612, "no such uploadId"};
const Refusal kFileExists{614, "file exists"};

// What an upload token allows.
struct Grant {
  // Empty when the scope names just a bucket, which allows any key.
  std::optional<std::string> key;  // the scope's key, or key prefix
  bool prefixal = false;           // "isPrefixalScope": 1
  bool insertOnly = false;         // "insertOnly" not 0
};

// The key an object is stored under: the one given, or else its hash, as the
// grant allows it. A scope of one key allows that key only (and must be
// named); a prefixal scope keys that start with its prefix; a bucket any key.
std::variant<std::string, Refusal> grantedKey(const Grant& grant, const std::optional<std::string>& given,
                                              const std::string& hash) {
  // With the exact scope "a/b", only the given key "a/b" passes, and leaving the key out is
  // refused. With the prefix "img/", "img/1.png" passes; without a given key, the hash itself
  // would have to start with "img/".
  if (grant.key && !grant.prefixal && (!given || *given != *grant.key)) return kOutOfScope;
  const std::string key = given ? *given : hash;
  if (grant.key && grant.prefixal && !startsWith(key, *grant.key)) return kOutOfScope;
  return key;
}

// A key given in the request may be refused before the content is there.
std::optional<Refusal> refusedKey(const Grant& grant, const std::optional<std::string>& given) {
  if (!given && !(grant.key && !grant.prefixal)) return std::nullopt;  // decided by the hash later
  // The empty hash is never used as a key here: either a key was given, or the scope is exact and
  // the missing key is refused first.
  auto key = grantedKey(grant, given, std::string());
  if (const Refusal* refusal = std::get_if<Refusal>(&key)) return *refusal;
  return std::nullopt;
}

struct StoredObject {
  std::string data;
  std::string mimeType;
  std::string hash;
};

struct UploadedPart {
  std::string data;
  std::string etag;
};

// One upload between its start and its completion. Parts are keyed by number, so they may arrive
// in any order and sending a number again replaces the earlier content.
struct MultipartUpload {
  std::string bucket;
  std::string encodedKey;  // as in the path ("~": none)
  std::optional<std::string> key;
  long long expireAt = 0;
  std::map<int, UploadedPart> parts;
};

// The path of a multipart upload request below "/upload/buckets/":
// <bucket>/objects/<encoded key>/uploads[/<uploadId>[/<partNumber>]].
struct UploadPath {
  std::string bucket;
  std::string encodedKey;
  std::optional<std::string> key;
  std::string uploadId;
  std::string partNumber;
};

// `segments` is the exact number of pieces wanted: 4 to start an upload, 5 to complete it, 6 for a
// part. So "media/objects/~/uploads/ab12/3" fits 6, with no key, the upload id "ab12" and the part
// number "3". The size is tested first, which makes the fixed indexes valid.
std::optional<UploadPath> uploadPathOf(const std::string& rest, std::size_t segments) {
  const std::vector<std::string> parts = split(rest, '/');
  if (parts.size() != segments || parts[1] != "objects" || parts[3] != "uploads") return std::nullopt;
  for (const std::string& part : parts) {
    if (part.empty()) return std::nullopt;
  }
  UploadPath path;
  path.bucket = parts[0];
  path.encodedKey = parts[2];
  // "~" leaves the key unset. Anything else has to decode to a non-empty key, so an undecodable
  // one makes the whole path invalid.
  if (path.encodedKey != "~") {
    path.key = urlSafeBase64Decode(path.encodedKey);
    if (!path.key || path.key->empty()) return std::nullopt;
  }
  if (segments > 4) path.uploadId = parts[4];
  if (segments > 5) path.partNumber = parts[5];
  return path;
}

// Holds finished objects and open multipart uploads in memory. Every upload request passes
// admit(), directly or through admitHeader(), before anything is stored. A form upload goes
// straight to storeObject(); a multipart one goes through initUpload(), putPart() and complete(),
// which joins the parts and then calls storeObject(). Handlers can run in parallel: mutex_ guards
// both maps, while the counters and the delay are atomics. The settings are held by reference and
// must outlive this object.
class Storage {
 public:
  explicit Storage(const ServiceSettings& settings) : settings_(settings) {}

  // POST /upload: multipart/form-data with "token", "key" (optional) and "file".
  void formUpload(const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data()) return refuse(res, {400, "invalid multipart format"});
    if (!req.has_file("token")) return refuse(res, kNoToken);
    auto grant = admit(req.get_file_value("token").content);
    if (const Refusal* refusal = std::get_if<Refusal>(&grant)) return refuse(res, *refusal);
    if (!req.has_file("file")) return refuse(res, {400, "file not specified"});
    const httplib::MultipartFormData file = req.get_file_value("file");
    std::optional<std::string> key;
    // An empty "key" field counts as no key, so the object is named by its hash where the grant
    // allows that.
    if (req.has_file("key") && !req.get_file_value("key").content.empty()) key = req.get_file_value("key").content;
    // An early answer from the key alone. Keys that depend on the hash are judged in
    // storeObject(), which repeats the check in full.
    if (auto refusal = refusedKey(std::get<Grant>(grant), key)) return refuse(res, *refusal);
    store(res, std::get<Grant>(grant), key, file.content, file.content_type);
  }

  // POST .../uploads: a new multipart upload, {"uploadId", "expireAt"}.
  void initUpload(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
    const std::optional<UploadPath> path = uploadPathOf(rest, 4);
    if (!path) return refuse(res, {400, "invalid upload path"});
    auto grant = admitHeader(req);
    if (const Refusal* refusal = std::get_if<Refusal>(&grant)) return refuse(res, *refusal);
    if (path->bucket != settings_.storageBucket) return refuse(res, kNoSuchBucket);
    if (auto refusal = refusedKey(std::get<Grant>(grant), path->key)) return refuse(res, *refusal);
    // The key is fixed here. Later requests have to repeat the same bucket and encoded key, which
    // findUpload() compares.
    MultipartUpload upload{path->bucket, path->encodedKey, path->key, nowSeconds() + kUploadLifetimeSeconds, {}};
    // 12 random bytes give an id of 24 hex digits, which contains no "/" and so stays one path
    // segment.
    const std::string id = hex(randomBytes(12));
    {
      std::lock_guard lock(mutex_);
      uploads_[id] = upload;
    }
    sendJson(res, 200, {{"uploadId", id}, {"expireAt", upload.expireAt}});
  }

  // PUT .../uploads/<uploadId>/<partNumber>: one part, {"etag", "md5"}.
  void putPart(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
    // Declared first, so the count covers the delay and the whole handling, and drops again on
    // every return, refusals included.
    InFlight counted(*this);
    if (const int delay = partDelayMs_.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const std::optional<UploadPath> path = uploadPathOf(rest, 6);
    if (!path) return refuse(res, {400, "invalid upload path"});
    auto grant = admitHeader(req);
    if (const Refusal* refusal = std::get_if<Refusal>(&grant)) return refuse(res, *refusal);
    const std::string& number = path->partNumber;
    // The order of the tests protects std::stoi: at most five characters, all digits, can neither
    // overflow nor throw. The path check has already ruled out an empty number. "00012" counts as
    // 12, while "0" and "10001" are refused.
    if (number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos || std::stoi(number) < 1 ||
        std::stoi(number) > kLargestPartNumber) {
      return refuse(res, {400, "partNum should be set from 1 to 10000"});
    }
    const std::string md5 = md5Hex(req.body);
    // The header is optional. It is compared as hexadecimal text, in either letter case.
    if (const std::string given = req.get_header_value("Content-MD5"); !given.empty() && !sameHex(given, md5)) {
      return refuse(res, {406, "hash not match"});
    }
    // Both hashes are computed before the lock is taken, so parallel parts don't wait for each
    // other's hashing.
    const std::string etag = qetag(req.body);
    std::lock_guard lock(mutex_);
    MultipartUpload* upload = findUpload(*path);
    if (!upload) return refuse(res, kNoSuchUpload);
    // The token may differ from the one that started the upload, so its scope is checked against
    // the upload's key again.
    if (auto refusal = refusedKey(std::get<Grant>(grant), upload->key)) return refuse(res, *refusal);
    upload->parts[std::stoi(number)] = UploadedPart{req.body, etag};
    sendJson(res, 200, {{"etag", etag}, {"md5", md5}});
  }

  // POST .../uploads/<uploadId> {"parts": [{"partNumber", "etag"}...],
  // "fname"?, "mimeType"?}: the object of the listed parts, {"hash", "key"}.
  void complete(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
    const std::optional<UploadPath> path = uploadPathOf(rest, 5);
    if (!path) return refuse(res, {400, "invalid upload path"});
    auto grant = admitHeader(req);
    if (const Refusal* refusal = std::get_if<Refusal>(&grant)) return refuse(res, *refusal);
    const Json body = Json::parse(req.body, nullptr, false);
    // A body that failed to parse is a discarded value, not an object, so it is refused here too.
    if (!body.is_object() || !body.contains("parts") || !body["parts"].is_array() || body["parts"].empty()) {
      return refuse(res, {400, "invalid parts"});
    }
    std::string mimeType = kDefaultMimeType;
    if (auto it = body.find("mimeType"); it != body.end() && it->is_string() && !it->get<std::string>().empty()) {
      mimeType = it->get<std::string>();
    }

    std::string data;
    std::optional<std::string> key;
    {
      std::lock_guard lock(mutex_);
      MultipartUpload* upload = findUpload(*path);
      if (!upload) return refuse(res, kNoSuchUpload);
      // Numbers must rise strictly from at least 1, but gaps are fine: 1, 3, 7 passes, while 2, 2
      // and 3, 1 are refused. This also rules out listing a part twice.
      int last = 0;
      const Json& parts = body["parts"];
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const Json& entry = parts[i];
        if (!entry.is_object() || !entry.contains("partNumber") || !entry["partNumber"].is_number_integer() ||
            !entry.contains("etag") || !entry["etag"].is_string()) {
          return refuse(res, {400, "invalid parts"});
        }
        const long long number = entry["partNumber"].get<long long>();
        // The range is checked on the long long, before the conversion to int below could change
        // the value.
        if (number <= last || number > kLargestPartNumber) return refuse(res, {400, "invalid part order"});
        last = int(number);
        auto part = upload->parts.find(last);
        if (part == upload->parts.end() || part->second.etag != entry["etag"].get<std::string>()) {
          return refuse(res, {400, "invalid part etag"});
        }
        // The minimum size is checked here because only the finished list tells which part is
        // last; putPart() can't know. A single listed part may have any size.
        if (i + 1 < parts.size() && part->second.data.size() < kSmallestPart) {
          return refuse(res, {400, "part too small"});
        }
        // Copied rather than moved: if a later part or the store is refused, the upload still has
        // its parts and the client can try again.
        data += part->second.data;
      }
      // Copied out because `upload` must not be used once the lock is released.
      key = upload->key;
    }
    // Runs without the lock, since storeObject() takes the same mutex and std::mutex can't be
    // locked twice by one thread.
    std::variant<Json, Refusal> stored = storeObject(std::get<Grant>(grant), key, std::move(data), mimeType);
    // A refusal returns before the erase below, so the upload stays open, for instance after "file
    // exists".
    if (const Refusal* refusal = std::get_if<Refusal>(&stored)) return refuse(res, *refusal);
    {
      std::lock_guard lock(mutex_);
      uploads_.erase(path->uploadId);  // completed: the id is no longer valid
    }
    sendJson(res, 200, std::get<Json>(stored));
  }

  // GET /files/<key>: the stored bytes.
  void serve(const std::string& key, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(key);
    if (it == objects_.end()) return refuse(res, {404, "Document not found"});
    res.status = 200;
    res.set_content(it->second.data, it->second.mimeType.empty() ? kDefaultMimeType : it->second.mimeType);
  }

  Json adminList() {
    std::lock_guard lock(mutex_);
    Json objects = Json::array();
    for (const auto& [key, object] : objects_) {
      objects.push_back({{"key", key}, {"size", object.data.size()}, {"hash", object.hash}});
    }
    return Json{{"objects", std::move(objects)}, {"max_parts_in_flight", maxPartsInFlight_.load()}};
  }

  Json adminSet(const Json& body) {
    // A missing or non-integer delay counts as 0, so posting an empty object turns the delay off.
    // The clamp works on long long before narrowing to int: 15000 becomes 10000 and -5 becomes 0.
    const int delay = body.is_object() && body.contains("part_delay_ms") && body["part_delay_ms"].is_number_integer()
                          ? int(std::clamp<long long>(body["part_delay_ms"].get<long long>(), 0, 10000))
                          : 0;
    partDelayMs_ = delay;
    return Json{{"ok", true}, {"part_delay_ms", delay}};
  }

  Json adminClear() {
    std::lock_guard lock(mutex_);
    objects_.clear();
    uploads_.clear();
    // The maximum starts afresh, but partsInFlight_ is left alone: requests still running will
    // decrement it, and zeroing it would take it below 0.
    maxPartsInFlight_ = 0;
    partDelayMs_ = 0;
    return Json{{"ok", true}};
  }

 private:
  // Counts the part requests being handled at the same moment.
  class InFlight {
   public:
    explicit InFlight(Storage& storage) : storage_(storage) {
      const int now = ++storage_.partsInFlight_;
      int seen = storage_.maxPartsInFlight_.load();
      // Raises the maximum to `now` unless it is already as high. A failed exchange loads the
      // current value into `seen`: if this thread has 3 and another has just stored 4, `seen`
      // becomes 4 and the loop ends without lowering it.
      while (now > seen && !storage_.maxPartsInFlight_.compare_exchange_weak(seen, now)) {
      }
    }
    ~InFlight() { --storage_.partsInFlight_; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

   private:
    Storage& storage_;
  };

  // Only `a` is lower-cased, so `b` must already be lower case, as md5Hex() returns it.
  static bool sameHex(std::string a, const std::string& b) {
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return a == b;
  }

  // What the token allows, or why it is refused: its three parts, the access
  // key, the signature by the secret key, the policy, its deadline and its
  // bucket, in that order.
  std::variant<Grant, Refusal> admit(const std::string& token) const {
    if (token.empty()) return kNoToken;
    const std::vector<std::string> parts = split(token, ':');
    // Unconfigured keys refuse every token; with an empty secret, anyone could compute a matching
    // signature.
    if (parts.size() != 3 || settings_.storageAccessKey.empty() || settings_.storageSecretKey.empty()) {
      return kBadToken;
    }
    if (!sameText(parts[0], settings_.storageAccessKey)) return kBadToken;
    // The signature covers the encoded policy text as sent, not the decoded JSON. The policy is
    // decoded and parsed only after the signature matches.
    const std::string signature = urlSafeBase64Encode(hmacSha1(settings_.storageSecretKey, parts[2]));
    if (!sameText(parts[1], signature)) return kBadToken;
    const std::optional<std::string> decoded = urlSafeBase64Decode(parts[2]);
    const Json policy = decoded ? Json::parse(*decoded, nullptr, false) : Json();
    if (!policy.is_object() || !policy.contains("scope") || !policy["scope"].is_string() ||
        !policy.contains("deadline") || !policy["deadline"].is_number_integer()) {
      return kBadToken;
    }
    // A token is still good in the second of its deadline.
    if (policy["deadline"].get<long long>() < nowSeconds()) return kExpiredToken;
    const std::string scope = policy["scope"].get<std::string>();
    // Only the first colon separates: "media:a:b" means bucket "media" and key "a:b". Without a
    // colon, substr() takes the whole scope as the bucket and the key stays unset.
    const std::size_t colon = scope.find(':');
    if (scope.substr(0, colon) != settings_.storageBucket) return kNoSuchBucket;
    Grant grant;
    if (colon != std::string::npos) grant.key = scope.substr(colon + 1);
    grant.prefixal = policy.value("isPrefixalScope", 0) == 1;
    grant.insertOnly = policy.value("insertOnly", 0) != 0;
    return grant;
  }

  // The token of "Authorization: UpToken <token>".
  std::variant<Grant, Refusal> admitHeader(const httplib::Request& req) const {
    const std::string authorization = req.get_header_value("Authorization");
    if (authorization.empty()) return kNoToken;
    if (!startsWith(authorization, "UpToken ")) return kBadToken;
    // 8 is the length of "UpToken ", including its space.
    return admit(authorization.substr(8));
  }

  // The upload of the path: its id known, and its bucket and key the same.
  // Called with mutex_ held.
  MultipartUpload* findUpload(const UploadPath& path) {
    // An expired upload is treated like an unknown id. The pointer returned leads into uploads_,
    // so it may be used only while the caller still holds the lock.
    auto it = uploads_.find(path.uploadId);
    if (it == uploads_.end() || it->second.expireAt < nowSeconds() || it->second.bucket != path.bucket ||
        it->second.encodedKey != path.encodedKey) {
      return nullptr;
    }
    return &it->second;
  }

  void store(httplib::Response& res, const Grant& grant, const std::optional<std::string>& key, std::string data,
             const std::string& mimeType) {
    std::variant<Json, Refusal> stored =
        storeObject(grant, key, std::move(data), mimeType.empty() ? kDefaultMimeType : mimeType);
    if (const Refusal* refusal = std::get_if<Refusal>(&stored)) return refuse(res, *refusal);
    sendJson(res, 200, std::get<Json>(stored));
  }

  // Stores the object; an existing object of other content stays unless the
  // grant names exactly its key (and is not insert-only).
  std::variant<Json, Refusal> storeObject(const Grant& grant, const std::optional<std::string>& given, std::string data,
                                          const std::string& mimeType) {
    // Hashing can take a while for large data, so it is done before the lock is taken.
    const std::string hash = qetag(data);
    auto key = grantedKey(grant, given, hash);
    if (const Refusal* refusal = std::get_if<Refusal>(&key)) return *refusal;
    const std::string& name = std::get<std::string>(key);
    // Replacing different content needs a scope that names one exact key. Bucket-wide and prefixal
    // grants can only add objects.
    const bool overwrite = grant.key && !grant.prefixal && !grant.insertOnly;
    std::lock_guard lock(mutex_);
    // Sending the same content again succeeds under any grant that allows the key, and stores it
    // anew with the MIME type now given. Lookup and assignment share one lock, so two uploads
    // can't both find the key free.
    if (auto it = objects_.find(name); it != objects_.end() && it->second.hash != hash && !overwrite) {
      return kFileExists;
    }
    objects_[name] = StoredObject{std::move(data), mimeType, hash};
    return Json{{"hash", hash}, {"key", name}};
  }

  const ServiceSettings& settings_;
  std::mutex mutex_;
  std::map<std::string, StoredObject> objects_;
  std::map<std::string, MultipartUpload> uploads_;
  std::atomic<int> partsInFlight_{0};
  std::atomic<int> maxPartsInFlight_{0};
  std::atomic<int> partDelayMs_{0};
};

}  // namespace

std::string qetag(const std::string& data) {
  // Data of up to exactly one block, empty data included, is hashed directly. Longer data is
  // hashed block by block, then the joined digests are hashed: 9 MiB gives blocks of 4, 4 and 1
  // MiB, so 3 * 20 = 60 bytes go into the final SHA-1. Either way a prefix byte and 20 digest
  // bytes make 21 bytes, which encode to 28 characters without padding. The differing prefix bytes
  // tell the two forms apart.
  if (data.size() <= kBlockSize) return urlSafeBase64Encode(std::string(1, '\x16') + sha1(data));
  std::string blockDigests;
  for (std::size_t offset = 0; offset < data.size(); offset += kBlockSize) {
    blockDigests += sha1(data.substr(offset, kBlockSize));
  }
  return urlSafeBase64Encode(std::string(1, '\x96') + sha1(blockDigests));
}

std::string storageUploadToken(const ServiceSettings& settings, const Json& policy) {
  // Without both keys no token can be signed, so callers get an empty string and have to expect
  // it.
  if (settings.storageAccessKey.empty() || settings.storageSecretKey.empty()) return {};
  // The counterpart of admit(): the same encoded text is both signed and sent, so the check
  // doesn't depend on how JSON is formatted. URL-safe Base64 contains no ":", which keeps the last
  // two parts separable.
  const std::string encodedPolicy = urlSafeBase64Encode(policy.dump());
  return settings.storageAccessKey + ":" + urlSafeBase64Encode(hmacSha1(settings.storageSecretKey, encodedPolicy)) +
         ":" + encodedPolicy;
}

void addStorageEndpoints(ReferenceService& service) {
  // Every handler holds a share of the one Storage, so it lives as long as any of them and they
  // all see the same objects and uploads.
  auto storage = std::make_shared<Storage>(service.settings());
  service.addPlainEndpoint("POST", "/upload", [storage](const httplib::Request& req, httplib::Response& res) {
    storage->formUpload(req, res);
  });
  service.addPlainPrefixEndpoint(
      "POST", "/upload/buckets/",
      [storage](const httplib::Request& req, const std::string& rest, httplib::Response& res) {
        // Starting and completing an upload are both POSTs under this prefix, so the ending
        // decides: "/uploads" starts one, while an upload id after it completes one. The length
        // test keeps the subtraction from wrapping around on a short path.
        if (rest.size() >= 8 && rest.compare(rest.size() - 8, 8, "/uploads") == 0) {
          storage->initUpload(req, rest, res);
        } else {
          storage->complete(req, rest, res);
        }
      });
  service.addPlainPrefixEndpoint("PUT", "/upload/buckets/",
                                 [storage](const httplib::Request& req, const std::string& rest,
                                           httplib::Response& res) { storage->putPart(req, rest, res); });
  service.addPlainPrefixEndpoint(
      "GET", "/files/",
      [storage](const httplib::Request&, const std::string& key, httplib::Response& res) { storage->serve(key, res); });
  service.addAdminEndpoint("GET", "/__admin/storage",
                           [storage](const httplib::Request&, const Json&) { return storage->adminList(); });
  service.addAdminEndpoint("POST", "/__admin/storage",
                           [storage](const httplib::Request&, const Json& body) { return storage->adminSet(body); });
  service.addAdminEndpoint("DELETE", "/__admin/storage",
                           [storage](const httplib::Request&, const Json&) { return storage->adminClear(); });
}

}  // namespace quorvel::service
