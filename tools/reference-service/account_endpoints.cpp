// The account endpoints of the service: sign-in by password, by one-time
// code and as a guest (one guest account per device id), sign-up, codes,
// password reset, user info with VIP entries, sign-out, deletion and the
// daily check-in (a free VIP of level 50).

#include "reference_service.h"
#include "service_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quorvel::service {

namespace {

constexpr int kPasswordIterations = 20000;
constexpr long long kCodeLifetimeSeconds = 10 * 60;
constexpr long long kFreeVipSeconds = 2 * 60 * 60;
constexpr int kFreeVipLevel = 50;

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string passwordHash(const std::string& password, const std::string& salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    int(salt.size()), kPasswordIterations, EVP_sha256(), sizeof out, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string sixDigitCode() {
  const std::string bytes = randomBytes(4);
  unsigned value = 0;
  for (unsigned char c : bytes) value = (value << 8) | c;
  std::string code = std::to_string(value % 1000000);
  return std::string(6 - code.size(), '0') + code;
}

std::string text(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Account {
  long long id = 0;
  std::string account;
  bool guest = false;
  std::string deviceId;
  std::string salt;
  std::string hash;  // empty: no password set (code sign-in or guest)
  std::string nickname;
  Json vips = Json::array();  // {"vip_level", "expire_at" (seconds), "is_forever"}
  std::string checkinDay;
};

struct Code {
  std::string code;
  long long expiresAt = 0;
};

class Accounts {
 public:
  explicit Accounts(ReferenceService& service) : service_(service) {}

  ApiReply sendCode(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    if (account.empty()) return refuse(1001, "账号不能为空");
    std::lock_guard lock(mutex_);
    codes_[account] = Code{sixDigitCode(), nowSeconds() + kCodeLifetimeSeconds};
    return ApiReply{0, "验证码已发送", nullptr};
  }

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
    if (!found || found->hash.empty() ||
        CRYPTO_memcmp(passwordHash(password, found->salt).data(), found->hash.data(), found->hash.size()) != 0) {
      return refuse(1005, "账号或密码错误");
    }
    return signedIn(*found);
  }

  ApiReply loginCode(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string code = text(request.body, "code");
    if (account.empty() || code.empty()) return refuse(1001, "参数错误");
    std::lock_guard lock(mutex_);
    if (!takeCode(account, code)) return refuse(1002, "验证码错误或已过期");
    Account* found = byAccount(account);
    return signedIn(found ? *found : create(account));  // a first code sign-in opens the account
  }

  ApiReply guestLogin(const ApiRequest& request) {
    const std::string deviceId = request.raw ? request.raw->get_header_value("X-App-Device-Id") : std::string();
    if (deviceId.empty()) return refuse(1001, "设备标识缺失");
    std::lock_guard lock(mutex_);
    for (auto& [id, account] : accounts_) {
      if (account.guest && account.deviceId == deviceId) return signedIn(account);
    }
    Account& guest = create("guest_" + deviceId);
    guest.guest = true;
    guest.deviceId = deviceId;
    guest.nickname = "游客" + std::to_string(guest.id);
    return signedIn(guest);
  }

  ApiReply resetPassword(const ApiRequest& request) {
    const std::string account = text(request.body, "account");
    const std::string code = text(request.body, "code");
    const std::string password = text(request.body, "pwd");
    if (account.empty() || code.empty() || password.empty()) return refuse(1001, "参数错误");
    if (password.size() < 6) return refuse(1004, "密码至少6位");
    std::lock_guard lock(mutex_);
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

  ApiReply logout(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    if (!byToken(request.token)) return unauthorized();
    tokens_.erase(request.token);
    service_.removeToken(request.token);
    return ApiReply{0, "退出成功", nullptr};
  }

  ApiReply revoke(const ApiRequest& request) {
    std::lock_guard lock(mutex_);
    Account* account = byToken(request.token);
    if (!account) return unauthorized();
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
    if (account->checkinDay == day) return refuse(1010, "今日已签到");
    account->checkinDay = day;
    extendVip(*account, kFreeVipLevel, kFreeVipSeconds);
    return ApiReply{0, "签到成功", nullptr};
  }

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

  Json adminCode(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    auto it = codes_.find(req.get_param_value("account"));
    return it == codes_.end() ? Json{{"code", nullptr}} : Json{{"code", it->second.code}};
  }

  Json adminVip(const Json& body) {
    std::lock_guard lock(mutex_);
    Account* account = nullptr;
    if (body.is_object() && body.contains("id")) {
      const long long id = body["id"].is_number_integer() ? body["id"].get<long long>() : -1;
      if (auto it = accounts_.find(id); it != accounts_.end()) account = &it->second;
    } else {
      account = byAccount(text(body, "account"));
    }
    if (!account || !body.is_object()) return Json{{"ok", false}};
    account->vips.push_back({{"vip_level", body.value("vip_level", 0)},
                             {"expire_at", body.value("expire_at", 0LL)},
                             {"is_forever", body.value("is_forever", 0)}});
    return Json{{"ok", true}};
  }

 private:
  static ApiReply refuse(int code, const char* msg) { return ApiReply{code, msg, nullptr}; }
  static bool activeVip(const Json& entry, long long now) {
    return entry["is_forever"] == 1 || entry["expire_at"].get<long long>() > now;
  }
  static ApiReply unauthorized() { return ApiReply{401, "登录已失效，请重新登录", nullptr, 401}; }

  Account* byAccount(const std::string& name) {
    if (name.empty()) return nullptr;
    for (auto& [id, account] : accounts_) {
      if (!account.guest && account.account == name) return &account;
    }
    return nullptr;
  }

  Account* byToken(const std::string& token) {
    auto it = tokens_.find(token);
    if (it == tokens_.end()) return nullptr;
    auto found = accounts_.find(it->second);
    return found == accounts_.end() ? nullptr : &found->second;
  }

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
        entry["expire_at"] = std::max(now, entry["expire_at"].get<long long>()) + seconds;
        return;
      }
    }
    account.vips.push_back({{"vip_level", vipLevel}, {"expire_at", now + seconds}, {"is_forever", 0}});
  }

