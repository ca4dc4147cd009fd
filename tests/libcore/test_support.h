#pragma once

// Helpers of the tests that drive the core through its C entry points: a
// host that records what the core posts, a tiny HTTP server and blocking
// proxy clients, all on 127.0.0.1.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "libcore.h"

namespace libcore_test {

constexpr std::int64_t kStatusPort = 101;
constexpr std::int64_t kGroupsPort = 202;

// The host API handed to setupOnce: records each message per port. Only the
// two ports above are known to it.
class RecordingHost {
 public:
  static RecordingHost& instance();

  LibcoreHostApi* api() { return &_api; }
  void clear();
  std::vector<std::string> messages(std::int64_t port);
  // Waits (at most 20 s) until the port's messages satisfy done; gives them.
  std::vector<std::string> waitFor(std::int64_t port,
                                   const std::function<bool(const std::vector<std::string>&)>& done);
  std::vector<std::string> waitForCount(std::int64_t port, std::size_t count);

 private:
  RecordingHost();
  static int post(void* context, std::int64_t port, const char* text);

  LibcoreHostApi _api{};
  std::mutex _mutex;
  std::condition_variable _changed;
  std::map<std::int64_t, std::vector<std::string>> _messages;
};

// Answers every request with a fixed status and body, then closes.
class HttpServer {
 public:
  HttpServer(int status, std::string body);
  ~HttpServer();
  std::uint16_t port() const { return _port; }
  std::vector<std::string> requestHeads();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  std::uint16_t _port = 0;
};

// A UDP echo server.
class UdpEchoServer {
 public:
  UdpEchoServer();
  ~UdpEchoServer();
  std::uint16_t port() const { return _port; }

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  std::uint16_t _port = 0;
};

// Sends back every byte it receives, on each connection, until the client
// ends its side.
class TcpEchoServer {
 public:
  TcpEchoServer();
  ~TcpEchoServer();
  std::uint16_t port() const { return _port; }

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  std::uint16_t _port = 0;
};

std::uint16_t freePort();
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
// Runs a shell command; gives its standard output.
std::string runCommand(const std::string& command);
bool haveCurl();

// A blocking TCP client with a receive time-out, so a broken core fails a
// test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port);
  ~Client();
  void send(const std::string& bytes);
  std::string receive(std::size_t count);   // exactly count bytes, fewer on EOF
  std::string receiveAll();                 // until EOF
  std::string receiveUntil(const std::string& marker);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// SOCKS5 CONNECT through the proxy; gives the reply code (0 = success) and
// leaves the client ready for the tunnelled bytes.
int socks5Connect(Client& client, const std::string& host, std::uint16_t port);

// SOCKS5 UDP ASSOCIATE on control (which must stay open for the association
// to live); gives the relay's UDP port on 127.0.0.1, 0 when refused.
std::uint16_t socks5UdpAssociate(Client& control);
// The SOCKS5 UDP request header for the destination 127.0.0.1:port.
std::string socksUdpHeader(std::uint16_t port);

std::string httpGet(const std::string& hostHeader, const std::string& target = "/");
// The body after the head of an HTTP response.
std::string bodyOf(const std::string& response);

}  // namespace libcore_test
