/*
 * Turns EncodableValue trees into bytes and back, and frames method calls and replies on top of
 * that. Writer appends to a caller's buffer, while Reader moves a position through borrowed bytes;
 * both recurse for lists and maps. A failed read returns nothing, and each caller passes that on
 * at once, so a partly decoded value never gets out. The public decoders also require the input to
 * be used up exactly. The codec has no state of its own, so one shared instance serves all
 * callers.
 */
#include "standard_method_codec.h"

#include <cstring>

namespace quorvel::plugin {

namespace {

enum Type : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt64 = 4,
  kDouble = 6,
  kText = 7,
  kList = 12,
  kMap = 13,
};

// Bounds the recursion of Reader::value, so nested input cannot exhaust the stack. The outermost
// value has depth 0; one at depth 65 makes the whole decode fail.
constexpr int kMaxDepth = 64;

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  // Picks the shortest form: 253 is the single byte 253, 254 becomes 254, 254, 0, and 65536
  // becomes 255, 0, 0, 1, 0. The values 254 and 255 are markers, so they cannot stand for a size
  // themselves.
  void size(size_t n) {
    if (n < 254) {
      out_.push_back(std::uint8_t(n));
    } else if (n <= 0xffff) {
      out_.push_back(254);
      raw(std::uint16_t(n));
    } else {
      out_.push_back(255);
      raw(std::uint32_t(n));
    }
  }

