/*
 * Provides what the core's tests run against: a recorder for the messages posted to the host,
 * small HTTP, UDP and TCP servers on loopback, a blocking client with SOCKS5 helpers, and
 * functions for files and shell commands. The servers bind port 0, read the chosen port back, and
 * then start a thread, so the port is known once the constructor returns. The HTTP and UDP servers
 * run an asynchronous loop on one thread, while the TCP echo server blocks and uses a thread per
 * connection. Their destructors join the threads before the shared state goes away.
 */
#include "test_support.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <asio.hpp>

namespace libcore_test {

RecordingHost& RecordingHost::instance() {
  static RecordingHost host;
  return host;
}

RecordingHost::RecordingHost() {
  // This is a C-style callback table: the context pointer comes back as the first argument of the
  // static post, which casts it to reach this object.
  _api.version = 1;
  _api.context = this;
  _api.post = &RecordingHost::post;
}

int RecordingHost::post(void* context, std::int64_t port, const char* text) {
  auto* self = static_cast<RecordingHost*>(context);
  // Returning 0 tells the caller that the message was not taken; messages for the two known ports
  // return 1.
  if (port != kStatusPort && port != kGroupsPort) return 0;
  {
    std::lock_guard lock(self->_mutex);
    // The text is copied into a string, so the caller may free its buffer once post returns.
    self->_messages[port].emplace_back(text);
  }
  // Notifying after the lock is released lets a woken waiter take the mutex at once.
  self->_changed.notify_all();
  return 1;
}

// The instance is shared by the whole process, so messages from an earlier test remain until this
// is called.
void RecordingHost::clear() {
  std::lock_guard lock(_mutex);
  _messages.clear();
}

std::vector<std::string> RecordingHost::messages(std::int64_t port) {
  std::lock_guard lock(_mutex);
  // Returns a copy made under the lock. A port without messages gets an empty entry and yields an
  // empty list.
  return _messages[port];
}

std::vector<std::string> RecordingHost::waitFor(
    std::int64_t port, const std::function<bool(const std::vector<std::string>&)>& done) {
  std::unique_lock lock(_mutex);
  // The predicate runs with the mutex held, so it must not call back into this host, which would
  // deadlock. After 20 seconds the wait gives up and the messages so far are returned, so callers
  // still have to check what they got.
  _changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(_messages[port]); });
  return _messages[port];
}

// The count covers everything on the port since the last clear, not just messages that arrive
// during the wait.
std::vector<std::string> RecordingHost::waitForCount(std::int64_t port, std::size_t count) {
  return waitFor(port, [count](const auto& messages) { return messages.size() >= count; });
}

namespace {

// The helpers' sockets are close-on-exec, as the core's are: a test that
// checks what a started program inherits sees only the core's.
void closeOnExec(int descriptor) { ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC); }

void setReceiveTimeout(asio::ip::tcp::socket& socket) {
  timeval timeout{20, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

struct HttpServer::Impl {
  // The context is declared first and so destroyed last, after the acceptor that refers to it.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  std::mutex mutex;
  std::vector<std::string> heads;
  std::string response;

  void accept() {
    acceptor.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
      if (error) return;
      closeOnExec(socket.native_handle());
      // Shared ownership keeps the socket and its buffer alive across the chain of handlers. The
      // connection closes when the last handler holding the socket is gone.
      auto shared = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
      auto buffer = std::make_shared<std::string>();
      asio::async_read_until(*shared, asio::dynamic_buffer(*buffer), "\r\n\r\n",
                             [this, shared, buffer](std::error_code readError, std::size_t size) {
                               if (readError) return;
                               {
                                 std::lock_guard lock(mutex);
                                 // The read may have run past the blank line, so the head is cut
                                 // at size, which includes the blank line itself. A request body
                                 // is not kept.
                                 heads.push_back(buffer->substr(0, size));
                               }
                               // The response is set before the server thread starts and not
                               // changed afterwards, so it can be sent without a copy or a lock.
                               asio::async_write(*shared, asio::buffer(response),
                                                 [shared](std::error_code, std::size_t) {
                                                   std::error_code ignored;
                                                   shared->shutdown(asio::socket_base::shutdown_send, ignored);
                                                 });
                             });
      // Waits for the next connection without waiting for this one to finish, so several requests
      // can be in progress.
      accept();
    });
  }
};

