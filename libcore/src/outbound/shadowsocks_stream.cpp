#include "outbound/shadowsocks_stream.h"

#include <algorithm>

#include "asio/redirect_error.hpp"
#include "asio/use_awaitable.hpp"
#include "asio/write.hpp"
#include "box_logger.h"

namespace libcore {
namespace {

constexpr std::size_t kTag = ShadowsocksCipher::kTagSize;

}  // namespace

ShadowsocksStream::ShadowsocksStream(asio::ip::tcp::socket socket, const ShadowsocksMethod& method,
                                     const std::vector<unsigned char>& masterKey,
                                     std::string logPrefix)
    : _socket(std::move(socket)),
      _io(SocketIo::FirstWord::Ours),
      _method(method),
      _logPrefix(std::move(logPrefix)),
      _salt(method.saltSize),
      _decoder(method, masterKey) {
  SocketIo::prepare(_socket);
  ShadowsocksCipher::randomBytes(_salt.data(), _salt.size());
  _encoder = std::make_unique<ShadowsocksCipher>(method, masterKey, _salt.data(), true);
}

asio::awaitable<std::size_t> ShadowsocksStream::readSome(asio::mutable_buffer buffer) {
  // The server answers nothing before it knows the target.
  flushOpening();
  auto* out = static_cast<unsigned char*>(buffer.data());
  for (;;) {
    // Every chunk already received that fits: fewer, larger writes downstream.
    std::size_t total = 0;
    while (total < buffer.size()) {
      const std::size_t count = _decoder.take(out + total, buffer.size() - total);
      if (count == 0) break;
      total += count;
    }
    if (total > 0) co_return total;
    std::size_t received = 0;
    // A server that closes while our bytes are still unread on its side
    // resets the connection instead of ending it: for what it tells about
    // the server, the same as an end.
    bool reset = false;
    try {
      received = co_await _io.readSome(_socket, asio::buffer(_decoder.space(), _decoder.spaceSize()));
    } catch (const std::system_error& failure) {
      if (failure.code() != asio::error::connection_reset) throw;
      reset = true;
    }
    if (received == 0) {
      if (_decoder.midChunk()) throw ShadowsocksError("shadowsocks: server closed mid-chunk");
      if (_decoder.untouched() && _wrote) {
        logInfo(_logPrefix + "server closed the connection without answering");
      } else if (reset) {
        throw std::system_error(asio::error::connection_reset);
      }
      co_return 0;
    }
    _decoder.commit(received);
  }
}

void ShadowsocksStream::setOpening(std::vector<unsigned char> bytes) { _opening = std::move(bytes); }

void ShadowsocksStream::encode(const unsigned char* in, std::size_t size) {
  const std::size_t chunks = (size + ShadowsocksCipher::kMaxChunk - 1) / ShadowsocksCipher::kMaxChunk;
  std::size_t at = _out.size();
  _out.resize(at + (_saltSent ? 0 : _salt.size()) + size + chunks * (2 + 2 * kTag));
  unsigned char* cursor = _out.data() + at;
  if (!_saltSent) {
    cursor = std::copy(_salt.begin(), _salt.end(), cursor);
    _saltSent = true;
  }
  while (size > 0) {
    const std::size_t part = std::min(size, ShadowsocksCipher::kMaxChunk);
    const unsigned char length[2] = {static_cast<unsigned char>(part >> 8),
                                     static_cast<unsigned char>(part & 0xff)};
    _encoder->seal(length, 2, cursor);
    cursor += 2 + kTag;
    _encoder->seal(in, part, cursor);
    cursor += part + kTag;
    in += part;
    size -= part;
  }
}

void ShadowsocksStream::flushOpening() {
  if (_opening.empty()) return;
  _out.clear();
  encode(_opening.data(), _opening.size());
  _opening.clear();
  _wrote = true;
  // A few dozen bytes on a fresh connection: the send buffer takes them at once.
  asio::write(_socket, asio::buffer(_out));
}

asio::awaitable<void> ShadowsocksStream::writeAll(asio::const_buffer buffer) {
  _out.clear();
  // The opening bytes travel in the same write as the first payload.
  if (!_opening.empty()) {
    encode(_opening.data(), _opening.size());
    _opening.clear();
  }
  encode(static_cast<const unsigned char*>(buffer.data()), buffer.size());
  _wrote = true;
  co_await _io.writeAll(_socket, asio::buffer(_out));
}

void ShadowsocksStream::shutdownSend() {
  try {
    flushOpening();
  } catch (const std::exception&) {
    // The connection is going anyway; the next read reports the failure.
  }
  std::error_code ignored;
  _socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void ShadowsocksStream::close() {
  std::error_code ignored;
  _socket.close(ignored);
}

}  // namespace libcore