  template <typename T>
  void raw(T v) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));  // hosts and plug-ins are little-endian
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }

  void text(const std::string& s) {
    size(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

  // Writes the type byte, then the payload, calling itself for nested values. The map {"a": true}
  // becomes 13, 1, 7, 1, 97, 1. The last branch treats whatever is left as a map, so a new
  // alternative in the variant needs a branch before it.
  void value(const EncodableValue& v) {
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            out_.push_back(kNull);
          } else if constexpr (std::is_same_v<T, bool>) {
            out_.push_back(x ? kTrue : kFalse);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out_.push_back(kInt64);
            raw(x);
          } else if constexpr (std::is_same_v<T, double>) {
            out_.push_back(kDouble);
            raw(x);
          } else if constexpr (std::is_same_v<T, std::string>) {
            out_.push_back(kText);
            text(x);
          } else if constexpr (std::is_same_v<T, EncodableList>) {
            out_.push_back(kList);
            size(x.size());
            for (const auto& item : x) value(item);
          } else {
            out_.push_back(kMap);
            size(x.size());
            for (const auto& [k, item] : x) {
              value(k);
              value(item);
            }
          }
        },
        v.variant());
  }

 private:
  Bytes& out_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool atEnd() const { return pos_ == size_; }

  std::optional<std::uint8_t> byte() {
    if (pos_ >= size_) return std::nullopt;
    return data_[pos_++];
  }

  template <typename T>
  std::optional<T> raw() {
    // The subtraction cannot wrap, because pos_ never passes size_. The copy below goes through
    // memcpy since the payload may start at an unaligned position.
    if (size_ - pos_ < sizeof(T)) return std::nullopt;
    T v;
    std::memcpy(&v, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  // Longer forms are accepted for small sizes too: 254, 5, 0 reads as 5.
  std::optional<size_t> size() {
    auto first = byte();
    if (!first) return std::nullopt;
    if (*first < 254) return *first;
    if (*first == 254) {
      auto n = raw<std::uint16_t>();
      return n ? std::optional<size_t>(*n) : std::nullopt;
    }
    auto n = raw<std::uint32_t>();
    return n ? std::optional<size_t>(*n) : std::nullopt;
  }

  // Reads one value and leaves pos_ just behind it. After a failure pos_ may be in the middle of a
  // value, so the reader must not be used further.
  std::optional<EncodableValue> value(int depth = 0) {
    if (depth > kMaxDepth) return std::nullopt;
    auto type = byte();
    if (!type) return std::nullopt;
    switch (*type) {
      case kNull: return EncodableValue();
      case kTrue: return EncodableValue(true);
      case kFalse: return EncodableValue(false);
      case kInt64: {
        auto n = raw<std::int64_t>();
        return n ? std::optional<EncodableValue>(EncodableValue(*n)) : std::nullopt;
      }
      case kDouble: {
        auto d = raw<double>();
        return d ? std::optional<EncodableValue>(EncodableValue(*d)) : std::nullopt;
      }
      case kText: {
        auto n = size();
        // Compares with the bytes left instead of adding to pos_, where a large size could
        // overflow on a 32-bit build.
        if (!n || size_ - pos_ < *n) return std::nullopt;
        std::string s(reinterpret_cast<const char*>(data_ + pos_), *n);
        pos_ += *n;
        return EncodableValue(std::move(s));
      }
      case kList: {
        auto n = size();
        if (!n || *n > size_ - pos_) return std::nullopt;  // every item takes at least one byte
        EncodableList list;
        for (size_t i = 0; i < *n; ++i) {
          auto item = value(depth + 1);
          if (!item) return std::nullopt;
          list.push_back(std::move(*item));
        }
        return EncodableValue(std::move(list));
      }
      case kMap: {
        auto n = size();
        // A loose bound, as a pair takes at least two bytes; the reads in the loop catch what it
        // lets through. It stops a huge claimed count before any work is done.
        if (!n || *n > size_ - pos_) return std::nullopt;
        EncodableMap map;
        for (size_t i = 0; i < *n; ++i) {
          auto key = value(depth + 1);
          if (!key) return std::nullopt;
          auto item = value(depth + 1);
          if (!item) return std::nullopt;
          // With a duplicate key the later item replaces the earlier one.
          map[std::move(*key)] = std::move(*item);
        }
        return EncodableValue(std::move(map));
      }
      default: return std::nullopt;
    }
  }

 private:
  const std::uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

const StandardMethodCodec& StandardMethodCodec::instance() {
  static const StandardMethodCodec codec;
  return codec;
}

Bytes StandardMethodCodec::encodeValue(const EncodableValue& value) const {
  Bytes out;
  Writer(out).value(value);
  return out;
}

std::optional<EncodableValue> StandardMethodCodec::decodeValue(const std::uint8_t* data, size_t size) const {
  Reader reader(data, size);
  auto value = reader.value();
  if (!value || !reader.atEnd()) return std::nullopt;
  return value;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
  Bytes out;
  Writer w(out);
  // Two values back to back with no count or separator; method "hi" with null arguments gives 7,
  // 2, 104, 105, 0.
  w.value(EncodableValue(call.method));
  w.value(call.arguments);
  return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const std::uint8_t* data, size_t size) const {
  Reader reader(data, size);
  auto name = reader.value();
  if (!name || !name->text()) return std::nullopt;
  auto arguments = reader.value();
  if (!arguments || !reader.atEnd()) return std::nullopt;
  return MethodCall{*name->text(), std::move(*arguments)};
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) const {
  // The braces make a vector holding one zero byte, not an empty one. A null result is therefore
  // 0, 0, which stays distinct from the empty envelope.
  Bytes out{0};
  Writer(out).value(result);
  return out;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                               const EncodableValue& details) const {
  Bytes out{1};
  Writer w(out);
  w.value(EncodableValue(code));
  w.value(EncodableValue(message));
  w.value(details);
  return out;
}

std::optional<MethodReply> StandardMethodCodec::decodeEnvelope(const std::uint8_t* data, size_t size) const {
  MethodReply reply;
  // A fresh MethodReply already has the kind notImplemented.
  if (size == 0) return reply;
  Reader reader(data, size);
  auto flag = reader.byte();
  // The flag needs no check, as size is not zero here.
  if (*flag == 0) {
    auto result = reader.value();
    if (!result || !reader.atEnd()) return std::nullopt;
    reply.kind = MethodReply::Kind::success;
    reply.result = std::move(*result);
    return reply;
  }
  if (*flag != 1) return std::nullopt;
  auto code = reader.value();
  // Each part is read only if the one before it succeeded, so testing details below covers all
  // three.
  auto message = code ? reader.value() : std::nullopt;
  auto details = message ? reader.value() : std::nullopt;
  // The code must be text, but a message of another kind, such as null, is accepted and becomes an
  // empty string.
  if (!details || !code->text() || !reader.atEnd()) return std::nullopt;
  reply.kind = MethodReply::Kind::error;
  reply.error.code = *code->text();
  reply.error.message = message->text() ? *message->text() : std::string();
  reply.error.details = std::move(*details);
  return reply;
}

}  // namespace quorvel::plugin
