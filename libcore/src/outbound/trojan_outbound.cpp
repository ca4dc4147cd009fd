#include "outbound/trojan_outbound.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/socks_address.h"
#include "asio/experimental/awaitable_operators.hpp"
#include "asio/steady_timer.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"
#include "outbound/direct_outbound.h"
#include "io/tls_connection.h"
#include "outbound/trojan_udp_framing.h"

namespace libcore {
namespace {

using namespace asio::experimental::awaitable_operators;

std::string sha224Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha224(), nullptr) != 1) {
    throw std::runtime_error("trojan: SHA-224 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

constexpr char kConnect = 0x01;
constexpr char kUdpAssociate = 0x03;

std::string header(const std::string& password, char command, const Destination& address) {
  const auto encoded = encodeSocksAddress(address);
  std::string text = sha224Hex(password) + "\r\n";
  text += command;
  text.append(encoded.begin(), encoded.end());
  text += "\r\n";
  return text;
}

class TrojanStream final : public ProxyStream {
 public:
  // header is held back and sent with the first payload, in one TLS record.
  TrojanStream(std::unique_ptr<TlsConnection> tls, std::string header, std::string logPrefix)
      : _tls(std::move(tls)), _header(std::move(header)), _logPrefix(std::move(logPrefix)) {}

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override {
    std::size_t count = 0;
    try {
      // The server answers nothing before it has the request header.
      flushHeader();
      count = co_await _tls->readSome(buffer);
    } catch (...) {
      _failed = true;
      throw;
    }
    if (count == 0) {
      // Servers often close without close_notify; that is still the end. A
      // wrong password ends here too: the server hands such connections to
      // its fallback, which answers nothing when it is not there.
      if (!_answered) logInfo(_logPrefix + "server closed the connection without answering");
      co_return 0;
    }
    _answered = true;
    co_return count;
  }

  asio::awaitable<void> writeAll(asio::const_buffer buffer) override {
    if (_header.empty()) {
      co_await _tls->writeAll(buffer);
      co_return;
    }
    std::string first = std::move(_header);
    _header.clear();
    first.append(static_cast<const char*>(buffer.data()), buffer.size());
    co_await _tls->writeAll(asio::buffer(first));
  }

  // TLS has no half close that servers honour; the end of our data is
  // signalled when the connection closes.
  void shutdownSend() override {
    try {
      flushHeader();
    } catch (const std::exception&) {
      // The connection is going anyway; the next read reports the failure.
    }
  }

  void close() override { _tls->close(_failed); }

 private:
  // Nothing else uses the stream while the header is pending (a write takes
  // it first), and a few dozen bytes on a fresh connection go out at once.
  void flushHeader() {
    if (_header.empty()) return;
    const std::string header = std::move(_header);
    _header.clear();
    _tls->writeNow(asio::buffer(header));
  }

  std::unique_ptr<TlsConnection> _tls;
  std::string _header;
  std::string _logPrefix;
  bool _answered = false;
  bool _failed = false;
};

// Datagrams over one TLS connection to the server, framed by
// TrojanUdpFraming. One receive() and one sendTo() may wait at the same time
// (the UDP relay runs a loop for each direction); a second sendTo() while one
// waits is refused, as its frame would cut into the first one's.
class TrojanPacketChannel final : public PacketChannel {
 public:
  // header is sent with the first datagram, in the same write.
  TrojanPacketChannel(std::unique_ptr<TlsConnection> tls, std::string header, std::string logPrefix)
      : _tls(std::move(tls)), _header(std::move(header)), _logPrefix(std::move(logPrefix)) {}

  asio::awaitable<void> sendTo(const Destination& to, asio::const_buffer payload) override {
    if (_closed || _failed) {
      throw ConnectError(ConnectFailure::General, "trojan: UDP channel ended");
    }
    if (_sending) {
      throw ConnectError(ConnectFailure::General, "trojan: another datagram is being sent");
    }
    std::vector<unsigned char> frame;
    try {
      frame = TrojanUdpFraming::encode(to, static_cast<const unsigned char*>(payload.data()),
                                       payload.size());
    } catch (const TrojanUdpError& error) {
      // Nothing was sent: the channel goes on.
      throw ConnectError(ConnectFailure::General, std::string("trojan: ") + error.what());
    }
    if (!_header.empty()) {
      frame.insert(frame.begin(), _header.begin(), _header.end());
      _header.clear();
    }
    _sending = true;
    try {
      co_await _tls->writeAll(asio::buffer(frame));
    } catch (...) {
      _sending = false;
      fail();
      throw;
    }
    _sending = false;
  }

  asio::awaitable<Packet> receive() override {
    try {
      for (;;) {
        if (auto packet = _framing.next()) {
          _answered = true;
          co_return Packet{std::move(packet->address), std::move(packet->payload)};
        }
        if (_closed || _failed) {
          throw ConnectError(ConnectFailure::General, "trojan: UDP channel ended");
        }
        const std::size_t count = co_await _tls->readSome(asio::buffer(_incoming));
        if (count == 0) {
          // A wrong password ends here too (see TrojanStream::readSome).
          logInfo(_logPrefix + "server closed the connection" +
                  (_answered ? "" : " without answering"));
          throw ConnectError(ConnectFailure::General, "trojan: server closed the UDP connection");
        }
        _framing.feed(_incoming.data(), count);
      }
    } catch (const TrojanUdpError& error) {
      logError(_logPrefix + error.what());
      fail();
      throw ConnectError(ConnectFailure::General, std::string("trojan: ") + error.what());
    } catch (...) {
      fail();
      throw;
    }
  }

  void close() override {
    if (_closed) return;
    _closed = true;
    _tls->close(_failed);
  }

 private:
  // The connection is of no further use; waiting steps end at once.
  void fail() {
    if (_failed || _closed) return;
    _failed = true;
    _closed = true;
    _tls->close(true);
  }

  std::unique_ptr<TlsConnection> _tls;
  std::string _header;
  std::string _logPrefix;
  TrojanUdpFraming _framing;
  std::vector<unsigned char> _incoming = std::vector<unsigned char>(16384);
  bool _sending = false;
  bool _answered = false;
  bool _failed = false;
  bool _closed = false;
};

}  // namespace

namespace {

// TLS sessions kept for resumption, one per server, name and verification
// mode: a new connection to the same node resumes the last session instead of
// a full handshake. Entries are never removed (one per node ever used), so a
// connection may point at its entry for as long as it lives.
class TlsSessionCache {
 public:
  using Entry = std::pair<const std::string, SSL_SESSION*>;

  static TlsSessionCache& instance() {
    static TlsSessionCache* cache = new TlsSessionCache();
    return *cache;
  }
  static int slotIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }

  // Offers the entry's session to `ssl` and remembers the entry, so that the
  // session the server issues on this connection replaces it.
  void prepare(SSL* ssl, const std::string& key) {
    std::lock_guard lock(_mutex);
    Entry& entry = *_sessions.try_emplace(key, nullptr).first;
    if (entry.second && SSL_SESSION_is_resumable(entry.second)) SSL_set_session(ssl, entry.second);
    SSL_set_ex_data(ssl, slotIndex(), &entry);
  }

  // OpenSSL's new-session callback: takes the reference it hands over.
  static int onNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* entry = static_cast<Entry*>(SSL_get_ex_data(ssl, slotIndex()));
    if (!entry) return 0;
    TlsSessionCache& cache = instance();
    std::lock_guard lock(cache._mutex);
    if (entry->second) SSL_SESSION_free(entry->second);
    entry->second = session;
    return 1;
  }

 private:
  std::mutex _mutex;
  std::unordered_map<std::string, SSL_SESSION*> _sessions;
};

