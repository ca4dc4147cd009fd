/*
 * Carries a Shadowsocks session over a TCP socket. Outgoing data is cut into chunks, each sealed
 * as a length and a payload, with the salt ahead of the first; incoming bytes go to the decoder
 * until it yields plaintext. Each direction has its own cipher state, but writes share _out and
 * the encoder, so one write must finish before the next starts.
 */
#include "shadowsocks_stream.h"

#include <algorithm>

#include "asio/redirect_error.hpp"
#include "asio/use_awaitable.hpp"
#include "asio/write.hpp"
#include "box_logger.h"

namespace libcore {
namespace {

constexpr std::size_t kTag = ShadowsocksCipher::kTagSize;

}  // namespace

// The random salt belongs to the sending direction only; the decoder gets just the master key.
ShadowsocksStream::ShadowsocksStream(asio::ip::tcp::socket socket, const ShadowsocksMethod& method,
                                     const std::vector<unsigned char>& masterKey,
                                     std::string logPrefix)
    : _socket(std::move(socket)),
      _method(method),
      _logPrefix(std::move(logPrefix)),
      _salt(method.saltSize),
      _decoder(method, masterKey) {
  ShadowsocksCipher::randomBytes(_salt.data(), _salt.size());
  _encoder = std::make_unique<ShadowsocksCipher>(method, masterKey, _salt.data(), true);
}

asio::awaitable<std::size_t> ShadowsocksStream::readSome(asio::mutable_buffer buffer) {
  auto* out = static_cast<unsigned char*>(buffer.data());
  for (;;) {
    // Plaintext already decoded is handed out first; the socket is read only when there is none.
    const std::size_t count = _decoder.take(out, buffer.size());
    if (count > 0) co_return count;
    std::error_code error;
    const std::size_t received = co_await _socket.async_read_some(
        asio::buffer(_decoder.space(), _decoder.spaceSize()),
        asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::eof) {
      // An end inside a chunk means truncated data and is an error; elsewhere it is the normal
      // end, reported as 0.
      if (_decoder.midChunk()) throw ShadowsocksError("shadowsocks: server closed mid-chunk");
      if (_decoder.untouched() && _wrote) {
        logInfo(_logPrefix + "server closed the connection without answering");
      }
      co_return 0;
    }
    if (error) throw std::system_error(error);
    _decoder.commit(received);
  }
}

asio::awaitable<void> ShadowsocksStream::writeAll(asio::const_buffer buffer) {
  const auto* in = static_cast<const unsigned char*>(buffer.data());
  std::size_t size = buffer.size();
  const std::size_t chunks = (size + ShadowsocksCipher::kMaxChunk - 1) / ShadowsocksCipher::kMaxChunk;
  // Sized in full beforehand, because cursor points into the buffer. Each chunk adds two length
  // bytes and two tags.
  _out.resize((_saltSent ? 0 : _salt.size()) + size + chunks * (2 + 2 * kTag));
  unsigned char* cursor = _out.data();
  if (!_saltSent) {
    cursor = std::copy(_salt.begin(), _salt.end(), cursor);
    _saltSent = true;
  }
  while (size > 0) {
    const std::size_t part = std::min(size, ShadowsocksCipher::kMaxChunk);
    // High byte first: 300 is sent as 01 2c.
    const unsigned char length[2] = {static_cast<unsigned char>(part >> 8),
                                     static_cast<unsigned char>(part & 0xff)};
    _encoder->seal(length, 2, cursor);
    cursor += 2 + kTag;
    _encoder->seal(in, part, cursor);
    cursor += part + kTag;
    in += part;
    size -= part;
  }
  _wrote = true;
  co_await asio::async_write(_socket, asio::buffer(_out.data(), cursor - _out.data()),
                             asio::use_awaitable);
}

void ShadowsocksStream::shutdownSend() {
  std::error_code ignored;
  _socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void ShadowsocksStream::close() {
  std::error_code ignored;
  _socket.close(ignored);
}

}  // namespace libcore
