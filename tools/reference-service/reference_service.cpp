/*
 * Answers HTTP requests from tables of handlers that are filled in beforehand, and wraps API
 * replies in a JSON envelope with an encrypted payload. All routing happens in handle(): admin
 * paths first, then the fault set for the path, plain handlers, the signature, the token and
 * finally the endpoint, whose reply goes out through sendEnvelope(). Tokens and faults change
 * while requests run and are guarded by mutex_; the handler tables are filled without a lock. The
 * needed order is therefore to construct, register, bind() and then run(), which blocks.
 */
#include "reference_service.h"

#include "service_crypto.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <cstdlib>
#include <optional>

namespace quorvel::service {

namespace {

constexpr long long kSignatureWindowMs = 5 * 60 * 1000;

// An empty string passes here: only an absent key or a value of another JSON type is refused. The
// path is used for the message alone.
std::string requiredText(const Json& document, const std::string& path, const char* key) {
  auto it = document.find(key);
  if (it == document.end() || !it->is_string()) {
    throw std::runtime_error(path + ": missing or invalid key \"" + key + "\"");
  }
  return it->get<std::string>();
}

bool isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

// Uses the wall clock, not a steady one, because the result is compared with a time stamp made by
// another process.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Compares without leaking where the first difference is.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // XOR gives 0 only for equal bytes, and OR keeps every bit once set: 'a' against 'c' leaves
  // 0x02, which no later byte can clear. The loop has no early exit, so its length depends on the
  // size alone.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // Recorded bodies and headers are whatever a peer sent: bytes that are not
  // UTF-8 are replaced rather than failing the answer.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

// Keeps the Host text as sent, port included, so links built from it lead back the way the client
// came.
std::string ownOrigin(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (host.empty()) host = req.local_addr + ":" + std::to_string(req.local_port);
  return "http://" + host;
}

ServiceSettings ServiceSettings::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  // With exceptions switched off, a syntax error gives a discarded value, which the next line
  // turns into a message that names the file.
  Json document = Json::parse(in, nullptr, false);
  if (document.is_discarded() || !document.is_object()) throw std::runtime_error(path + ": not a JSON object");
  ServiceSettings s;
  s.appKey = requiredText(document, path, "app_key");
  s.signingSecret = requiredText(document, path, "signing_secret");
  s.responseKey = requiredText(document, path, "response_key");
  s.responseIv = requiredText(document, path, "response_iv");
  // AES-128 takes a 16-byte key and a 16-byte vector. size() counts bytes, so a character outside
  // ASCII counts more than once.
  if (s.responseKey.size() != 16) throw std::runtime_error(path + ": \"response_key\" must be 16 characters");
  if (s.responseIv.size() != 16) throw std::runtime_error(path + ": \"response_iv\" must be 16 characters");
  // A key that is absent or holds something other than a string gives "" without an error, unlike
  // requiredText().
  auto optionalText = [&document](const char* key) {
    return document.contains(key) && document[key].is_string() ? document[key].get<std::string>() : std::string();
  };
  s.storageAccessKey = optionalText("storage_access_key");
  s.storageSecretKey = optionalText("storage_secret_key");
  s.storageBucket = optionalText("storage_bucket");
  s.storageDomain = optionalText("storage_domain");
  s.storageHttpsDomain = optionalText("storage_https_domain");
  s.serviceBaseUrl = optionalText("service_base_url");
  s.inviteBridgeObject = optionalText("invite_bridge_object");
  s.inviteBridgeHandler = optionalText("invite_bridge_handler");
  return s;
}

ReferenceService::ReferenceService(ServiceSettings settings, std::string adminKey)
    : settings_(std::move(settings)), adminKey_(std::move(adminKey)) {
  if (adminKey_.empty()) throw std::invalid_argument("the admin key is empty");
  // The server gets one catch-all pattern per method, and handle() does the real routing. The
  // lambda holds `this`, so the object must outlive the serving.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
}

void ReferenceService::addEndpoint(const std::string& method, const std::string& path, Handler handler,
                                   bool needsToken) {
  // The key is method, one space and path, as in "POST /api/pay_client"; handle() builds the same
  // text to look it up. Registering a pair again replaces the earlier handler.
  endpoints_[method + " " + path] = {std::move(handler), needsToken};
}

void ReferenceService::addToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.insert(token);
}

