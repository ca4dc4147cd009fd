/*
 * Turns each request into a JSON entry with its credentials masked and keeps the newest entries in
 * a bounded queue. add() has entryOf() build the entry, which masks the headers and the JSON body
 * first and only then cuts a long body; cutting first would leave broken JSON that could not be
 * parsed for masking. The queue is shared between threads, so add(), list() and clear() each hold
 * the mutex while they touch it.
 */
#include "request_log.h"

#include "service_crypto.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quorvel::service {

namespace {

using Json = RequestLog::Json;

constexpr const char* kMasked = "<masked>";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool secretMember(const std::string& name) {
  const std::string n = lower(name);
  // "code" must be the whole name, so "country_code" stays readable, while the fragments below
  // match anywhere: "newPwd" is lower-cased to "newpwd" and is masked.
  if (n == "code") return true;
  for (const char* fragment : {"pwd", "passw", "secret", "token"}) {
    if (n.find(fragment) != std::string::npos) return true;
  }
  return false;
}

// Masks the secret members of `document` at any depth (without recursion: a
// body may nest deeply); gives whether there was one.
bool maskMembers(Json& document) {
  bool masked = false;
  std::vector<Json*> open{&document};
  while (!open.empty()) {
    Json* value = open.back();
    open.pop_back();
    if (value->is_object()) {
      for (auto& item : value->items()) {
        if (secretMember(item.key())) {
          // The whole value is replaced, whatever its type, and is not descended into. The
          // pointers in `open` stay valid because members are overwritten but not added or
          // removed.
          item.value() = kMasked;
          masked = true;
        } else {
          open.push_back(&item.value());
        }
      }
    } else if (value->is_array()) {
      for (Json& element : *value) open.push_back(&element);
    }
  }
  return masked;
}

std::string maskedHeader(const std::string& name, const std::string& value) {
  const std::string n = lower(name);
  if (n == "authorization" || n == "proxy-authorization") {
    const auto space = value.find(' ');
    // Without a space there is no scheme to keep, and the text may itself be the credential.
    if (space == std::string::npos) return kMasked;
    const std::string scheme = value.substr(0, space);
    const std::string credential = value.substr(space + 1);
    // A bearer token is random; its fingerprint tells nothing about it. A
    // password-based credential (Basic, ...) would be guessable from one.
    if (lower(scheme) == "bearer" && !credential.empty()) {
      return scheme + " <masked sha256:" + sha256Hex(credential).substr(0, 8) + ">";
    }
    return scheme + " " + kMasked;
  }
  if (n == "cookie" || n == "x-admin-key") return kMasked;
  return value;
}

Json entryOf(const httplib::Request& req) {
  Json headers = Json::object();
  for (const auto& [name, value] : req.headers) headers[name] = maskedHeader(name, value);

  std::string body = req.body;
  if (!body.empty()) {
    Json parsed = Json::parse(body, nullptr, false);
    // The text is replaced only if something was masked; otherwise the sender's spacing and number
    // formats stay.
    if (!parsed.is_discarded() && maskMembers(parsed)) body = parsed.dump();
  }
  const std::size_t size = body.size();
  const bool cut = size > RequestLog::kBodyLimit;
  if (cut) {
    // body[end] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's start: with a three-byte character at 16383 to 16385, `end` goes from
    // 16384 to 16383.
    std::size_t end = RequestLog::kBodyLimit;
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
    body.resize(end);
  }
  Json entry = {{"method", req.method}, {"path", req.path}, {"headers", std::move(headers)}, {"body", std::move(body)}};
  if (cut) {
    entry["body_cut"] = true;
    entry["body_bytes"] = size;
  }
  return entry;
}

}  // namespace

void RequestLog::add(const httplib::Request& req) {
  // Parsing and masking happen before the lock is taken, so a large body doesn't hold up other
  // requests.
  Json entry = entryOf(req);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  while (entries_.size() > kLimit) entries_.pop_front();
}

RequestLog::Json RequestLog::list() const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const Json& entry : entries_) list.push_back(entry);
  return list;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace quorvel::service
