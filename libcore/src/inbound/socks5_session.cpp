/*
 * Speaks the server side of SOCKS5 for one client and then relays its bytes. The steps run in a
 * fixed order: method choice, password check if users are configured, request, connection, relay.
 * All client messages come through a ClientReader, which may read ahead; whatever it still holds
 * has to be written to the remote side before relay() starts, because relay() reads from the
 * stream and not from that buffer. A UDP request leaves this path and is handled by
 * runUdpAssociate().
 */
#include "inbound/socks5_session.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "io/socks_address.h"
#include "box_logger.h"
#include "io/relay.h"
#include "inbound/udp_relay.h"

namespace libcore {
namespace {

enum Reply : unsigned char {
  Succeeded = 0x00,
  GeneralFailure = 0x01,
  NotAllowed = 0x02,
  HostUnreachable = 0x04,
  ConnectionRefused = 0x05,
  TtlExpired = 0x06,
  CommandNotSupported = 0x07,
  AddressNotSupported = 0x08,
};

// Reads the client's messages through a small buffer: one receive usually
// brings a whole message (or several), instead of one per field. Bytes read
// past the request are handed on to the remote side.
class ClientReader {
 public:
  explicit ClientReader(ProxyStream& stream) : _stream(stream) {}

  // Fills exactly size bytes and refills the buffer only once it is empty, so _begin never passes
  // _end. If a client sends 05 01 00 at once, the first call for 2 bytes receives all three and
  // the next call for 1 takes the last from memory. A size of 0 returns without touching the
  // stream, which an empty method list or password relies on. A stream that ends in mid-message
  // throws eof.
  asio::awaitable<void> read(unsigned char* data, std::size_t size) {
    while (size > 0) {
      if (_begin == _end) {
        _begin = _end = 0;
        const std::size_t count = co_await _stream.readSome(asio::buffer(_data));
        if (count == 0) throw std::system_error(asio::error::eof);
        _end = count;
      }
      const std::size_t part = std::min(size, _end - _begin);
      std::copy_n(_data.data() + _begin, part, data);
      _begin += part;
      data += part;
      size -= part;
    }
  }

  // A view into _data, valid only until the next read() and while the reader lives.
  asio::const_buffer pending() const { return asio::buffer(_data.data() + _begin, _end - _begin); }

 private:
  ProxyStream& _stream;
  std::array<unsigned char, 1024> _data{};
  std::size_t _begin = 0;
  std::size_t _end = 0;
};

// SOCKS5 has no code for a timeout, so TimedOut is reported as an expired TTL. Kinds without a
// case, among them the General that openRoute() gives to other exceptions, become GeneralFailure.
Reply replyFor(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::Blocked: return NotAllowed;
    case ConnectFailure::Refused: return ConnectionRefused;
    case ConnectFailure::Unreachable: return HostUnreachable;
    case ConnectFailure::TimedOut: return TtlExpired;
    default: return GeneralFailure;
  }
}

asio::awaitable<void> sendReply(ProxyStream& client, Reply reply, const Destination& bound) {
  std::vector<unsigned char> message = {0x05, reply, 0x00};
  const auto address = encodeSocksAddress(bound);
  message.insert(message.end(), address.begin(), address.end());
  co_await client.writeAll(asio::buffer(message));
}

// Stands in replies that report no real local address: the failures and the success of CONNECT.
const Destination kUnbound{"0.0.0.0", 0};

// The most of the client's first bytes that travel with the address header.
constexpr std::size_t kFirstPayload = 16384;

}  // namespace

