// The account endpoints of the service: sign-in by password, by one-time
// code and as a guest (one guest account per device id), sign-up, codes,
// password reset, user info with VIP entries, sign-out, deletion and the
// daily check-in (a free VIP of level 50). Every sign-in is one device of its
// account: the device headers it came with and the time of its last request.

#include "reference_service.h"
#include "service_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quorvel::service {

namespace {

// Every hash is computed while the accounts' mutex is held, so a higher count also makes other
// requests wait longer. Hashes live only in memory, so a new value needs no migration of stored
// ones.
constexpr int kPasswordIterations = 20000;
constexpr long long kCodeLifetimeSeconds = 10 * 60;
constexpr long long kFreeVipSeconds = 2 * 60 * 60;
constexpr int kFreeVipLevel = 50;

// Wall-clock seconds, because expiry times are also set and read by clients as absolute times. A
// change of the system clock therefore moves the end of codes and VIP entries.
long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The day in the service's local time zone, so a check-in at 23:59 and another at 00:01 count as
// two different days. The text is 10 characters plus the terminator, which fits the buffer.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Gives 32 raw bytes, not text: they may contain zeros, hence the constructor with a length. The
// same salt and iteration count must be used again to get a comparable hash.
std::string passwordHash(const std::string& password, const std::string& salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    int(salt.size()), kPasswordIterations, EVP_sha256(), sizeof out, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Reads four random bytes as one big-endian number and keeps its last six decimal digits, padded
// on the left: bytes 00 00 30 39 are 12345 and give "012345". The code has to stay a string, since
// leading zeros count.
std::string sixDigitCode() {
  const std::string bytes = randomBytes(4);
  unsigned value = 0;
  for (unsigned char c : bytes) value = (value << 8) | c;
  std::string code = std::to_string(value % 1000000);
  return std::string(6 - code.size(), '0') + code;
}

// A missing key, a value that is not a string and a body that is not an object all give an empty
// text, which the endpoints then refuse as a missing parameter. A number such as 123 is not
// converted.
std::string text(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An account is either a guest, found by deviceId, or a named one, found by account. A guest's
// account field holds a made-up "guest_" name that neither the lookup by name nor the user info
// shows.
struct Account {
  long long id = 0;
  std::string account;
  bool guest = false;
  // Set for guest accounts only. It stays after binding but is no longer matched then, because the
  // guest flag is off.
  std::string deviceId;
  std::string salt;
  std::string hash;  // empty: no password set (code sign-in or guest)
  std::string nickname;
  Json vips = Json::array();  // {"vip_level", "expire_at" (seconds), "is_forever"}
  // The today() text of the last check-in, empty before the first one.
  std::string checkinDay;
};

// The one pending code of an account name; a newer request replaces it, and a successful use
// removes it.
struct Code {
  std::string code;
  long long expiresAt = 0;
};

// One sign-in: its token's account and the device it came from.
struct Session {
  // An id rather than a pointer: the account is looked up again on each use, so a session cannot
  // hold on to a deleted account.
  long long accountId = 0;
  long long sequence = 0;  // sign-in order
  // The device list names a sign-in by this id, so one device never gets to see the token of
  // another.
  std::string entryId;     // "id" in the device list: the sequence as text
  std::string deviceId;
  std::string deviceName;
  std::string platform;
  long long lastSeenAt = 0;  // seconds
};

// Gives an empty text when the request carries no underlying HTTP request, so a sign-in still
// works without device details.
std::string header(const ApiRequest& request, const char* name) {
  return request.raw ? request.raw->get_header_value(name) : std::string();
}

// All accounts, sessions and codes in memory behind one mutex. Public methods take the lock and
// the private helpers expect it to be held; the mutex is not recursive, so a public method must
// not call another public one. A token is kept both in tokens_ and in the service, and each path
// that adds or removes it must do so in both. Calls into the service are made with the lock held.
class Accounts {
 public:
  explicit Accounts(ReferenceService& service) : service_(service) {}

  // Nothing is sent anywhere: the code is only stored, and adminCode reads it back. The account
  // need not exist, because sign-up and a first sign-in by code use the same store.
  ApiReply sendCode(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    if (account.empty()) return refuse(1001, "账号不能为空");
    std::lock_guard lock(mutex_);
    codes_[account] = Code{sixDigitCode(), nowSeconds() + kCodeLifetimeSeconds};
    return ApiReply{0, "验证码已发送", nullptr};
  }

  // The name is checked before the code is taken, so a refused duplicate does not use the code up.
  // No token is given: the client signs in afterwards.
  ApiReply registerAccount(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string password = text(request.body, "pwd");
    const std::string code = text(request.body, "code");
    if (account.empty() || password.empty() || code.empty()) return refuse(1001, "参数错误");
    if (password.size() < 6) return refuse(1004, "密码至少6位");
    std::lock_guard lock(mutex_);
    if (byAccount(account)) return refuse(1003, "该账号已注册");
    if (!takeCode(account, code)) return refuse(1002, "验证码错误或已过期");
    Account& created = create(account);
    setPassword(created, password);
    return ApiReply{0, "注册成功", nullptr};
  }

  ApiReply loginPassword(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string password = text(request.body, "pwd");
    std::lock_guard lock(mutex_);
    Account* found = byAccount(account);
    // The test for an empty hash has to come before the comparison: comparing zero bytes reports
    // equality, so an account without a password would accept any. An unknown account and a wrong
    // password get the same answer.
    if (!found || found->hash.empty() ||
        CRYPTO_memcmp(passwordHash(password, found->salt).data(), found->hash.data(), found->hash.size()) != 0) {
      return refuse(1005, "账号或密码错误");
    }
    return signedIn(*found, request);
  }

  ApiReply loginCode(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string code = text(request.body, "code");
    if (account.empty() || code.empty()) return refuse(1001, "参数错误");
    std::lock_guard lock(mutex_);
    // One code serves both cases below, so it is taken before the lookup. An account opened here
    // has no password until resetPassword sets one.
    if (!takeCode(account, code)) return refuse(1002, "验证码错误或已过期");
    Account* found = byAccount(account);
    return signedIn(found ? *found : create(account), request);  // a first code sign-in opens the account
  }

  // The device id is the guest's only credential. A known device gets a new token for its existing
  // guest account, found by a scan over all accounts; otherwise one is created. Once a guest has
  // been bound it no longer matches, so the same device then starts a fresh guest account.
  ApiReply guestLogin(const ApiRequest& request) {
    const std::string deviceId = request.raw ? request.raw->get_header_value("X-App-Device-Id") : std::string();
    if (deviceId.empty()) return refuse(1001, "设备标识缺失");
    std::lock_guard lock(mutex_);
    for (auto& [id, account] : accounts_) {
      if (account.guest && account.deviceId == deviceId) return signedIn(account, request);
    }
    Account& guest = create("guest_" + deviceId);
    guest.guest = true;
    guest.deviceId = deviceId;
    // Replaces the nickname that create() gave; the first account of a run, if a guest, becomes
    // "游客10001".
    guest.nickname = "游客" + std::to_string(guest.id);
    return signedIn(guest, request);
  }

  ApiReply resetPassword(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string code = text(request.body, "code");
    const std::string password = text(request.body, "pwd");
    if (account.empty() || code.empty() || password.empty()) return refuse(1001, "参数错误");
    if (password.size() < 6) return refuse(1004, "密码至少6位");
    std::lock_guard lock(mutex_);
    // The account is looked up before the code is taken, so a mistyped name does not cost the user
    // the code. This is also how an account opened by code gets its first password.
    Account* found = byAccount(account);
    if (!found || found->guest) return refuse(1006, "账号不存在");
    if (!takeCode(account, code)) return refuse(1002, "验证码错误或已过期");
    setPassword(*found, password);
    dropTokens(found->id);  // every device signs in again with the new password
    return ApiReply{0, "密码重置成功", nullptr};
  }

  ApiReply userInfo(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    Account* account = byToken(request.token);
    if (!account) return unauthorized();
    ApiReply reply{0, "success", Json{{"user", userJson(*account)}}};
    return reply;
  }

  // Ends only the sign-in of this token; the account's other devices stay signed in.
  ApiReply logout(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    if (!byToken(request.token)) return unauthorized();
    tokens_.erase(request.token);
    service_.removeToken(request.token);
    return ApiReply{0, "退出成功", nullptr};
  }

  // A guest account takes a phone number or e-mail address and a password:
  // from then on it signs in with them, keeping its id, VIP time and devices.
  ApiReply bindGuest(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string password = text(request.body, "pwd");
    const std::string code = text(request.body, "code");
    if (account.empty() || password.empty() || code.empty()) return refuse(1001, "参数错误");
    if (password.size() < 6) return refuse(1004, "密码至少6位");
    std::lock_guard lock(mutex_);
    // The checks run from the token to the name to the code, so the code is used up only when the
    // binding will go through.
    Account* guest = byToken(request.token);
    if (!guest) return unauthorized();
    if (!guest->guest) return refuse(1007, "该账号已绑定");
    if (byAccount(account)) return refuse(1003, "该账号已注册");
    if (!takeCode(account, code)) return refuse(1002, "验证码错误或已过期");
    // Clearing the flag is what moves the account over: byAccount() finds it from now on and
    // guestLogin() passes it by. Sessions refer to the account by id, so the current token keeps
    // working.
    guest->guest = false;
    guest->account = account;
    setPassword(*guest, password);
    return ApiReply{0, "绑定成功", nullptr};
  }

  ApiReply revoke(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    Account* account = byToken(request.token);
    if (!account) return unauthorized();
    // Copied because erasing the account destroys the object that the pointer refers to. Tokens go
    // first, so none is left pointing at a missing account. The name becomes free again, but a
    // later sign-up with it gets a new id.
    const long long id = account->id;
    dropTokens(id);
    accounts_.erase(id);
    return ApiReply{0, "注销成功", nullptr};
  }

  ApiReply checkin(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    Account* account = byToken(request.token);
    if (!account) return unauthorized();
    const std::string day = today();
    // The day is compared, not the elapsed time. It is recorded in the same locked section, so two
    // simultaneous requests cannot both earn the bonus.
    if (account->checkinDay == day) return refuse(1010, "今日已签到");
    account->checkinDay = day;
    extendVip(*account, kFreeVipLevel, kFreeVipSeconds);
    return ApiReply{0, "签到成功", nullptr};
  }

  // The sign-ins of the token's account, oldest first, the token's own flagged;
  // nothing for a token of no account.
  std::optional<std::vector<SignedInDevice>> devicesOf(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto own = tokens_.find(token);
    if (own == tokens_.end() || !accounts_.count(own->second.accountId)) return std::nullopt;
    // Pointers into the map instead of copies; they stay valid because the lock is held until the
    // result has been built.
    std::vector<std::pair<const std::string*, const Session*>> sessions;
    for (const auto& [each, session] : tokens_) {
      if (session.accountId == own->second.accountId) sessions.emplace_back(&each, &session);
    }
    // The map is ordered by its random tokens, so the sign-in order has to be restored from the
    // sequence numbers.
    std::sort(sessions.begin(), sessions.end(),
              [](const auto& a, const auto& b) { return a.second->sequence < b.second->sequence; });
    std::vector<SignedInDevice> devices;
    for (const auto& [each, session] : sessions) {
      devices.push_back(SignedInDevice{session->entryId, session->deviceId, session->deviceName, session->platform,
                                       session->lastSeenAt, *each == token});
    }
    return devices;
  }

  // Ends the sign-in `entryId` of the token's account; false when the account
  // has none of that id.
  bool signOutDevice(const std::string& token, const std::string& entryId) {
    std::lock_guard lock(mutex_);
    auto own = tokens_.find(token);
    if (own == tokens_.end() || entryId.empty()) return false;
    const long long accountId = own->second.accountId;
    for (auto it = tokens_.begin(); it != tokens_.end(); ++it) {
      // Entry ids are plain running numbers, so the account must match too; otherwise one account
      // could end a sign-in of another. The caller's own sign-in may be the one ended.
      if (it->second.accountId == accountId && it->second.entryId == entryId) {
        // Before the erase, because the token text lives in the map node that the erase destroys.
        service_.removeToken(it->first);
        tokens_.erase(it);
        return true;
      }
    }
    return false;
  }

  // The service reports tokens here through onTokenSeen; one without a session is ignored.
  void seen(const std::string& token) {
    std::lock_guard lock(mutex_);
    if (auto it = tokens_.find(token); it != tokens_.end()) it->second.lastSeenAt = nowSeconds();
  }

  // Opens a session for an existing account without password or code, with a device and a
  // last-seen time chosen by the caller. This lets a test fill the device list with old or foreign
  // devices.
  Json adminSignIn(const Json& body) {
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer()) {
      return Json{{"ok", false}, {"error", "expected {\"id\": <account id>, ...}"}};
    }
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(body["id"].get<long long>());
    if (it == accounts_.end()) return Json{{"ok", false}, {"error", "no such account"}};
    Session session;
    session.deviceId = text(body, "device_id");
    session.deviceName = text(body, "device_name");
    session.platform = text(body, "platform");
    if (body.contains("last_seen_at") && body["last_seen_at"].is_number_integer()) {
      session.lastSeenAt = body["last_seen_at"].get<long long>();
    } else {
      session.lastSeenAt = nowSeconds();
    }
    // openSession() fills in the account id, sequence and entry id; only the device fields and the
    // time come from the body.
    return Json{{"ok", true}, {"token", openSession(it->second, std::move(session))}};
  }

  // Gives out the id and not the account, since a pointer is good only while the lock is held.
  std::optional<long long> accountIdOf(const std::string& token) {
    std::lock_guard lock(mutex_);
    const Account* account = byToken(token);
    return account ? std::optional<long long>(account->id) : std::nullopt;
  }

  bool grantVip(long long accountId, int vipLevel, long long seconds) {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(accountId);
    if (it == accounts_.end()) return false;
    extendVip(it->second, vipLevel, seconds);
    return true;
  }

  // An entry of any level counts, whether timed and still running or permanent.
  bool hasActiveVip(const std::string& token) {
    std::lock_guard lock(mutex_);
    const Account* account = byToken(token);
    if (!account) return false;
    const long long now = nowSeconds();
    for (const Json& entry : account->vips) {
      if (activeVip(entry, now)) return true;
    }
    return false;
  }

  // Only looks: the code is not used up, and one that has expired is still shown until it is
  // replaced. Without a code the value is null.
  Json adminCode(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    auto it = codes_.find(req.get_param_value("account"));
    return it == codes_.end() ? Json{{"code", nullptr}} : Json{{"code", it->second.code}};
  }

  Json adminVip(const Json& body) {
    std::lock_guard lock(mutex_);
    Account* account = nullptr;
    if (body.is_object() && body.contains("id")) {
      // An "id" in the body takes precedence over "account". One that is not an integer becomes
      // -1, which matches nothing because ids start at 10001.
      const long long id = body["id"].is_number_integer() ? body["id"].get<long long>() : -1;
      if (auto it = accounts_.find(id); it != accounts_.end()) account = &it->second;
    } else {
      account = byAccount(text(body, "account"));
    }
    if (!account || !body.is_object()) return Json{{"ok", false}};
    // Appends an entry as given and does not merge it with one of the same level, unlike
    // extendVip(). expire_at is an absolute time, so leaving it out gives an entry that has
    // already ended, unless is_forever is 1.
    account->vips.push_back({{"vip_level", body.value("vip_level", 0)},
                             {"expire_at", body.value("expire_at", 0LL)},
                             {"is_forever", body.value("is_forever", 0)}});
    return Json{{"ok", true}};
  }

 private:
  static ApiReply refuse(int code, const char* msg) { return ApiReply{code, msg, nullptr}; }
  static bool activeVip(const Json& entry, long long now) {
    // An entry whose expire_at equals the current second has already ended.
    return entry["is_forever"] == 1 || entry["expire_at"].get<long long>() > now;
  }
  static ApiReply unauthorized() { return ApiReply{401, "登录已失效，请重新登录", nullptr, 401}; }

  // Guests are skipped, so their made-up names can neither be signed in to nor block a sign-up.
  // The pointer is valid until the account is erased and may be used only under the lock.
  Account* byAccount(const std::string& name) {
    if (name.empty()) return nullptr;
    for (auto& [id, account] : accounts_) {
      if (!account.guest && account.account == name) return &account;
    }
    return nullptr;
  }

  // Null both for an unknown token and for a session whose account is gone; callers treat the two
  // alike.
  Account* byToken(const std::string& token) {
    auto it = tokens_.find(token);
    if (it == tokens_.end()) return nullptr;
    auto found = accounts_.find(it->second.accountId);
    return found == accounts_.end() ? nullptr : &found->second;
  }

  // Does not look for an existing account of that name, so the caller has to do that first. The
  // reference stays valid when further accounts are added, because a map does not move its
  // elements.
  Account& create(const std::string& name) {
    const long long id = nextId_++;
    Account& account = accounts_[id];
    account.id = id;
    account.account = name;
    account.nickname = "用户" + std::to_string(id);
    return account;
  }

  // The timed entry of the level runs `seconds` longer, from now when it has
  // run out; without one, a new entry ends `seconds` from now.
  static void extendVip(Account& account, int vipLevel, long long seconds) {
    const long long now = nowSeconds();
    for (Json& entry : account.vips) {
      if (entry["vip_level"] == vipLevel && entry["is_forever"] == 0) {
        // With now at 1000 and 7200 seconds added, an entry ending at 5000 runs to 12200, while
        // one that ended at 400 runs to 8200: unused time is kept and a past gap is not charged.
        entry["expire_at"] = std::max(now, entry["expire_at"].get<long long>()) + seconds;
        return;
      }
    }
    account.vips.push_back({{"vip_level", vipLevel}, {"expire_at", now + seconds}, {"is_forever", 0}});
  }

  static void setPassword(Account& account, const std::string& password) {
    // A new salt with each password, so equal passwords of two accounts give different hashes.
    account.salt = randomBytes(16);
    account.hash = passwordHash(password, account.salt);
  }

  // Checks and uses up a code in one step, so each works once. A failed attempt leaves it in
  // place. The second named by expiresAt still counts as valid.
  bool takeCode(const std::string& account, const std::string& code) {
    auto it = codes_.find(account);
    if (it == codes_.end() || it->second.expiresAt < nowSeconds()) return false;
    // The lengths must agree first, because the comparison reads code.size() bytes from both
    // texts.
    if (it->second.code.size() != code.size() ||
        CRYPTO_memcmp(it->second.code.data(), code.data(), code.size()) != 0) {
      return false;
    }
    codes_.erase(it);
    return true;
  }

  void dropTokens(long long id) {
    for (auto it = tokens_.begin(); it != tokens_.end();) {
      if (it->second.accountId == id) {
        service_.removeToken(it->first);
        // erase() gives the next element, since the iterator to the removed one can no longer be
        // advanced.
        it = tokens_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The common end of the password, code and guest sign-ins. Each call opens a new session, so
  // signing in twice from one device makes two entries in the device list.
  ApiReply signedIn(const Account& account, const ApiRequest& request) {
    Session session;
    session.deviceId = header(request, "X-App-Device-Id");
    session.deviceName = header(request, "X-App-Device-Name");
    session.platform = header(request, "X-App-Platform");
    session.lastSeenAt = nowSeconds();
    const std::string token = openSession(account, std::move(session));
    return ApiReply{0, "登录成功", Json{{"token", token}, {"user", userJson(account)}}};
  }

  std::string openSession(const Account& account, Session session) {
    // 24 random bytes written as 48 hexadecimal characters.
    const std::string token = hex(randomBytes(24));
    session.accountId = account.id;
    session.sequence = nextSequence_++;
    session.entryId = std::to_string(session.sequence);
    tokens_[token] = std::move(session);
    service_.addToken(token);
    return token;
  }

  Json userJson(const Account& account) const {
    // The single account name is reported as an e-mail address when it contains "@" and as a phone
    // number otherwise; for a guest both stay empty.
    const bool email = account.account.find('@') != std::string::npos;
    long long bestLevel = 0;
    const long long now = nowSeconds();
    for (const Json& entry : account.vips) {
      // Only running entries count: with level 50 expired and level 30 active the result is 30,
      // and without an active one it is 0. "info" below still lists the expired entries.
      if (activeVip(entry, now)) bestLevel = std::max(bestLevel, entry["vip_level"].get<long long>());
    }
    return Json{{"id", account.id},
                {"account", account.guest ? "" : account.account},
                {"nickname", account.nickname},
                {"avatar", ""},
                {"tel", !account.guest && !email ? account.account : ""},
                {"email", !account.guest && email ? account.account : ""},
                {"today_checkin_bonus", account.checkinDay == today() ? 0 : 1},
                {"vip_level", bestLevel},
                {"info", account.vips}};
  }

  // Not owned: the service has to outlive this object, including the copies of the shared pointer
  // held in AccountAccess.
  ReferenceService& service_;
  std::mutex mutex_;
  // Only ever counts up, so the id of a deleted account is not given out again.
  long long nextId_ = 10001;
  long long nextSequence_ = 1;
  std::map<long long, Account> accounts_;
  std::map<std::string, Session> tokens_;
  std::map<std::string, Code> codes_;
};

}  // namespace

AccountAccess addAccountEndpoints(ReferenceService& service) {
  // Shared by all the closures below, which keep the accounts alive for as long as the service or
  // the returned AccountAccess holds one of them.
  auto accounts = std::make_shared<Accounts>(service);
  // Turns a member function into an endpoint handler that owns a share of the accounts.
  auto bind = [accounts](ApiReply (Accounts::*method)(const ApiRequest&)) {
    return [accounts, method](const ApiRequest& request) { return ((*accounts).*method)(request); };
  };
  service.addEndpoint("POST", "/api/send_code", bind(&Accounts::sendCode));
  service.addEndpoint("POST", "/api/register_code", bind(&Accounts::registerAccount));
  service.addEndpoint("POST", "/api/login_pwd", bind(&Accounts::loginPassword));
  service.addEndpoint("POST", "/api/login_code", bind(&Accounts::loginCode));
  service.addEndpoint("GET", "/api/yk_login", bind(&Accounts::guestLogin));
  service.addEndpoint("POST", "/api/reset_pwd", bind(&Accounts::resetPassword));
  // The endpoints registered with true are those whose handlers find their account through
  // request.token.
  service.addEndpoint("GET", "/api/get_userinfo", bind(&Accounts::userInfo), true);
  service.addEndpoint("GET", "/api/login_out", bind(&Accounts::logout), true);
  service.addEndpoint("POST", "/api/revoke_account", bind(&Accounts::revoke), true);
  service.addEndpoint("POST", "/api/yk_bind", bind(&Accounts::bindGuest), true);
  service.addEndpoint("GET", "/api/checkin_bonus", bind(&Accounts::checkin), true);
  service.addAdminEndpoint("GET", "/__admin/code",
                           [accounts](const httplib::Request& req, const Json&) { return accounts->adminCode(req); });
  service.addAdminEndpoint("POST", "/__admin/vip",
                           [accounts](const httplib::Request&, const Json& body) { return accounts->adminVip(body); });
  service.addAdminEndpoint("POST", "/__admin/sign_in",
                           [accounts](const httplib::Request&, const Json& body) { return accounts->adminSignIn(body); });
  service.onTokenSeen([accounts](const std::string& token) { accounts->seen(token); });
  // The way for other endpoints to ask about accounts: they get plain values and never a reference
  // to an account, so the locking stays inside Accounts.
  AccountAccess access;
  access.hasActiveVip = [accounts](const std::string& token) { return accounts->hasActiveVip(token); };
  access.accountIdOf = [accounts](const std::string& token) { return accounts->accountIdOf(token); };
  access.grantVip = [accounts](long long accountId, int vipLevel, long long seconds) {
    return accounts->grantVip(accountId, vipLevel, seconds);
  };
  access.devicesOf = [accounts](const std::string& token) { return accounts->devicesOf(token); };
  access.signOutDevice = [accounts](const std::string& token, const std::string& entryId) {
    return accounts->signOutDevice(token, entryId);
  };
  return access;
}

}  // namespace quorvel::service
