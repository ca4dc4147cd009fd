/*
 * Decrypts what a Shadowsocks server sends: a chunked TCP stream through a resumable decoder, and
 * UDP datagrams in one step, which it also seals. The decoder keeps ciphertext and undelivered
 * plaintext in one buffer, and take() advances from salt to length block to payload as far as the
 * input allows. When take() returns 0 for lack of input, the caller fills space(), reports the
 * amount through commit() and calls take() again.
 */
#include "outbound/shadowsocks_decoder.h"

#include <algorithm>
#include <cstring>

#include "io/socks_address.h"

namespace libcore {
namespace {

constexpr std::size_t kTag = ShadowsocksCipher::kTagSize;
constexpr std::size_t kLengthBlock = 2 + kTag;
// Room for two whole chunks and a salt, so that a full chunk always fits
// after compaction.
constexpr std::size_t kBufferSize = 2 * (kLengthBlock + ShadowsocksCipher::kMaxChunk + kTag) + 64;

}  // namespace

ShadowsocksDecoder::ShadowsocksDecoder(const ShadowsocksMethod& method,
                                       std::vector<unsigned char> masterKey)
    : _method(method), _masterKey(std::move(masterKey)),
      _buffer(new unsigned char[kBufferSize]),
      _capacity(kBufferSize) {}

ShadowsocksDecoder::~ShadowsocksDecoder() = default;

// Moves undecoded input to the front. While plaintext waits nothing may move, as _plainBegin and
// _plainEnd are offsets into the same buffer; _pending stays valid, being a length.
void ShadowsocksDecoder::compact() {
  if (_plainBegin != _plainEnd || _begin == 0) return;
  std::memmove(_buffer.get(), _buffer.get() + _begin, _end - _begin);
  _end -= _begin;
  _begin = 0;
  _plainBegin = _plainEnd = 0;
}

unsigned char* ShadowsocksDecoder::space() {
  // Once take() has run out of input, less than one full chunk is left undecoded, so compacting
  // makes room for another.
  if (_capacity - _end < kLengthBlock + ShadowsocksCipher::kMaxChunk + kTag) compact();
  return _buffer.get() + _end;
}

void ShadowsocksDecoder::commit(std::size_t count) {
  _end = std::min(_end + count, _capacity);
}

std::size_t ShadowsocksDecoder::take(unsigned char* out, std::size_t capacity) {
  if (_failed) throw ShadowsocksError("shadowsocks: stream already failed");
  for (;;) {
    if (_plainBegin != _plainEnd) {
      const std::size_t count = std::min(capacity, _plainEnd - _plainBegin);
      std::memcpy(out, _buffer.get() + _plainBegin, count);
      _plainBegin += count;
      if (_plainBegin == _plainEnd) compact();
      return count;
    }
    const std::size_t available = _end - _begin;
    if (!_cipher) {
      if (available < _method.saltSize) return 0;
      _cipher = std::make_unique<ShadowsocksCipher>(_method, _masterKey, _buffer.get() + _begin,
                                                    false);
      _begin += _method.saltSize;
      continue;
    }
    if (_pending == 0) {
      if (available < kLengthBlock) return 0;
      unsigned char length[2];
      if (!_cipher->open(_buffer.get() + _begin, 2, length)) {
        _failed = true;
        throw ShadowsocksError("shadowsocks: chunk length does not authenticate (wrong password?)");
      }
      // Big-endian: bytes 0x01 0x2C give 300. Zero is refused because _pending == 0 means that no
      // length has been decoded yet.
      _pending = (std::size_t(length[0]) << 8) | length[1];
      if (_pending == 0 || _pending > ShadowsocksCipher::kMaxChunk) {
        _failed = true;
        throw ShadowsocksError("shadowsocks: invalid chunk length " + std::to_string(_pending));
      }
      // The length block is consumed before its payload has arrived; a later call finds _pending
      // set and resumes at the payload.
      _begin += kLengthBlock;
      continue;
    }
    if (available < _pending + kTag) return 0;
    unsigned char* chunk = _buffer.get() + _begin;
    const std::size_t size = _pending;
    // A large enough caller buffer gets the plaintext directly.
    unsigned char* target = capacity >= size ? out : chunk;
    if (!_cipher->open(chunk, size, target)) {
      _failed = true;
      throw ShadowsocksError("shadowsocks: chunk does not authenticate");
    }
    _pending = 0;
    _begin += size + kTag;
    if (target == out) {
      compact();
      return size;
    }
    // The plaintext now lies where its ciphertext was, before _begin. A 1000-byte chunk taken with
    // a capacity of 400 comes out as 400, 400 and 200 bytes, and only then is the buffer
    // compacted.
    _plainBegin = static_cast<std::size_t>(chunk - _buffer.get());
    _plainEnd = _plainBegin + size;
  }
}

std::vector<unsigned char> ShadowsocksPacket::seal(const ShadowsocksMethod& method,
                                                   const std::vector<unsigned char>& masterKey,
                                                   const Destination& to,
                                                   const unsigned char* payload, std::size_t size) {
  const auto address = encodeSocksAddress(to);
  std::vector<unsigned char> packet(method.saltSize + address.size() + size + kTag);
  ShadowsocksCipher::randomBytes(packet.data(), method.saltSize);
  unsigned char* plain = packet.data() + method.saltSize;
  std::copy(address.begin(), address.end(), plain);
  if (size > 0) std::memcpy(plain + address.size(), payload, size);
  // The salt must be written by now, as this datagram's subkey is derived from it.
  ShadowsocksCipher cipher(method, masterKey, packet.data(), true);
  cipher.seal(plain, address.size() + size, plain);
  return packet;
}

std::optional<ShadowsocksPacket> ShadowsocksPacket::open(
    const ShadowsocksMethod& method, const std::vector<unsigned char>& masterKey,
    unsigned char* data, std::size_t size) {
  // Keeps the unsigned subtraction below from wrapping around.
  if (size < method.saltSize + kTag) return std::nullopt;
  const std::size_t sealed = size - method.saltSize - kTag;
  unsigned char* body = data + method.saltSize;
  ShadowsocksCipher cipher(method, masterKey, data, false);
  if (!cipher.open(body, sealed, body)) return std::nullopt;
  ShadowsocksPacket packet;
  const std::size_t used = decodeSocksAddress(body, sealed, packet.address);
  if (used == 0) return std::nullopt;
  // Copied out, so the caller may reuse data; empty when the address fills the whole datagram.
  packet.payload.assign(body + used, body + sealed);
  return packet;
}

}  // namespace libcore
