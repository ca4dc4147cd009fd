#pragma once
// ReferenceService: a local implementation of the service HTTP API, for tests
// and the demo. It speaks the protocol exactly as the client expects it:
//
// - Every "/api/..." request must carry "X-App-Key" (the deployment's app key)
//   and a valid "X-App-Ts"/"X-App-Sg" signature (time stamp within 5 minutes);
//   otherwise the reply is the refusing envelope {"code": 4001, "msg":
//   "签名验证失败"}.
// - A bearer token that the service does not know, or a missing token on an
//   endpoint that needs one, is answered 401.
// - "data" of every envelope is encrypted (AES-128-CBC, PKCS#7, Base64) with
//   the deployment's response key and vector.
//
// Admin endpoints for tests: answered for loopback peers only (others get
// 403), and only when the request carries the service's admin key in
// "X-Admin-Key" (see admin_key.h); without it, or with another, the answer is
// 401 {"error": "..."} and nothing changes.
//   POST   /__admin/fault     {"path": "/api/x", ...} sets the fault of a path:
//            "delay_ms", "http_status", "code", "msg", "data" (payload to
//            send instead), "data_text" (a non-JSON text payload), "plain"
//            (send data unencrypted), "undecryptable" (data is not Base64),
//            "body" (a raw body instead of the envelope), "malformed"
//            (a truncated JSON body), "content_type", "alert" (the envelope's
//            top-level "alert" text; null takes the endpoint's own away),
//            "count" (a positive integer: the fault answers only the next
//            `count` requests of the path, of any method, and is removed
//            then; without it the fault stays until cleared or replaced)
//   DELETE /__admin/fault     clears every fault
//   POST   /__admin/tokens    {"token": "..."} makes a bearer token known
//   GET    /__admin/requests  the last requests received (method, path,
//                             headers, body), oldest first, credentials
//                             masked (see request_log.h)
//   DELETE /__admin/requests  forgets them
//   (plus the admin endpoints that feature endpoints register)

#include "request_log.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel::service {

using Json = nlohmann::ordered_json;

struct ServiceSettings {
  std::string serviceBaseUrl;  // "service_base_url", "" when the file has none
  std::string appKey;
  std::string signingSecret;
  std::string responseKey;
  std::string responseIv;
  // The storage settings handed out with the remote configuration ("" when
  // the deployment file has none).
  std::string storageAccessKey;
  std::string storageSecretKey;
  std::string storageBucket;
  std::string storageDomain;
  std::string storageHttpsDomain;
  // The names the invitation page calls the client's bridge by
  // ("invite_bridge_object", "invite_bridge_handler").
  std::string inviteBridgeObject;
  std::string inviteBridgeHandler;

  // Reads the deployment file; throws with a message naming the file and key.
  static ServiceSettings load(const std::string& path);
};

struct ApiRequest {
  std::string method;
  std::string path;
  Json body;           // the JSON body, or null
  std::string token;   // the bearer token, empty when none
  const httplib::Request* raw = nullptr;
};

// What an endpoint answers: the envelope's code, message and plain payload.
struct ApiReply {
  int code = 0;
  std::string msg = "success";
  Json data;  // encrypted on the way out unless null
  int httpStatus = 200;
  std::optional<std::string> alert;  // written as the envelope's top-level "alert"
};

class ReferenceService {
 public:
  using Handler = std::function<ApiReply(const ApiRequest&)>;

  // `adminKey` is the key every /__admin request must carry (never empty).
  ReferenceService(ServiceSettings settings, std::string adminKey);

  // Registers an endpoint. With `needsToken`, a request without a known
  // bearer token is answered 401.
  void addEndpoint(const std::string& method, const std::string& path, Handler handler, bool needsToken = false);

  // Makes a bearer token known or unknown (account endpoints).
  void addToken(const std::string& token);
  void removeToken(const std::string& token);

  // Called with the known bearer token of every "/api/" request that carries
  // one, before its endpoint answers (the account endpoints keep the time of
  // each sign-in's last request). Set before run().
  void onTokenSeen(std::function<void(const std::string& token)> seen);

  // Registers an admin endpoint ("/__admin/..."), answered for loopback peers
  // that give the admin key with the JSON the handler gives (status 200).
  using AdminHandler = std::function<Json(const httplib::Request&, const Json& body)>;
  void addAdminEndpoint(const std::string& method, const std::string& path, AdminHandler handler);

