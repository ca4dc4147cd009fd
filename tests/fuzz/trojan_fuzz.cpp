// libFuzzer target: the Trojan outbound's request and what a server answers.
//
// Input: byte 0 flags, byte 1 the password's length, the password, 2 bytes of
// host length, the host, 2 bytes of port (the destination), then the server's
// answer. Flags bits 0-1 choose what runs:
//   0, 1  the request header alone: SHA-224 of the password in lower-case hex,
//         CRLF, CONNECT, the destination as a SOCKS address, CRLF; a server
//         reading it gets the destination back;
//   2     a server on loopback that answers the TLS handshake with the answer
//         bytes as they are: the connection fails with a ConnectError;
//   3     a TLS server on loopback that reads the request and sends the
//         answer in pieces of 7 or 16384 bytes (bit 7), then ends with
//         close_notify, by closing the socket, or with a reset (bits 2-3: 0, 1
//         and 3, 2). The client writes a request first (bit 4) or reads at
//         once; bit 5 ends its side first. Unless the server reset the
//         connection, the client reads exactly the answer, then the end of the
//         stream.
// Bit 6 picks a server that speaks TLS 1.2 at most (sessions resumed by id)
// instead of one with TLS 1.3 (tickets arrive after the handshake).
// The server runs on a thread of its own and checks the request header it
// receives against TrojanOutbound::requestHeader.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/io_context.hpp"
#include "box_logger.h"
#include "io/socks_address.h"
#include "outbound/trojan_outbound.h"

using namespace libcore;

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

// OpenSSL's own allocations go around AddressSanitizer's allocator: OpenSSL is
// not instrumented, so its accesses are not checked anyway (what it copies from
// and to our buffers still is), and a stack trace recorded for each of the
// hundreds of allocations of a handshake made every connection almost twice as
// slow. Set before OpenSSL allocates anything; should it be too late, OpenSSL
// keeps its allocator and nothing changes but the speed.
__attribute__((constructor)) void plainOpenSslAllocations() {
  CRYPTO_set_mem_functions([](std::size_t size, const char*, int) { return __libc_malloc(size); },
                           [](void* pointer, std::size_t size, const char*, int) {
                             return __libc_realloc(pointer, size);
                           },
                           [](void* pointer, const char*, int) { __libc_free(pointer); });
}

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "trojan: %s\n", what.c_str());
  std::abort();
}

enum class Ending { CloseNotify, Close, Reset };

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  bool take(std::size_t count, std::string& out) {
    if (count > size) return false;
    out.assign(reinterpret_cast<const char*>(data), count);
    data += count;
    size -= count;
    return true;
  }
  std::optional<std::size_t> number(std::size_t bytes) {
    if (bytes > size) return std::nullopt;
    std::size_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data[i];
    data += bytes;
    size -= bytes;
    return value;
  }
};

