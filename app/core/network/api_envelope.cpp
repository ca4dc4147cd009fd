/*
 * Turns raw reply bodies into text or JSON, decrypts their "data" member and maps the result to an
 * ApiResponse. A body is decoded on arrival, may then be rewritten by decryption, and ends in
 * parseResponse when the HTTP layer accepted it or in failureResponse when it did not. The helpers
 * try several member names in a fixed order, so differently spelled replies are understood. The
 * functions share no mutable state.
 */
#include "api_envelope.h"

#include <array>
#include <exception>
#include <utility>

namespace quorvel {

namespace {

// The order is the priority: {"status": 1, "code": 0} gives 0, because "code" is tried first.
constexpr std::array<const char*, 6> kCodeKeys = {"code", "error_code", "errorCode", "err_code", "errCode", "status"};

// The first present (not null) result-code member.
const Json* resultCode(const Json& object) {
  for (const char* key : kCodeKeys) {
    if (const Json* v = member(object, key)) return v;
  }
  return nullptr;
}

// The caller chooses which name wins. A 200 reply and a failure prefer "msg"; other accepted
// replies prefer "message".
std::optional<QString> textOf(const Json& object, const char* first, const char* second) {
  if (const Json* v = member(object, first)) return textForm(*v);
  if (const Json* v = member(object, second)) return textForm(*v);
  return std::nullopt;
}

std::optional<QString> alertOf(const Json& object) {
  if (const Json* v = member(object, "alert")) return textForm(*v);
  return std::nullopt;
}

const Json* objectBody(const ReceivedResponse& response) {
  const Json* json = std::get_if<Json>(&response.body);
  return json && json->is_object() ? json : nullptr;
}

Json bodyAsJson(const ResponseBody& body) {
  if (const Json* json = std::get_if<Json>(&body)) return *json;
  // Plain text becomes a JSON string, so the payload has one type whatever arrived.
  return Json(toUtf8(std::get<QString>(body)));
}

}  // namespace

ResponseBody decodeReplyBody(const QByteArray& bytes, bool jsonContentType) {
  if (jsonContentType) {
    // A body that is declared as JSON but does not parse falls through to the text form below, so
    // its content is not lost.
    if (auto parsed = parseJsonText(std::string_view(bytes.constData(), size_t(bytes.size())))) {
      return std::move(*parsed);
    }
  }
  return QString::fromUtf8(bytes);
}

void decryptResponse(ReceivedResponse& response, const CryptoUtil& crypto, const DebugSink& debug) {
  if (response.status != 200) {
    debug(QString::number(response.status) + QStringLiteral(" 响应状态码不是 200，停止执行解密。"));
    return;
  }
  // A text body is parsed into this local value and stored back only after decryption has
  // succeeded, so an earlier stop leaves the response untouched.
  Json parsed;
  Json* object = nullptr;  // the body object, rewritten in place
  if (const QString* text = std::get_if<QString>(&response.body)) {
    std::string utf8 = toUtf8(*text);
    try {
      parsed = Json::parse(utf8);
    } catch (const std::exception& e) {
      debug(QStringLiteral("响应体解析失败，停止执行解密：") + QString::fromUtf8(e.what()));
      return;
    }
    if (!parsed.is_object()) {
      debug(QStringLiteral("响应体解析失败，停止执行解密：the body is not a JSON object"));
      return;
    }
    object = &parsed;
  } else if (Json& json = std::get<Json>(response.body); json.is_object()) {
    object = &json;
  } else {
    debug(QStringLiteral("响应体不是有效的 JSON 格式，停止执行解密。"));
    return;
  }
  const Json* data = member(*object, "data");
  if (!data) {
    debug(QStringLiteral("响应体中不包含 data 字段，停止执行解密。"));
    return;
  }
  if (!data->is_string()) {
    debug(QStringLiteral("data 字段不是字符串类型，无需解密。"));
    return;
  }
  try {
    // The cipher text is read where it lies: "data" outlives the call.
    const std::string& cipher = data->get_ref<const std::string&>();
    auto plain = crypto.decryptBytes(QByteArray::fromRawData(cipher.data(), qsizetype(cipher.size())));
    if (!plain.ok()) {
      debug(QStringLiteral("解密或数据处理过程中出错：") + plain.error());
      return;
    }
    const QByteArray& bytes = plain.value();
    // The JSON parser accepts valid UTF-8 only, so a decoded payload needs no
    // further check; the text fallback replaces malformed sequences.
    if (auto decoded = parseJsonText(std::string_view(bytes.constData(), size_t(bytes.size())))) {
      (*object)["data"] = std::move(*decoded);
      debug(QStringLiteral("已成功解密并重写响应数据"));
    } else {
      debug(QStringLiteral("解密后的数据不是有效的 JSON，直接使用字符串。"));
      (*object)["data"] = toUtf8(QString::fromUtf8(bytes));
    }
    // A body that was already JSON has been changed in place. A text body is replaced here and
    // becomes JSON, which lets parseResponse read its members.
    if (object == &parsed) response.body = std::move(parsed);
  } catch (const std::exception& e) {
    debug(QStringLiteral("解密或数据处理过程中出错：") + QString::fromUtf8(e.what()));
  }
}

ApiResponse parseResponse(ReceivedResponse&& response) {
  ApiResponse out;
  // The helper returns a const view, but the response is a non-const object handed over for
  // consumption, so removing const is valid and lets the payload be moved out.
  Json* object = const_cast<Json*>(objectBody(response));
  if (response.status == 200) {
    if (!object) {
      // A body that is no object, such as an array or plain text, becomes the payload as a whole,
      // with no code or message read from it.
      out.data = bodyAsJson(response.body);
      return out;
    }
    // A code that does not convert to a number counts as 0 here, whereas the other paths then keep
    // the HTTP status.
    if (const Json* code = resultCode(*object)) out.errorCode = coerceInt(*code).value_or(0);
    out.msg = textOf(*object, "msg", "message").value_or(QString());
    out.alert = alertOf(*object);
    // The payload moves out of the reply instead of being copied.
    auto it = object->find("data");
    // Without "data" the whole object is the payload: {"code": 0, "list": [1]} is returned
    // complete. This step comes last because the move empties what the code, message and alert are
    // read from. An explicit null "data" stays null.
    out.data = it != object->end() ? std::move(*it) : std::move(*object);
    return out;
  }
  // Accepted statuses other than 200 carry their status as errorCode and no payload: a 204 without
  // a reason phrase or body gives 204 and "HTTP 204".
  out.errorCode = response.status;
  out.msg = response.reason.isEmpty() ? QStringLiteral("HTTP ") + QString::number(response.status) : response.reason;
  if (object) {
    if (auto m = textOf(*object, "message", "msg")) out.msg = *m;
    if (const Json* code = resultCode(*object)) {
      if (auto n = coerceInt(*code)) out.errorCode = *n;
    }
    out.alert = alertOf(*object);
  }
  return out;
}

ApiResponse parseResponse(const ReceivedResponse& response) {
  ReceivedResponse copy = response;
  return parseResponse(std::move(copy));
}

ApiResponse failureResponse(const std::optional<ReceivedResponse>& response, const QString& message) {
  ApiResponse out;
  // These are starting values that an object body can override: a 404 with {"code": 1203, "msg":
  // "x"} ends as errorCode 1203 and "x". Without a response the code stays -1.
  out.errorCode = response ? response->status : -1;
  out.msg = message.isEmpty() ? QStringLiteral("请求失败") : message;
  if (const Json* object = response ? objectBody(*response) : nullptr) {
    if (auto m = textOf(*object, "msg", "message")) out.msg = *m;
    if (const Json* code = resultCode(*object)) {
      if (auto n = coerceInt(*code)) out.errorCode = *n;
    }
    out.alert = alertOf(*object);
  }
  return out;
}

}  // namespace quorvel