  // Registers a path answered outside the API: no signature, token or
  // envelope. Faults of the path still apply ("delay_ms", "body",
  // "malformed", "http_status").
  using PlainHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void addPlainEndpoint(const std::string& method, const std::string& path, PlainHandler handler);

  // Registers a prefix answered outside the API as addPlainEndpoint does:
  // every path that starts with `prefix` and goes on ("/pay/" takes
  // "/pay/Q1f" but not "/pay/"). The handler gets the rest of the path
  // ("Q1f"), decoded. An exact plain path goes before a prefix, a longer
  // prefix before a shorter one. Faults are still set by whole path.
  using PlainPrefixHandler = std::function<void(const httplib::Request&, const std::string& rest, httplib::Response&)>;
  void addPlainPrefixEndpoint(const std::string& method, const std::string& prefix, PlainPrefixHandler handler);

  const ServiceSettings& settings() const { return settings_; }

  // Binds 127.0.0.1:port (0 = an ephemeral port); gives the bound port or -1.
  int bind(int port);
  void run();  // until stop()
  void stop();

 private:
  struct Fault {
    Json spec;
  };
  void handle(const httplib::Request& req, httplib::Response& res);
  bool handleAdmin(const httplib::Request& req, httplib::Response& res);
  bool signatureValid(const httplib::Request& req) const;
  void sendEnvelope(httplib::Response& res, const ApiReply& reply, const Json* fault);
  // The fault of the path, counted down; null when none. Called with mutex_ held.
  Json takeFault(const std::string& path);
  // The plain handler of "METHOD path", exact or by prefix; empty when none.
  PlainHandler plainHandler(const httplib::Request& req) const;

  ServiceSettings settings_;
  std::string adminKey_;
  httplib::Server server_;
  std::map<std::string, std::pair<Handler, bool>> endpoints_;  // "METHOD path"
  std::mutex mutex_;
  std::map<std::string, Json> faults_;
  std::set<std::string> tokens_;
  std::function<void(const std::string&)> tokenSeen_;
  std::map<std::string, AdminHandler> adminEndpoints_;  // "METHOD path"
  std::map<std::string, PlainHandler> plainEndpoints_;  // "METHOD path"
  struct PrefixEndpoint {
    std::string method;
    std::string prefix;
    PlainPrefixHandler handler;
  };
  std::vector<PrefixEndpoint> prefixEndpoints_;
  RequestLog requests_;
};

// "http://<host>:<port>" as the client addressed this service: the request's
// Host header, else the address and port it came in on.
std::string ownOrigin(const httplib::Request& req);

// The account endpoints: sign-in (password, one-time code, guest per device),
// sign-up, codes, password reset, user info with VIP entries, sign-out,
// deletion and the daily check-in. Passwords are stored as salted PBKDF2
// hashes. Every sign-in is one device of its account: the "X-App-Device-Id",
// "X-App-Device-Name" and "X-App-Platform" headers it came with and the time
// of its token's last request. Admin: GET /__admin/code?account=A gives
// {"code": "..."} (the last code sent to A); POST /__admin/vip {"account",
// "vip_level", "expire_at", "is_forever"} adds a VIP entry (instead of
// "account", "id" names an account by the id of its user info, which also
// reaches guest accounts); POST /__admin/sign_in {"id", "device_id",
// "device_name", "platform", "last_seen_at" (seconds, optional)} signs the
// account of that id in on another device ({"ok": true, "token"}, or {"ok":
// false, "error"}). The accounts live as long as the service.
//
// Gives what the other endpoints may ask of the accounts. An account is named
// by the "id" of its user info: its tokens change at every sign-in, the id
// does not.
using VipCheck = std::function<bool(const std::string& token)>;
// One sign-in of an account, as the device list shows it.
struct SignedInDevice {
  std::string id;  // one per sign-in
  std::string deviceId;
  std::string deviceName;
  std::string platform;
  long long lastSeenAt = 0;  // seconds since the epoch
  bool self = false;         // the sign-in of the token that asked
};
struct AccountAccess {
  // Whether the account signed in with the token holds an active VIP entry
  // (forever, or not expired yet).
  VipCheck hasActiveVip;
  // The id of the account signed in with the token; nothing for a token of no
  // account.
  std::function<std::optional<long long>(const std::string& token)> accountIdOf;
  // Extends the account's timed VIP entry of `vipLevel` by `seconds` (counted
  // from now when it has run out), or adds one that ends `seconds` from now;
  // false when there is no such account.
  std::function<bool(long long accountId, int vipLevel, long long seconds)> grantVip;
  // The sign-ins of the token's account, oldest first, the token's own
  // flagged; nothing for a token of no account.
  std::function<std::optional<std::vector<SignedInDevice>>(const std::string& token)> devicesOf;
  // Ends the sign-in of that id of the token's account: its token is unknown
  // from then on. False when the account has no sign-in of that id.
  std::function<bool(const std::string& token, const std::string& id)> signOutDevice;
};
// The accounts: sign-up, the sign-ins, the user, check-in, sign-out and
// deletion, and POST /api/yk_bind {"account", "pwd", "code"} (signed in): a
// guest account takes that phone number or e-mail address and password,
// keeping its id, VIP time and sign-ins; refused with 1003 "该账号已注册",
// 1002 "验证码错误或已过期", 1004 "密码至少6位" or 1007 "该账号已绑定".
AccountAccess addAccountEndpoints(ReferenceService& service);