// One client context per verification mode, shared by every Trojan outbound:
// building an OpenSSL context is costly (a document may hold hundreds of
// nodes), and what differs per node (SNI, the name checked) is set on each
// connection.
std::shared_ptr<SSL_CTX> sharedTlsContext(bool verify) {
  static std::mutex mutex;
  static std::shared_ptr<SSL_CTX> contexts[2];
  std::lock_guard lock(mutex);
  auto& context = contexts[verify ? 1 : 0];
  if (!context) {
    context.reset(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!context) throw std::runtime_error("trojan: cannot create a TLS context");
    SSL_CTX* handle = context.get();
    SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION);
    SSL_CTX_set_session_cache_mode(handle, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(handle, &TlsSessionCache::onNewSession);
    // A server that closes without close_notify ends the stream as a normal
    // end (the relay already treats a truncated stream so) instead of marking
    // the session unusable for resumption.
    SSL_CTX_set_options(handle, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION);
    // Read what the socket has, not one record header at a time.
    SSL_CTX_set_read_ahead(handle, 1);
    if (verify) {
      SSL_CTX_set_default_verify_paths(handle);
      SSL_CTX_set_verify(handle, SSL_VERIFY_PEER, nullptr);
    } else {
      SSL_CTX_set_verify(handle, SSL_VERIFY_NONE, nullptr);
    }
  }
  return context;
}

}  // namespace