std::string sha224Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha224(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

bool sameHost(const std::string& sent, const std::string& received) {
  std::error_code error;
  const auto address = asio::ip::make_address(sent, error);
  if (error) return sent == received;
  const auto back = asio::ip::make_address(received, error);
  if (error) return false;
  // The scope of an IPv6 literal is not part of the SOCKS address.
  if (address.is_v4()) return back.is_v4() && back.to_v4() == address.to_v4();
  return back.is_v6() && back.to_v6().to_bytes() == address.to_v6().to_bytes();
}

// What a Trojan server reads: the password's hash, the command, the address.
void checkHeader(const std::string& password, const Destination& destination) {
  const std::string header = TrojanOutbound::requestHeader(password, destination);
  const std::string hash = sha224Hex(password);
  if (header.size() < 56 + 2 + 1 + 2 || header.compare(0, 56, hash) != 0 ||
      header.compare(56, 3, "\r\n\x01") != 0 || header.compare(header.size() - 2, 2, "\r\n") != 0) {
    fault("request header malformed");
  }
  Destination read;
  const auto* address = reinterpret_cast<const unsigned char*>(header.data()) + 59;
  const std::size_t length = header.size() - 59 - 2;
  if (decodeSocksAddress(address, length, read) != length) fault("request address malformed");
  if (!sameHost(destination.host, read.host) || read.port != destination.port) {
    fault("the request names another destination");
  }
}

// A Trojan server for one connection at a time, on a thread of its own.
class LoopbackServer {
 public:
  struct Job {
    bool tls = false;
    std::string header;       // what the request must start with
    std::size_t request = 0;  // header and payload: how much to read
    std::string answer;
    std::size_t piece = 1;
    Ending ending = Ending::Close;
  };

  explicit LoopbackServer(bool tls12) {
    _tls = SSL_CTX_new(TLS_server_method());
    if (tls12) SSL_CTX_set_max_proto_version(_tls, TLS1_2_VERSION);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    if (SSL_CTX_use_certificate(_tls, certificate) != 1 || SSL_CTX_use_PrivateKey(_tls, key) != 1) {
      fault("cannot set up the server's certificate");
    }
    X509_free(certificate);
    EVP_PKEY_free(key);

    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(_listener, 16) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fault("cannot listen on loopback");
    }
    _port = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  std::uint16_t port() const { return _port; }

  void start(Job job) {
    std::lock_guard lock(_mutex);
    _job = std::move(job);
    _pending = true;
    _done = false;
    _changed.notify_all();
  }

  // The server's verdict on the request; empty when it was right.
  std::string finish() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _done; });
    return _failure;
  }

 private:
  void serve() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return _pending; });
        _pending = false;
        job = _job;
      }
      const std::string failure = answer(job);
      std::lock_guard lock(_mutex);
      _failure = failure;
      _done = true;
      _changed.notify_all();
    }
  }

  std::string answer(const Job& job) {
    pollfd ready{_listener, POLLIN, 0};
    // Generous limits: a loaded machine must not pass for a broken client.
    if (::poll(&ready, 1, 20000) != 1) return "the client never connected";
    const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return "accept failed";
    const timeval limit{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string failure;
    SSL* ssl = nullptr;
    if (!job.tls) {
      for (std::size_t at = 0; at < job.answer.size();) {
        const ssize_t sent = ::send(client, job.answer.data() + at, job.answer.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += std::size_t(sent);
      }
    } else {
      ssl = SSL_new(_tls);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) != 1) {
        failure = "the TLS handshake failed on the server's side";
      } else {
        std::string request;
        char buffer[4096];
        while (request.size() < job.request) {
          const int count = SSL_read(ssl, buffer, sizeof buffer);
          if (count <= 0) break;
          request.append(buffer, std::size_t(count));
        }
        if (request.compare(0, job.header.size(), job.header) != 0) {
          failure = "the server read another request header";
        }
        for (std::size_t at = 0; at < job.answer.size();) {
          const std::size_t count = std::min(job.piece, job.answer.size() - at);
          if (SSL_write(ssl, job.answer.data() + at, static_cast<int>(count)) <= 0) break;
          at += count;
        }
        if (job.ending == Ending::CloseNotify) SSL_shutdown(ssl);
      }
    }
    if (job.ending == Ending::Reset) {
      const linger hard{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (ssl) SSL_free(ssl);
    ::close(client);
    return failure;
  }

  SSL_CTX* _tls = nullptr;
  int _listener = -1;
  std::uint16_t _port = 0;
  std::mutex _mutex;
  std::condition_variable _changed;
  Job _job;
  bool _pending = false;
  bool _done = false;
  std::string _failure;
};

// One server per TLS version: the client keeps one session per server address.
LoopbackServer& server(bool tls12) {
  static LoopbackServer* const* servers = [] {
    // Writes to a connection the server reset raise SIGPIPE; the app runs with
    // it ignored (Qt's sockets ignore it), and so does this process.
    std::signal(SIGPIPE, SIG_IGN);
    BoxLogger::instance().setLevel(LogLevel::Panic);
    static LoopbackServer* both[] = {new LoopbackServer(false), new LoopbackServer(true)};
    return both;
  }();
  return *servers[tls12 ? 1 : 0];
}

const std::string kRequest = "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n";

struct Outcome {
  bool connected = false;
  bool failed = false;  // an exception after the connection was up
  std::string received;
};

asio::awaitable<void> talk(TrojanOutbound& outbound, Destination destination, std::uint8_t flags,
                           Outcome& outcome) {
  std::unique_ptr<ProxyStream> stream;
  try {
    stream = co_await outbound.connect(destination);
  } catch (const ConnectError&) {
    co_return;
  }
  outcome.connected = true;
  try {
    if (flags & 0x10) co_await stream->writeAll(asio::buffer(kRequest));
    if (flags & 0x20) stream->shutdownSend();
    char buffer[5000];
    while (const std::size_t count = co_await stream->readSome(asio::buffer(buffer))) {
      outcome.received.append(buffer, count);
    }
  } catch (const std::exception&) {
    outcome.failed = true;
  }
  stream->close();
}

void converse(std::uint8_t flags, const std::string& password, const Destination& destination,
              std::string answer) {
  LoopbackServer& loopback = server(flags & 0x40);
  Json options = {{"server", "127.0.0.1"},
                  {"server_port", loopback.port()},
                  {"password", password},
                  {"tls", {{"enabled", true}, {"server_name", "localhost"}, {"insecure", true}}}};
  TrojanOutbound outbound("proxy-0", options);

  LoopbackServer::Job job;
  job.tls = (flags & 3) == 3;
  job.header = TrojanOutbound::requestHeader(password, destination);
  job.request = job.header.size() + ((flags & 0x10) ? kRequest.size() : 0);
  job.answer = answer;
  job.piece = (flags & 0x80) ? 16384 : 7;
  static constexpr Ending kEndings[] = {Ending::CloseNotify, Ending::Close, Ending::Reset, Ending::Close};
  job.ending = kEndings[(flags >> 2) & 3];
  loopback.start(job);

  asio::io_context io;
  Outcome outcome;
  asio::co_spawn(io, talk(outbound, destination, flags, outcome), asio::detached);
  io.run();
  const std::string verdict = loopback.finish();

  if (!job.tls) {
    if (outcome.connected) fault("a handshake with no TLS server succeeded");
    return;
  }
  if (!verdict.empty()) fault(verdict);
  if (!outcome.connected) fault("the connection to a sound server failed");
  if (job.ending == Ending::Reset) {
    if (answer.compare(0, outcome.received.size(), outcome.received) != 0) {
      fault("read bytes the server did not send");
    }
    return;
  }
  if (outcome.failed) fault("the stream failed on a server that ended cleanly");
  if (outcome.received != answer) fault("the client read other bytes than the server sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  Reader reader{data + 1, size - 1};
  std::string password, host;
  const auto passwordLength = reader.number(1);
  if (!passwordLength || !reader.take(*passwordLength, password)) return 0;
  const auto hostLength = reader.number(2);
  if (!hostLength || !reader.take(*hostLength, host)) return 0;
  const auto port = reader.number(2);
  if (!port) return 0;
  const Destination destination{host, static_cast<std::uint16_t>(*port)};
  // The inbounds never hand on an empty host, nor one longer than a SOCKS
  // address carries.
  if (host.empty() || host.size() > Destination::kMaxHostSize) return 0;

  checkHeader(password, destination);
  if ((flags & 3) >= 2) {
    converse(flags, password, destination,
             std::string(reinterpret_cast<const char*>(reader.data), reader.size));
  }
  return 0;
}