// The endpoints of the remote configuration: "/api/app_config" (page
// addresses on this service's own host and port, storage settings from the
// deployment file, the privileges of both tiers as a text holding JSON) and
// "/api/update_version" (an update when the reported version is older than
// the latest; forced below 1.0.0). Storage domains on the deployment's own
// "service_base_url" (the demo) are sent on the origin the request came to,
// so that they name this service whatever port it got. For a signed-in
// account app_config also carries "qn_upload_token", an upload token for the
// keys under "feedback/<account id>/" ({"scope": "<bucket>:feedback/<id>/",
// "deadline": now + 3600, "isPrefixalScope": 1}), and that prefix as
// "qn_upload_prefix". Admin: POST /__admin/update {"mode": "auto" | "none" |
// "optional" | "forced"} fixes the answer whatever the version ("auto" goes
// back to comparing).
void addConfigEndpoints(ReferenceService& service, AccountAccess accounts);

// The object storage of the deployment's storage settings, outside the API
// (no app signature, no envelope), as the storage's published upload protocol
// has it:
//   POST /upload  the form upload: multipart/form-data with "token", "key"
//        (optional) and "file" (its Content-Type is the stored mime type)
//   POST /upload/buckets/<bucket>/objects/<key>/uploads  a multipart upload
//        (v2) starts: {"uploadId", "expireAt"}; <key> is the key in URL-safe
//        Base64, or "~" for none
//   PUT  .../uploads/<uploadId>/<partNumber>  a part (1-10000): {"etag", "md5"}
//        ("Content-MD5", when given, must match)
//   POST .../uploads/<uploadId> {"parts": [{"partNumber", "etag"}...], "fname"?,
//        "mimeType"?}  completes: the parts in ascending order, each but the
//        last at least 1 MB; the id is gone afterwards
// The multipart requests carry "Authorization: UpToken <token>". A stored
// object is answered {"hash": <qetag>, "key"}; without a key its hash is the
// key. Tokens are checked as the storage does: three parts, the deployment's
// access key, the HMAC-SHA1 signature with its secret key, the put policy
// (URL-safe Base64 JSON with "scope" and "deadline"), the deadline, and the
// scope: "<bucket>" any key (no overwrite), "<bucket>:<key>" that key only
// (overwrite allowed unless "insertOnly"), with "isPrefixalScope": 1 keys that
// start with the scope's key (no overwrite). Refusals are the storage's
// statuses with {"error": "..."}: 401 "token not specified" / "bad token" /
// "token out of date", 403 "key doesn't match scope", 400 for a malformed
// request (406 "hash not match" for a part), 612 "no such uploadId", 614
// "file exists" (another object under the key, no overwrite), 631 "no such
// bucket".
//   GET  /files/<key>  the stored bytes (the key percent-decoded; content type
//        the stored mime type); 404 for an unknown key
// Admin: GET /__admin/storage {"objects": [{"key", "size", "hash"}...],
// "max_parts_in_flight": the most part requests handled at the same moment};
// POST /__admin/storage {"part_delay_ms": n} holds every part request that
// long before it is handled (to see parts in flight together); DELETE
// /__admin/storage forgets every object and upload, the count and the delay.
void addStorageEndpoints(ReferenceService& service);

// The storage's hash of content ("qetag"): up to 4 MB, 0x16 and the SHA-1 of
// the content; larger, 0x96 and the SHA-1 of the SHA-1s of its 4 MB blocks;
// URL-safe Base64.
std::string qetag(const std::string& data);

// An upload token for the put policy, signed with the deployment's storage
// keys ("" when it has none).
std::string storageUploadToken(const ServiceSettings& settings, const Json& policy);