void ReferenceService::removeToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.erase(token);
}

void ReferenceService::onTokenSeen(std::function<void(const std::string& token)> seen) {
  tokenSeen_ = std::move(seen);
}

void ReferenceService::addAdminEndpoint(const std::string& method, const std::string& path, AdminHandler handler) {
  adminEndpoints_[method + " " + path] = std::move(handler);
}

void ReferenceService::addPlainEndpoint(const std::string& method, const std::string& path, PlainHandler handler) {
  plainEndpoints_[method + " " + path] = std::move(handler);
}

void ReferenceService::addPlainPrefixEndpoint(const std::string& method, const std::string& prefix,
                                              PlainPrefixHandler handler) {
  // An empty prefix would match every path of its method and keep those requests from ever
  // reaching the API endpoints.
  if (prefix.empty()) throw std::invalid_argument("a plain prefix is empty");
  prefixEndpoints_.push_back(PrefixEndpoint{method, prefix, std::move(handler)});
}

ReferenceService::PlainHandler ReferenceService::plainHandler(const httplib::Request& req) const {
  if (auto it = plainEndpoints_.find(req.method + " " + req.path); it != plainEndpoints_.end()) return it->second;
  const PrefixEndpoint* best = nullptr;
  for (const PrefixEndpoint& endpoint : prefixEndpoints_) {
    // A path equal to the prefix is skipped as well, so `rest` is never empty.
    if (endpoint.method != req.method || req.path.size() <= endpoint.prefix.size() ||
        req.path.compare(0, endpoint.prefix.size(), endpoint.prefix) != 0) {
      continue;
    }
    // The strict comparison lets the first registered of two equal prefixes win, whereas in the
    // exact tables the last one does.
    if (!best || endpoint.prefix.size() > best->prefix.size()) best = &endpoint;
  }
  if (!best) return {};
  // Handler and rest are captured by value, so the result does not point into prefixEndpoints_.
  // For prefix "/pay/" and path "/pay/Q1f" the rest is "Q1f".
  return [handler = best->handler, rest = req.path.substr(best->prefix.size())](
             const httplib::Request& r, httplib::Response& res) { handler(r, rest, res); };
}