asio::awaitable<void> runSocks5Session(ProxyStream& client, const InboundContext& context,
                                       std::uint64_t id, const std::string& source) {
  const std::string prefix = "[" + std::to_string(id) + "] inbound/mixed[" + context.tag + "]: ";
  std::array<unsigned char, 512> buffer{};
  ClientReader in(client);

  // Method negotiation.
  co_await in.read(buffer.data(), 2);
  // A single byte, so at most 255 methods, which fit the 256-byte array.
  const std::size_t methodCount = buffer[1];
  std::array<unsigned char, 256> methods{};
  co_await in.read(methods.data(), methodCount);
  // With users configured only username/password (0x02) will do: a client that offers just 0x00
  // gets 0xff and is dropped.
  const unsigned char wanted = context.users.empty() ? 0x00 : 0x02;
  const bool offered =
      std::find(methods.begin(), methods.begin() + methodCount, wanted) != methods.begin() + methodCount;
  const std::array<unsigned char, 2> choice = {0x05, offered ? wanted : static_cast<unsigned char>(0xff)};
  co_await client.writeAll(asio::buffer(choice));
  if (!offered) {
    logWarn(prefix + "SOCKS5 client " + source + " offers no acceptable authentication method");
    co_return;
  }
  if (wanted == 0x02) {
    co_await in.read(buffer.data(), 2);
    // Both lengths are single bytes, so each string is sized to at most 255 and read into
    // directly.
    std::string user(buffer[1], '\0');
    co_await in.read(reinterpret_cast<unsigned char*>(user.data()), user.size());
    co_await in.read(buffer.data(), 1);
    std::string password(buffer[0], '\0');
    co_await in.read(reinterpret_cast<unsigned char*>(password.data()), password.size());
    // Name and password have to match in the same entry; one user's name with another's password
    // fails.
    const bool accepted = std::find(context.users.begin(), context.users.end(),
                                    std::make_pair(user, password)) != context.users.end();
    const std::array<unsigned char, 2> status = {0x01, static_cast<unsigned char>(accepted ? 0 : 1)};
    co_await client.writeAll(asio::buffer(status));
    if (!accepted) {
      logWarn(prefix + "SOCKS5 authentication failed for " + source);
      co_return;
    }
  }

  // Request: VER CMD RSV ATYP ADDR PORT.
  co_await in.read(buffer.data(), 4);
  if (buffer[0] != 0x05) throw std::runtime_error("malformed SOCKS5 request");
  const unsigned char command = buffer[1];
  // Counts the bytes that follow the address type: address and port, and for a host name its
  // length byte as well.
  std::size_t length = 0;
  switch (buffer[3]) {
    case 0x01: length = 4 + 2; break;
    case 0x04: length = 16 + 2; break;
    case 0x03:
      co_await in.read(buffer.data() + 4, 1);
      length = 1 + buffer[4] + 2;
      break;
    default:
      co_await sendReply(client, AddressNotSupported, kUnbound);
      co_return;
  }
  // The name's length byte is already at offset 4, so one byte less remains. For "example.com"
  // length is 1 + 11 + 2 = 14 and 13 bytes are read to offset 5. The longest name ends at 4 + 258
  // = 262, within the 512-byte buffer.
  if (buffer[3] == 0x03) {
    co_await in.read(buffer.data() + 5, length - 1);
  } else {
    co_await in.read(buffer.data() + 4, length);
  }
  Destination destination;
  // Starts at the address type, hence the extra byte in the size. A result of 0 means no
  // destination could be decoded.
  if (decodeSocksAddress(buffer.data() + 3, 1 + length, destination) == 0) {
    co_await sendReply(client, AddressNotSupported, kUnbound);
    co_return;
  }

  // The destination in this request is not used: each datagram names its own. The callee also
  // sends the success reply.
  if (command == 0x03) {
    // A datagram relay needs the client's real socket.
    if (auto* tcp = dynamic_cast<TcpStream*>(&client)) {
      co_await runUdpAssociate(*tcp, context, id, source);
    } else {
      co_await sendReply(client, CommandNotSupported, kUnbound);
    }
    co_return;
  }
  if (command != 0x01) {
    co_await sendReply(client, CommandNotSupported, kUnbound);
    co_return;
  }

  std::unique_ptr<ProxyStream> remote;
  if (answersBeforeConnecting(context, destination)) {
    // Through a proxy server the client may go on at once: the server is
    // dialled while the client's first bytes are on their way, and they leave
    // together with the address header. A failure then ends the connection
    // without data.
    co_await sendReply(client, Succeeded, kUnbound);
    try {
      remote = co_await openRoute(context, id, source, destination);
    } catch (const ConnectError&) {
      // Success has already been sent, so no error reply can follow; openRoute() has logged the
      // reason.
      co_return;
    }
    // The reader's leftover bytes arrived before those still waiting in the socket, so they must
    // come first to keep the client's data in order.
    std::vector<unsigned char> first(static_cast<const unsigned char*>(in.pending().data()),
                                     static_cast<const unsigned char*>(in.pending().data()) +
                                         in.pending().size());
    if (auto* tcp = dynamic_cast<TcpStream*>(&client)) {
      const std::unique_ptr<unsigned char[]> waiting(new unsigned char[kFirstPayload]);
      const std::size_t count = tcp->readWaiting(asio::buffer(waiting.get(), kFirstPayload));
      first.insert(first.end(), waiting.get(), waiting.get() + count);
    }
    if (!first.empty()) co_await remote->writeAll(asio::buffer(first));
  } else {
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block.
    std::optional<ConnectFailure> failure;
    try {
      remote = co_await openRoute(context, id, source, destination);
    } catch (const ConnectError& error) {
      failure = error.failure();
    }
    if (failure) {
      co_await sendReply(client, replyFor(*failure), kUnbound);
      co_return;
    }
    co_await sendReply(client, Succeeded, kUnbound);
    // Data a client sent along with its request, without waiting for the reply.
    if (in.pending().size() > 0) co_await remote->writeAll(in.pending());
  }
  try {
    co_await relay(client, *remote);
  } catch (...) {
    // The remote stream is closed on failure as well; the exception goes on to serve(), which
    // decides whether to log it.
    remote->close();
    throw;
  }
  remote->close();
}

}  // namespace libcore