TrojanOutbound::TrojanOutbound(std::string tag, const Json& options)
    : Outbound(std::move(tag), "trojan") {
  _server.host = options.at("server").get<std::string>();
  _server.port = options.at("server_port").get<std::uint16_t>();
  _password = options.at("password").get<std::string>();
  if (auto tls = options.find("tls"); tls != options.end() && tls->is_object()) {
    _serverName = tls->value("server_name", std::string());
    _verify = !tls->value("insecure", false);
  }
  if (_serverName.empty()) _serverName = _server.host;
  _tls = sharedTlsContext(_verify);
}

TrojanOutbound::~TrojanOutbound() = default;

std::string TrojanOutbound::requestHeader(const std::string& password,
                                          const Destination& destination) {
  return header(password, kConnect, destination);
}

std::string TrojanOutbound::udpAssociateHeader(const std::string& password) {
  // The address is a placeholder: each datagram names its own destination.
  return header(password, kUdpAssociate, Destination{"0.0.0.0", 0});
}

asio::awaitable<std::unique_ptr<TlsConnection>> TrojanOutbound::openTls() {
  auto socket = co_await dialTcp(_server, _connectTimeout);
  auto tls = std::make_unique<TlsConnection>(std::move(socket), _tls.get());
  SSL* ssl = tls->ssl();
  // No SNI for an IP literal (RFC 6066); the name is still verified.
  if (!Destination{_serverName, 0}.isIp()) SSL_set_tlsext_host_name(ssl, _serverName.c_str());
  if (_verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int ok = Destination{_serverName, 0}.isIp()
                       ? X509_VERIFY_PARAM_set1_ip_asc(param, _serverName.c_str())
                       : X509_VERIFY_PARAM_set1_host(param, _serverName.c_str(), 0);
    if (ok != 1) throw ConnectError(ConnectFailure::General, "trojan: bad server name " + _serverName);
  }
  TlsSessionCache::instance().prepare(
      ssl, _server.toString() + '|' + _serverName + '|' + (_verify ? "verify" : "insecure"));

  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, _connectTimeout);
  std::string failure;
  auto handshake = [&]() -> asio::awaitable<void> {
    try {
      co_await tls->handshake();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  };
  const auto result = co_await (handshake() || timer.async_wait(asio::use_awaitable));
  if (result.index() == 1) {
    throw ConnectError(ConnectFailure::TimedOut, "TLS handshake with " + _server.toString() + ": timed out");
  }
  if (!failure.empty()) {
    if (const long verify = SSL_get_verify_result(ssl); _verify && verify != X509_V_OK) {
      failure = std::string("certificate rejected: ") + X509_verify_cert_error_string(verify);
    }
    throw ConnectError(ConnectFailure::General, "TLS handshake with " + _server.toString() + ": " + failure);
  }
  if (BoxLogger::instance().enabled(LogLevel::Debug)) {
    logDebug("outbound/trojan[" + tag() + "]: " + SSL_get_version(ssl) + " with " +
             _server.toString() + (SSL_session_reused(ssl) ? " (resumed)" : ""));
  }
  co_return tls;
}

asio::awaitable<std::unique_ptr<ProxyStream>> TrojanOutbound::connect(const Destination& destination) {
  auto tls = co_await openTls();
  co_return std::make_unique<TrojanStream>(
      std::move(tls), requestHeader(_password, destination),
      "outbound/trojan[" + tag() + "]: " + destination.toString() + ": ");
}

asio::awaitable<std::unique_ptr<PacketChannel>> TrojanOutbound::openPacketChannel() {
  auto tls = co_await openTls();
  co_return std::make_unique<TrojanPacketChannel>(std::move(tls), udpAssociateHeader(_password),
                                                  "outbound/trojan[" + tag() + "]: UDP: ");
}

}  // namespace libcore
