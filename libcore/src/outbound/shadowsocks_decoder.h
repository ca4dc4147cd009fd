#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "io/destination.h"
#include "outbound/shadowsocks_cipher.h"

namespace libcore {

// Decodes the server's half of a Shadowsocks AEAD TCP stream: the salt, then
// chunks of [sealed 2-byte length][sealed payload]. Received bytes go straight
// into its buffer (space() / commit()); take() hands out plaintext. Any
// authentication failure or a length above 0x3FFF throws ShadowsocksError and
// leaves the decoder unusable.
class ShadowsocksDecoder {
 public:
  ShadowsocksDecoder(const ShadowsocksMethod& method, std::vector<unsigned char> masterKey);
  ~ShadowsocksDecoder();

  // Free space for received bytes (never empty), then how many were put there.
  unsigned char* space();
  std::size_t spaceSize() const { return _capacity - _end; }
  void commit(std::size_t count);

  // Copies up to capacity bytes of plaintext to out; 0 when more input is
  // needed.
  std::size_t take(unsigned char* out, std::size_t capacity);

  // True before anything of the stream arrived: a server that closes now
  // never answered.
  bool untouched() const { return !_cipher && _end == 0; }
  // True when the input ends inside a salt or a chunk.
  bool midChunk() const { return _end > _begin || _pending != 0 || (!_cipher && _end != 0); }

 private:
  void compact();

  const ShadowsocksMethod& _method;
  std::vector<unsigned char> _masterKey;
  std::unique_ptr<ShadowsocksCipher> _cipher;
  // Received bytes; not zero-filled, only what arrived is read.
  std::unique_ptr<unsigned char[]> _buffer;
  std::size_t _capacity;
  std::size_t _begin = 0;  // undecoded input
  std::size_t _end = 0;
  // Plaintext of a decoded chunk not yet taken (inside _buffer).
  std::size_t _plainBegin = 0;
  std::size_t _plainEnd = 0;
  // Payload length of a chunk whose length block is decoded but whose
  // payload has not fully arrived.
  std::size_t _pending = 0;
  bool _failed = false;
};

// One datagram of the UDP relay: [salt][sealed SOCKS address + payload],
// sealed with a subkey of its own salt and the zero nonce.
struct ShadowsocksPacket {
  Destination address;  // where the payload goes to, or came from
  std::vector<unsigned char> payload;

  // The datagram for `to` under a fresh random salt.
  static std::vector<unsigned char> seal(const ShadowsocksMethod& method,
                                         const std::vector<unsigned char>& masterKey,
                                         const Destination& to, const unsigned char* payload,
                                         std::size_t size);
  // A received datagram, decrypted in place; nothing when it is too short,
  // does not authenticate or does not start with a valid address.
  static std::optional<ShadowsocksPacket> open(const ShadowsocksMethod& method,
                                               const std::vector<unsigned char>& masterKey,
                                               unsigned char* data, std::size_t size);
};

}  // namespace libcore