HttpServer::HttpServer(int status, std::string body) : _impl(std::make_unique<Impl>()) {
  _impl->response = "HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  _impl->acceptor.open(endpoint.protocol());
  closeOnExec(_impl->acceptor.native_handle());
  _impl->acceptor.bind(endpoint);
  _impl->acceptor.listen();
  _port = _impl->acceptor.local_endpoint().port();
  // The first accept must be queued before the thread starts, because run() returns at once when
  // it has no work.
  _impl->accept();
  _impl->thread = std::thread([this] { _impl->io.run(); });
}

HttpServer::~HttpServer() {
  // stop() makes run() return even though an accept is still pending; without it the join would
  // not end.
  _impl->io.stop();
  _impl->thread.join();
}

std::vector<std::string> HttpServer::requestHeads() {
  std::lock_guard lock(_impl->mutex);
  return _impl->heads;
}

struct UdpEchoServer::Impl {
  asio::io_context io;
  asio::ip::udp::socket socket{io};
  // One buffer and one sender are enough because the next receive starts after the reply has been
  // sent. The size holds any UDP datagram.
  std::array<char, 65536> buffer{};
  asio::ip::udp::endpoint sender;
  std::thread thread;

  void receive() {
    socket.async_receive_from(asio::buffer(buffer), sender, [this](std::error_code error, std::size_t size) {
      if (error) return;
      socket.send_to(asio::buffer(buffer.data(), size), sender);
      receive();
    });
  }
};

UdpEchoServer::UdpEchoServer() : _impl(std::make_unique<Impl>()) {
  _impl->socket.open(asio::ip::udp::v4());
  _impl->socket.bind(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  _port = _impl->socket.local_endpoint().port();
  _impl->receive();
  _impl->thread = std::thread([this] { _impl->io.run(); });
}

UdpEchoServer::~UdpEchoServer() {
  _impl->io.stop();
  _impl->thread.join();
}

struct TcpEchoServer::Impl {
  // This context is never run. The sockets need one to be constructed, but their calls here are
  // blocking.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  std::mutex mutex;
  std::vector<std::thread> connections;
};

TcpEchoServer::TcpEchoServer() : _impl(std::make_unique<Impl>()) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  _impl->acceptor.open(endpoint.protocol());
  _impl->acceptor.bind(endpoint);
  _impl->acceptor.listen();
  _port = _impl->acceptor.local_endpoint().port();
  _impl->thread = std::thread([impl = _impl.get()] {
    for (;;) {
      std::error_code error;
      asio::ip::tcp::socket socket(impl->io);
      impl->acceptor.accept(socket, error);
      if (error) return;
      // The lock guards the list of threads. It is taken after accept returns, so it is not held
      // while waiting for a client.
      std::lock_guard lock(impl->mutex);
      impl->connections.emplace_back([socket = std::move(socket)]() mutable {
        std::array<char, 65536> buffer;
        std::error_code failure;
        for (;;) {
          const std::size_t count = socket.read_some(asio::buffer(buffer), failure);
          // The end of the stream arrives as an error too, so a client that closes its side ends
          // the loop normally.
          if (failure) break;
          asio::write(socket, asio::buffer(buffer.data(), count), failure);
          if (failure) break;
        }
        socket.shutdown(asio::ip::tcp::socket::shutdown_send, failure);
      });
    }
  });
}

TcpEchoServer::~TcpEchoServer() {
  std::error_code ignored;
  // Wakes the blocking accept.
  ::shutdown(_impl->acceptor.native_handle(), SHUT_RDWR);
  _impl->acceptor.close(ignored);
  _impl->thread.join();
  // By now the accepting thread has finished, so the list can be walked without the lock. A
  // connection thread ends when its read or write fails, so a client still connected and idle
  // holds up this join.
  for (auto& connection : _impl->connections) connection.join();
}

// A port the system gives out (port 0) lies in the range it also uses for
// outgoing connections, so one of the many loopback connections of parallel
// tests can take it before the test listens. Ports below that range are only
// taken by listeners: pick one at random and check it is free now.
std::uint16_t freePort() {
  // Mixing in the process id helps test processes that run in parallel to draw different ports.
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> below(20000, 32000);
  asio::io_context io;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(below(random));
    // The acceptor is bound to test the port and closes when it goes out of scope. The port is
    // therefore free but not reserved, and the caller should bind it soon.
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code error;
    acceptor.open(asio::ip::tcp::v4(), error);
    if (!error) acceptor.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
    if (!error) return port;
  }
  // After 200 failed attempts this falls back to a port chosen by the system, with the risk
  // described above.
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  // The stream is a temporary that closes at the end of this statement, so the text can be read
  // back as soon as the function returns.
  std::ofstream(path, std::ios::trunc) << text;
}