// The feedback reports (signed in, in the API's envelope):
//   POST /api/feedback_commit {"type": "...", "content": "...", "img_url"?: "..."}
//        stores a report of the account; an empty content is refused with
//        1001 "请填写反馈内容", a member of the wrong kind with 1001 "参数错误"
//   GET  /api/feedback_list  the account's reports, oldest first: "id",
//        "user_id", "type", "content", "img_url" (as sent; absent when none
//        was), "status" (0 new), "reply" (null until answered), "created_at"
//        and "updated_at" ("yyyy-MM-dd HH:mm:ss", the service's local time)
// Admin: POST /__admin/feedback_reply {"id", "reply", "status"?} answers a
// report ("status" 2 unless given): {"ok": true}, or {"ok": false, "error"}.
void addFeedbackEndpoints(ReferenceService& service, AccountAccess accounts);

// The devices of the signed-in account (every path for signed-in accounts):
//   GET  /api/device_list    one element per sign-in of the account, oldest
//        first: "id" (the sign-in's), "device_id", "device_name",
//        "platform" (as the client's headers gave them), "last_seen_at"
//        (the last request, ISO-8601 in UTC) and "is_self" (true for the
//        caller's own sign-in, else false)
//   POST /api/revoke_device {"id": "..."}  ends that sign-in: its token is
//        answered 401 from then on; an id that is no sign-in of the account
//        is refused with 40051 "设备不存在"
//   GET  /api/device_rule    {"value": "<the limit as text>"} (the text only:
//        the number of sign-ins is not limited here)
void addDeviceEndpoints(ReferenceService& service, AccountAccess accounts);

// The web pages the remote configuration names, outside the API (plain
// HTML, UTF-8): /pages/invite, /pages/customer, /pages/tutorial,
// /pages/agreement, /pages/privacy and /pages/delete-account. The invitation
// page defines window.loadInviteInfo(parameters), which shows the invitation
// code and posts the parameters it was given to POST /pages/invite/received;
// its buttons call the client's bridge (the deployment's object and handler
// names) with "copyToClipboard_<code>" and "refreshUserInfo". The
// customer-service page shows the "uid" it was opened with. Admin: GET
// /__admin/invite_params {"received": [each body posted, as JSON, oldest
// first], "origins": [the Origin or Host each came from]}; DELETE forgets them.
void addPageEndpoints(ReferenceService& service);

// The plans, payment channels and orders (every "/api/" path for signed-in
// accounts; orders belong to the account that opened them):
//   GET  /api/vip_types           the plans: "id", "name", "desc", "price",
//        "break_price", "off_price", "avg_price" (prices as decimal texts;
//        some plans lack one of the last three) and "group_id" (100 VIP,
//        200 SVIP); each plan also grants a VIP level (100 or 200) for a
//        number of days, which is not sent
//   GET  /api/pay_channel_groups  the channels: "id", "name", "pay_type",
//        "key", "status", "created_at", "updated_at" ("wechat", "alipay")
//   POST /api/pay_client {"vip_id": 1, "pay_type": "wechat"}  opens an order:
//        {"pay_url": "http://<host>:<port>/pay/<order id>", "order_id"} with
//        host and port as the request addressed the service; a plan that is
//        not on sale is refused with 40021, a "pay_type" that is no channel's
//        "key" with 40022
//   POST /api/order_query {"oid": "<order id>"}  {"status": 1} once paid,
//        else 0; an order of no or of another account is refused with 40023
//        "订单不存在"
//   GET  /api/order_list          the account's orders, newest first:
//        "order_id", "name" (the plan's), "pay_price", "pay_status" (1 paid,
//        0 not yet), "pay_type" (the channel's key), "created_at"
//        ("yyyy-MM-dd HH:mm:ss", the service's local time)
// The payment page, outside the API: GET /pay/<order id> is an HTML page with
// the plan, its price and a "支付" button that posts to the same path; POST
// /pay/<order id> pays the order and answers "支付成功". Paying grants the
// plan's level for its days to the account that opened the order (see
// AccountAccess::grantVip), once however often the order is paid. An unknown
// order gets 404 and a short HTML text.
// Admin: POST /__admin/pay {"order_id": "..."} pays as the page's button does
// ({"ok": true, "paid_now": false when it was paid before}, or {"ok": false,
// "error"}); GET /__admin/orders lists every order, newest first, as
// /api/order_list does plus "account_id" and "vip_id".
void addPayEndpoints(ReferenceService& service, AccountAccess accounts);