int ReferenceService::bind(int port) {
  // Answers go out as soon as they are written, as a production web server
  // sends them: with Nagle's algorithm on, an answer written in two pieces
  // waits for the client's delayed acknowledgement (40 ms on Linux).
  server_.set_tcp_nodelay(true);
  // The any-port call gives the chosen port itself, the fixed-port call only success or failure,
  // hence the two ways to form the result.
  if (port == 0) return server_.bind_to_any_port("127.0.0.1");
  return server_.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Serves the socket that bind() opened, so bind() must have succeeded first. It holds the calling
// thread, so stop() has to come from another one.
void ReferenceService::run() { server_.listen_after_bind(); }
void ReferenceService::stop() { server_.stop(); }

bool ReferenceService::signatureValid(const httplib::Request& req) const {
  const std::string ts = req.get_header_value("X-App-Ts");
  const std::string sg = req.get_header_value("X-App-Sg");
  // At most 16 digits, all checked on the next line, fit a long long, so std::stoll below can
  // neither overflow nor fail.
  if (ts.empty() || sg.empty() || ts.size() > 16) return false;
  if (ts.find_first_not_of("0123456789") != std::string::npos) return false;
  // The window reaches both ways and includes its ends: a stamp 300000 ms early or late still
  // passes, 300001 ms does not.
  if (std::llabs(nowMs() - std::stoll(ts)) > kSignatureWindowMs) return false;
  if (!sameText(req.get_header_value("X-App-Key"), settings_.appKey)) return false;
  // Order matters and there are no separators: channel, app key, device id, platform, time stamp,
  // secret. A header that is absent adds nothing to the text. The hex digest must match exactly,
  // letter case included.
  const std::string signing = req.get_header_value("X-App-Ad-Channel") + req.get_header_value("X-App-Key") +
                              req.get_header_value("X-App-Device-Id") + req.get_header_value("X-App-Platform") + ts +
                              settings_.signingSecret;
  return sameText(md5Hex(signing), sg);
}

// Gives true once it has answered, refusals included, and false only for paths outside
// "/__admin/", which handle() then goes on with.
bool ReferenceService::handleAdmin(const httplib::Request& req, httplib::Response& res) {
  if (req.path.rfind("/__admin/", 0) != 0) return false;
  if (!isLoopback(req.remote_addr)) {
    sendJson(res, 403, {{"error", "admin endpoints answer loopback peers only"}});
    return true;
  }
  if (!sameText(req.get_header_value("X-Admin-Key"), adminKey_)) {
    sendJson(res, 401, {{"error", "admin requests need the service's admin key in X-Admin-Key"}});
    return true;
  }
  // An empty or broken body becomes a discarded value rather than an error, so the branches below
  // test is_object() before they read members.
  Json body = Json::parse(req.body, nullptr, false);
  // A feature's admin endpoint runs without the service's lock: it may make
  // tokens known (addToken takes the lock) and takes its own lock first, as
  // its API endpoints do.
  if (auto it = adminEndpoints_.find(req.method + " " + req.path); it != adminEndpoints_.end()) {
    sendJson(res, 200, it->second(req, body));
    return true;
  }
  std::lock_guard lock(mutex_);
  if (req.path == "/__admin/fault" && req.method == "POST") {
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      sendJson(res, 400, {{"error", "expected {\"path\": ...}"}});
      return true;
    }
    // takeFault() reads "count" as an integer without checking it, so 0, -1 or "3" must be turned
    // away here.
    if (auto count = body.find("count");
        count != body.end() && !(count->is_number_integer() && count->get<long long>() > 0)) {
      sendJson(res, 400, {{"error", "\"count\" must be a positive integer"}});
      return true;
    }
    // Replaces the path's earlier fault as a whole, along with what was left of its count.
    faults_[body["path"].get<std::string>()] = body;
    sendJson(res, 200, {{"ok", true}});
  } else if (req.path == "/__admin/fault" && req.method == "DELETE") {
    faults_.clear();
    sendJson(res, 200, {{"ok", true}});
  } else if (req.path == "/__admin/tokens" && req.method == "POST" && body.is_object() && body.contains("token") &&
             body["token"].is_string()) {
    // Inserts directly because addToken() would lock mutex_ a second time, and std::mutex is not
    // recursive.
    tokens_.insert(body["token"].get<std::string>());
    sendJson(res, 200, {{"ok", true}});
  } else if (req.path == "/__admin/requests" && req.method == "GET") {
    sendJson(res, 200, requests_.list());
  } else if (req.path == "/__admin/requests" && req.method == "DELETE") {
    requests_.clear();
    sendJson(res, 200, {{"ok", true}});
  } else {
    sendJson(res, 404, {{"error", "unknown admin request"}});
  }
  return true;
}