  static void setPassword(Account& account, const std::string& password) {
    account.salt = randomBytes(16);
    account.hash = passwordHash(password, account.salt);
  }

  bool takeCode(const std::string& account, const std::string& code) {
    auto it = codes_.find(account);
    if (it == codes_.end() || it->second.expiresAt < nowSeconds()) return false;
    if (it->second.code.size() != code.size() ||
        CRYPTO_memcmp(it->second.code.data(), code.data(), code.size()) != 0) {
      return false;
    }
    codes_.erase(it);
    return true;
  }

  void dropTokens(long long id) {
    for (auto it = tokens_.begin(); it != tokens_.end();) {
      if (it->second == id) {
        service_.removeToken(it->first);
        it = tokens_.erase(it);
      } else {
        ++it;
      }
    }
  }

  ApiReply signedIn(const Account& account) {
    const std::string token = hex(randomBytes(24));
    tokens_[token] = account.id;
    service_.addToken(token);
    return ApiReply{0, "登录成功", Json{{"token", token}, {"user", userJson(account)}}};
  }

  Json userJson(const Account& account) const {
    const bool email = account.account.find('@') != std::string::npos;
    long long bestLevel = 0;
    const long long now = nowSeconds();
    for (const Json& entry : account.vips) {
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

  ReferenceService& service_;
  std::mutex mutex_;
  long long nextId_ = 10001;
  std::map<long long, Account> accounts_;
  std::map<std::string, long long> tokens_;
  std::map<std::string, Code> codes_;
};

}  // namespace

AccountAccess addAccountEndpoints(ReferenceService& service) {
  auto accounts = std::make_shared<Accounts>(service);
  auto bind = [accounts](ApiReply (Accounts::*method)(const ApiRequest&)) {
    return [accounts, method](const ApiRequest& request) { return ((*accounts).*method)(request); };
  };
  service.addEndpoint("POST", "/api/send_code", bind(&Accounts::sendCode));
  service.addEndpoint("POST", "/api/register_code", bind(&Accounts::registerAccount));
  service.addEndpoint("POST", "/api/login_pwd", bind(&Accounts::loginPassword));
  service.addEndpoint("POST", "/api/login_code", bind(&Accounts::loginCode));
  service.addEndpoint("GET", "/api/yk_login", bind(&Accounts::guestLogin));
  service.addEndpoint("POST", "/api/reset_pwd", bind(&Accounts::resetPassword));
  service.addEndpoint("GET", "/api/get_userinfo", bind(&Accounts::userInfo), true);
  service.addEndpoint("GET", "/api/login_out", bind(&Accounts::logout), true);
  service.addEndpoint("POST", "/api/revoke_account", bind(&Accounts::revoke), true);
  service.addEndpoint("GET", "/api/checkin_bonus", bind(&Accounts::checkin), true);
  service.addAdminEndpoint("GET", "/__admin/code",
                           [accounts](const httplib::Request& req, const Json&) { return accounts->adminCode(req); });
  service.addAdminEndpoint("POST", "/__admin/vip",
                           [accounts](const httplib::Request&, const Json& body) { return accounts->adminVip(body); });
  AccountAccess access;
  access.hasActiveVip = [accounts](const std::string& token) { return accounts->hasActiveVip(token); };
  access.accountIdOf = [accounts](const std::string& token) { return accounts->accountIdOf(token); };
  access.grantVip = [accounts](long long accountId, int vipLevel, long long seconds) {
    return accounts->grantVip(accountId, vipLevel, seconds);
  };
  return access;
}

}  // namespace quorvel::service