// Captures standard output alone. The exit status is dropped, and a failure to start the command
// gives an empty string.
std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), count);
  }
  ::pclose(pipe);
  return output;
}

bool haveCurl() { return !runCommand("command -v curl").empty(); }

struct Client::Impl {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  // Bytes read past the marker of receiveUntil; later reads start with them.
  std::string pending;

  // Takes at most count bytes: substr stops at the end of the text, so npos takes everything.
  std::string takePending(std::size_t count) {
    std::string head = pending.substr(0, count);
    pending.erase(0, head.size());
    return head;
  }
};

Client::Client(std::uint16_t port) : _impl(std::make_unique<Impl>()) {
  _impl->socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  closeOnExec(_impl->socket.native_handle());
  setReceiveTimeout(_impl->socket);
}

// Defined here because the unique_ptr needs the complete Impl type to destroy it.
Client::~Client() = default;

void Client::send(const std::string& bytes) { asio::write(_impl->socket, asio::buffer(bytes)); }

std::string Client::receive(std::size_t count) {
  std::string head = _impl->takePending(count);
  // takePending returns no more than count bytes, so this cannot underflow. With 3 bytes pending
  // and 10 wanted, 7 are read. If the stream ends sooner, the result is shorter than asked for.
  std::string data(count - head.size(), '\0');
  std::error_code error;
  const std::size_t got = asio::read(_impl->socket, asio::buffer(data), error);
  data.resize(got);
  return head + data;
}

std::string Client::receiveAll() {
  std::string data = _impl->takePending(std::string::npos);
  std::error_code error;
  asio::read(_impl->socket, asio::dynamic_buffer(data), error);
  return data;
}

std::string Client::receiveUntil(const std::string& marker) {
  std::string data = _impl->takePending(std::string::npos);
  std::error_code error;
  // The search begins with the bytes already in data, so a marker among the pending ones is found
  // without reading. For "ab\r\n\r\ncd" and a blank line as the marker, size is 6 and "cd" is kept
  // for the next read. On an error everything read so far is returned.
  const std::size_t size = asio::read_until(_impl->socket, asio::dynamic_buffer(data), marker, error);
  if (error) return data;
  _impl->pending = data.substr(size);
  return data.substr(0, size);
}

int socks5Connect(Client& client, const std::string& host, std::uint16_t port) {
  // The length is given because the bytes include a zero, at which a plain C string would end.
  client.send(std::string("\x05\x01\x00", 3));
  if (client.receive(2) != std::string("\x05\x00", 2)) return -1;
  std::string request("\x05\x01\x00\x03", 4);
  // The length field is one byte, so the host name may have at most 255 characters.
  request += static_cast<char>(host.size());
  request += host;
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  client.send(request);
  const std::string reply = client.receive(10);  // IPv4 bound address
  if (reply.size() != 10 || reply[0] != 0x05) return -1;
  // The cast keeps reply codes from 128 up positive, so none can be confused with the -1 that
  // reports a broken exchange. A code of 0 means connected.
  return static_cast<unsigned char>(reply[1]);
}

// Returns the port of the UDP relay, or 0 on failure. SOCKS5 ties the relay to this TCP
// connection, so the caller must keep control open while using it.
std::uint16_t socks5UdpAssociate(Client& control) {
  control.send(std::string("\x05\x01\x00", 3));
  if (control.receive(2) != std::string("\x05\x00", 2)) return 0;
  control.send(std::string("\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00", 10));
  const std::string reply = control.receive(10);  // IPv4 bound address
  if (reply.size() != 10 || reply.substr(0, 4) != std::string("\x05\x00\x00\x01", 4)) return 0;
  // Without the casts a byte from 0x80 up could be sign-extended. For example, 0x1f and 0x90 give
  // 31 * 256 + 144 = 8080.
  return static_cast<std::uint16_t>((static_cast<unsigned char>(reply[8]) << 8) |
                                    static_cast<unsigned char>(reply[9]));
}

std::string socksUdpHeader(std::uint16_t port) {
  // Two reserved bytes, fragment 0, address type IPv4 and 127.0.0.1. The port follows, high byte
  // first, and the caller appends the payload.
  std::string header("\x00\x00\x00\x01\x7f\x00\x00\x01", 8);
  header += static_cast<char>(port >> 8);
  header += static_cast<char>(port & 0xff);
  return header;
}

std::string httpGet(const std::string& hostHeader, const std::string& target) {
  // Asking the server to close lets receiveAll treat the end of the stream as the end of the
  // response.
  return "GET " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n";
}

// The result is empty both for an empty body and when the blank line after the headers is missing.
std::string bodyOf(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace libcore_test