void ReferenceService::handle(const httplib::Request& req, httplib::Response& res) {
  // Admin requests end here, so they are not recorded in the request log and use up no fault.
  if (handleAdmin(req, res)) return;

  Json fault;
  std::pair<Handler, bool> endpoint;
  bool known = false;
  std::set<std::string> tokens;
  requests_.add(req);
  {
    // Copies what the request needs and lets go of the lock, so a slow handler or a delay holds up
    // nobody and an endpoint may call addToken() or removeToken(). The fault is counted down here,
    // even if the request is refused later.
    std::lock_guard lock(mutex_);
    fault = takeFault(req.path);
    if (auto it = endpoints_.find(req.method + " " + req.path); it != endpoints_.end()) {
      endpoint = it->second;
      known = true;
    }
    tokens = tokens_;
  }

  if (fault.is_object()) {
    if (auto delay = fault.value("delay_ms", 0); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const int status = fault.value("http_status", 200);
    const std::string type = fault.value("content_type", std::string("application/json; charset=utf-8"));
    // A truncated or raw body is sent before any signature or token check and without calling a
    // handler. "malformed" goes before "body".
    if (fault.value("malformed", false)) {
      res.status = status;
      res.set_content("{\"code\": 0, \"msg\": \"ok\", \"data\": \"trunc", type);
      return;
    }
    if (fault.contains("body") && fault["body"].is_string()) {
      res.status = status;
      res.set_content(fault["body"].get<std::string>(), type);
      return;
    }
  }

  if (PlainHandler plain = plainHandler(req)) {
    plain(req, res);
    // The plain handler has already run and written its body; the fault changes only the status.
    if (fault.is_object() && fault.contains("http_status")) res.status = fault.value("http_status", res.status);
    return;
  }

  if (req.path.rfind("/api/", 0) == 0 && !signatureValid(req)) {
    // Refused with HTTP status 200 and code 4001. No fault is passed on, so one that sets "code"
    // or "data" does not show on an unsigned request.
    sendEnvelope(res, ApiReply{4001, "签名验证失败", nullptr, 200}, nullptr);
    return;
  }

  ApiRequest request;
  request.method = req.method;
  request.path = req.path;
  request.raw = &req;
  request.body = req.body.empty() ? Json() : Json::parse(req.body, nullptr, false);
  // Handlers see null both for no body and for one that is not JSON.
  if (request.body.is_discarded()) request.body = Json();
  const std::string authorization = req.get_header_value("Authorization");
  if (authorization.rfind("Bearer ", 0) == 0) request.token = authorization.substr(7);

  const bool tokenKnown = !request.token.empty() && tokens.count(request.token) > 0;
  // A token that is given but unknown is refused everywhere, even on an endpoint that needs none
  // or a path that does not exist. A missing token is refused only where the endpoint needs one.
  if ((!request.token.empty() && !tokenKnown) || (known && endpoint.second && !tokenKnown)) {
    sendEnvelope(res, ApiReply{401, "登录已失效，请重新登录", nullptr, 401}, fault.is_object() ? &fault : nullptr);
    return;
  }

  // Runs outside the lock, and also when the path turns out to have no endpoint.
  if (tokenKnown && tokenSeen_) tokenSeen_(request.token);
  ApiReply reply = known ? endpoint.first(request) : ApiReply{404, "接口不存在", nullptr, 404};
  sendEnvelope(res, reply, fault.is_object() ? &fault : nullptr);
}

Json ReferenceService::takeFault(const std::string& path) {
  auto it = faults_.find(path);
  if (it == faults_.end()) return nullptr;
  // Copied before the countdown, since the entry may be erased below. With "count" 2 the first
  // request leaves 1; the second gets 0 left, removes the entry and still receives the fault.
  Json fault = it->second;
  if (auto count = it->second.find("count"); count != it->second.end()) {
    const long long left = count->get<long long>() - 1;
    if (left > 0) {
      *count = left;
    } else {
      faults_.erase(it);
    }
  }
  return fault;
}

// Fault members override the reply one by one, and what the fault leaves out stays as the endpoint
// gave it. For the payload "undecryptable" goes before "data_text", and that before "data".
void ReferenceService::sendEnvelope(httplib::Response& res, const ApiReply& reply, const Json* fault) {
  int status = reply.httpStatus;
  Json envelope = {{"code", reply.code}, {"msg", reply.msg}};
  std::optional<std::string> alert = reply.alert;
  Json data = reply.data;
  bool encrypt = true;
  std::optional<std::string> plaintext;
  if (fault) {
    status = fault->value("http_status", status);
    if (fault->contains("code")) envelope["code"] = (*fault)["code"];
    if (fault->contains("msg")) envelope["msg"] = (*fault)["msg"];
    if (fault->contains("data")) data = (*fault)["data"];
    if (fault->contains("data_text") && (*fault)["data_text"].is_string()) plaintext = (*fault)["data_text"];
    encrypt = !fault->value("plain", false);
    if (auto it = fault->find("alert"); it != fault->end()) {
      // An "alert" that is present but not a string, such as null, removes the endpoint's own; an
      // absent one leaves it alone.
      alert = it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    }
  }
  if (fault && fault->value("undecryptable", false)) {
    // Spaces and "!" are outside the Base64 alphabet, so decoding fails before any decryption.
    envelope["data"] = "this is not base64!";
  } else if (plaintext) {
    envelope["data"] = encrypt ? encryptData(*plaintext, settings_.responseKey, settings_.responseIv) : *plaintext;
  } else if (data.is_null()) {
    // Null stays a JSON null instead of becoming the encrypted text "null".
    envelope["data"] = nullptr;
  } else {
    // The payload is dumped to text and encrypted, so "data" goes out as a string; with "plain" it
    // keeps its JSON structure.
    envelope["data"] = encrypt ? Json(encryptData(data.dump(), settings_.responseKey, settings_.responseIv)) : data;
  }
  if (alert) envelope["alert"] = *alert;
  sendJson(res, status, envelope);
}

}  // namespace quorvel::service