// GET "/api/bulletin_list" (signed in): the announcements, newest first, each
// {"title", "content", "publish_time" ("yyyy-MM-dd HH:mm:ss", local time),
// "type" ("normal", or "vip_renewal" for a renewal reminder)}; a demo set to
// start with. Admin: POST /__admin/bulletins {"bulletins": [...]} replaces
// them as given (any members, for tests of odd lists).
void addBulletinEndpoints(ReferenceService& service);

// The regions on offer: {"free": [...], "all": [...]}, each element in the
// service's list form ("id", "iso_code", "country_name", "level_desc",
// "auto_choose", "groups", ...). Built in: a demo set; else read from a file.
class RegionCatalog {
 public:
  RegionCatalog();
  // Throws with a message naming the file when it is unusable.
  static RegionCatalog load(const std::string& path);

  Json list(bool free) const;
  std::optional<Json> find(long long id, bool free) const;
  // Throws when `regions` is not of the form above.
  void replace(Json regions);

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  Json regions_;
};

// GET "/api/region_list" and "/api/region_list_free" (signed in) from the
// catalog. Admin: POST /__admin/regions {"free": [...], "all": [...]}
// replaces the catalog ({"ok": false, "error"} when it is not of that form).
void addRegionEndpoints(ReferenceService& service, std::shared_ptr<RegionCatalog> catalog);

// The nodes on offer, by how the client asks for them. A nodes file:
//
//   {"nodes": [{"id": 1, "conn_host": "127.0.0.1", "conn_port": 8388,
//               "node_type_client": "shadowsocks", "cipher": "aes-256-gcm",
//               "password": "..."},
//              {"id": 3, "conn_host": "127.0.0.1", "conn_port": 8443,
//               "node_type_client": "trojan", "sni": "localhost",
//               "password": "..."}],
//    "auto": [1, 3],                   automatic matching
//    "free": {"JP": [1]},              the regions of the free list, by ISO code
//    "all": {"US": [3], "HK": [1]},    the regions of the full list (members only)
//    "alerts": {"US": "...", "auto": "..."}}   optional
//
// Every node is defined once in "nodes" (ids unique) and listed by id, in as
// many lists as wanted; every listed id must be defined. A node has an integer
// "id", a "conn_host", an integer "conn_port" (1-65535), "node_type_client"
// ("shadowsocks" or "trojan"), a "password", a "cipher" (required for
// shadowsocks: its method) and an optional "sni". "auto", "free", "all" and
// "alerts" may be left out. An alert keyed by an ISO code goes with that
// region's list (free or full), "auto" with automatic matching.
class NodeCatalog {
 public:
  NodeCatalog();  // the demo set: nodes on 127.0.0.1 ports where nothing listens
  // Throws with a message naming the file when it is unusable.
  static NodeCatalog load(const std::string& path);
  // Throws when `catalog` is not of the form above; the old one stays then.
  void replace(const Json& catalog);

  struct Listing {
    Json entries;  // the list entries, without passwords
    std::optional<std::string> alert;
  };
  Listing automatic() const;
  // nullopt when the list has no such region.
  std::optional<Listing> region(const std::string& isoCode, bool free) const;

  struct Node {
    Json node;         // as in the file, password included
    bool membersOnly;  // listed in the full list only
  };
  std::optional<Node> node(long long id) const;

  struct Data;

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<const Data> data_;
};

// The node endpoints (all for signed-in accounts):
//   GET  /api/auto_node_list                       the automatic matching list
//   POST /api/node_list_free {"iso_code": "JP"}    a region of the free list
//   POST /api/node_list {"iso_code": "US"}         a region of the full list;
//        refused with 40041 without an active VIP entry
//   POST /api/start_connect {"id": 1}              the connection details of a
//        node: "cipher", "conn_host", "conn_port", "connect_id", "wg_key" (the
//        node's password), "node_type_client", "sni"; a node listed in the full
//        list only is refused with 40041 without an active VIP entry
// An unknown region is refused with 40004, an unknown node with 40005.
// Plus GET /generate_204 (HTTP 204, empty body, outside the API): the demo
// deployment's connectivity check.
// Admin: POST /__admin/nodes with a whole catalogue replaces it ({"ok": false,
// "error"} when it is not of the form above).
void addNodeEndpoints(ReferenceService& service, std::shared_ptr<NodeCatalog> catalog, VipCheck hasActiveVip);

}  // namespace quorvel::service
