// Load generator and host process for scripts/bench-core. Everything on
// 127.0.0.1.
//
//   core_bench serve                       HTTP server: GET /bytes/<n> answers n bytes;
//                                          prints its port, runs until stdin closes
//   core_bench host <dir> <config> <port>  runs the proxy core (libcore) with its mixed
//                                          inbound on port; prints "ready", runs until
//                                          stdin closes
//   core_bench download <proxy> <port> <n>      one GET of n bytes through the SOCKS5
//                                               proxy; prints MiB/s
//   core_bench requests <proxy> <port> <count>  count sequential GETs of 1 KiB, each on
//                                               its own connection; prints total ms
//   core_bench concurrent <proxy> <port> <conns> <n>  conns connections at once, n bytes
//                                               each; prints total ms
//   core_bench fetch <port> <n>                 one GET of n bytes straight from the HTTP
//                                               server (no proxy); prints MiB/s
//   core_bench start <dir> <nodes> <runs>       start() until "Started" is posted, with the
//                                               app's document of that many nodes; prints
//                                               the median ms (stop() between runs)
//   core_bench parse <dir> <nodes> <runs>       parse() of the app's document of that many
//                                               nodes; prints the median ms
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include <asio.hpp>

#include "app_document.h"
#include "libcore.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

void waitForStdinEof() {
  char c;
  while (std::cin.get(c)) {
  }
}

// --- HTTP server -----------------------------------------------------------

void serveOne(tcp::socket socket) {
  static const std::vector<char> block(1 << 20, 'x');
  std::error_code error;
  std::string head;
  std::array<char, 4096> buffer;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const std::size_t count = socket.read_some(asio::buffer(buffer), error);
    if (error) return;
    head.append(buffer.data(), count);
  }
  std::size_t size = 0;
  const auto at = head.find("/bytes/");
  if (at != std::string::npos) size = std::stoull(head.substr(at + 7));
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                            "\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(reply), error);
  while (size > 0 && !error) {
    const std::size_t part = std::min(size, block.size());
    asio::write(socket, asio::buffer(block.data(), part), error);
    size -= part;
  }
  socket.shutdown(tcp::socket::shutdown_send, error);
  // Let the client read to the end before the close.
  while (!error) socket.read_some(asio::buffer(buffer), error);
}

int serve() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(kLoopback, 0));
  std::cout << acceptor.local_endpoint().port() << std::endl;
  std::thread([&] {
    for (;;) {
      std::error_code error;
      tcp::socket socket(io);
      acceptor.accept(socket, error);
      if (error) return;
      std::thread(serveOne, std::move(socket)).detach();
    }
  }).detach();
  waitForStdinEof();
  return 0;
}

// --- proxy core host ---------------------------------------------------------

int post(void*, int64_t, const char*) { return 1; }

int host(std::string dir, std::string config, int port) {
  static LibcoreHostApi api{1, nullptr, &post};
  setupOnce(&api);
  std::string result = setup(dir.data(), dir.data(), dir.data(), 1, 0);
  if (!result.empty()) {
    std::cerr << "setup: " << result << "\n";
    return 1;
  }
  std::string options = "{\"mixed-port\":" + std::to_string(port) +
                        ",\"log-level\":\"warn\",\"bypass-lan\":false}";
  result = changeConfigOptions(options.data());
  if (result.empty()) result = start(config.data(), 0);
  if (!result.empty()) {
    std::cerr << "start: " << result << "\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  waitForStdinEof();
  stop();
  return 0;
}

// --- clients -----------------------------------------------------------------

// Opens a SOCKS5 tunnel to 127.0.0.1:target through the proxy and sends a GET.
tcp::socket openGet(asio::io_context& io, int proxy, int target, std::size_t size) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(kLoopback, static_cast<unsigned short>(proxy)));
  socket.set_option(tcp::no_delay(true));
  const unsigned char hello[] = {5, 1, 0};
  asio::write(socket, asio::buffer(hello));
  std::array<unsigned char, 10> reply{};
  asio::read(socket, asio::buffer(reply.data(), 2));
  const unsigned char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(target >> 8),
                                   static_cast<unsigned char>(target & 0xff)};
  asio::write(socket, asio::buffer(request));
  asio::read(socket, asio::buffer(reply));
  if (reply[1] != 0) throw std::runtime_error("SOCKS5 reply " + std::to_string(reply[1]));
  const std::string get = "GET /bytes/" + std::to_string(size) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(socket, asio::buffer(get));
  return socket;
}

// Reads to the end; gives the number of bytes.
std::size_t drain(tcp::socket& socket) {
  static thread_local std::vector<char> buffer(1 << 18);
  std::size_t total = 0;
  std::error_code error;
  for (;;) {
    const std::size_t count = socket.read_some(asio::buffer(buffer), error);
    total += count;
    if (error) break;
  }
  return total;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the answer to its end and prints MiB/s since start; 1 when short.
int reportDownload(tcp::socket& socket, std::size_t size, Clock::time_point start) {
  const std::size_t total = drain(socket);
  const double ms = millisSince(start);
  if (total < size) {
    std::cerr << "short download: " << total << " of " << size << "\n";
    return 1;
  }
  std::printf("%.1f\n", (double(size) / (1 << 20)) / (ms / 1000.0));
  return 0;
}

int download(int proxy, int target, std::size_t size) {
  asio::io_context io;
  const auto start = Clock::now();
  auto socket = openGet(io, proxy, target, size);
  return reportDownload(socket, size, start);
}

int requests(int proxy, int target, int count) {
  asio::io_context io;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto socket = openGet(io, proxy, target, 1024);
    if (drain(socket) < 1024) {
      std::cerr << "short answer\n";
      return 1;
    }
  }
  std::printf("%.1f\n", millisSince(start));
  return 0;
}

int concurrent(int proxy, int target, int connections, std::size_t size) {
  std::atomic<int> failures{0};
  std::atomic<int> connected{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      try {
        asio::io_context io;
        auto socket = openGet(io, proxy, target, size);
        ++connected;
        // All connections are open together before any is read.
        while (connected < connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (drain(socket) < size) ++failures;
      } catch (const std::exception&) {
        ++failures;
        ++connected;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  if (failures > 0) {
    std::cerr << failures << " connection(s) failed\n";
    return 1;
  }
  std::printf("%.1f\n", millisSince(start));
  return 0;
}

// --- lifecycle and validation -----------------------------------------------

// The app's document with nodes sessions, shadowsocks and trojan by turns.
std::string appDocumentText(int nodes) {
  std::vector<libcore_test::Session> sessions;
  for (int i = 0; i < nodes; ++i) {
    const std::string host = "node-" + std::to_string(i) + ".example.net";
    if (i % 2 == 0) {
      sessions.push_back({"shadowsocks", host, 8388 + i, "secret-" + std::to_string(i), "aes-256-gcm", ""});
    } else {
      sessions.push_back({"trojan", host, 443, "secret-" + std::to_string(i), "", host});
    }
  }
  return libcore_test::appDocument(sessions).dump();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Records when "Started" arrives on the status port.
struct StatusClock {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Clock::time_point> started;

  static int post(void* context, int64_t, const char* text) {
    auto* self = static_cast<StatusClock*>(context);
    if (std::string_view(text).find("\"Started\"") != std::string_view::npos) {
      std::lock_guard lock(self->mutex);
      self->started = Clock::now();
      self->changed.notify_all();
    }
    return 1;
  }
};

int startTimes(std::string dir, int nodes, int runs) {
  std::filesystem::create_directories(dir);
  static StatusClock clock;
  static LibcoreHostApi api{1, &clock, &StatusClock::post};
  setupOnce(&api);
  std::string result = setup(dir.data(), dir.data(), dir.data(), 1, 0);
  if (!result.empty()) throw std::runtime_error("setup: " + result);
  // Free port for the mixed inbound.
  asio::io_context io;
  unsigned short port = 0;
  {
    tcp::acceptor probe(io, tcp::endpoint(kLoopback, 0));
    port = probe.local_endpoint().port();
  }
  std::string options = "{\"mixed-port\":" + std::to_string(port) + ",\"log-level\":\"warn\"}";
  result = changeConfigOptions(options.data());
  if (!result.empty()) throw std::runtime_error("options: " + result);
  std::string config = (std::filesystem::path(dir) / "config.json").string();
  writeText(config, appDocumentText(nodes));

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    {
      std::lock_guard lock(clock.mutex);
      clock.started.reset();
    }
    const auto begin = Clock::now();
    result = start(config.data(), 0);
    if (!result.empty()) throw std::runtime_error("start: " + result);
    std::unique_lock lock(clock.mutex);
    clock.changed.wait_for(lock, std::chrono::seconds(10), [] { return clock.started.has_value(); });
    if (!clock.started) throw std::runtime_error("no Started event");
    times.push_back(std::chrono::duration<double, std::milli>(*clock.started - begin).count());
    lock.unlock();
    stop();
  }
  std::printf("%.2f\n", medianOf(times));
  return 0;
}

int parseTimes(std::string dir, int nodes, int runs) {
  std::filesystem::create_directories(dir);
  std::string source = (std::filesystem::path(dir) / "temp.json").string();
  std::string target = (std::filesystem::path(dir) / "parsed.json").string();
  writeText(source, appDocumentText(nodes));
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto begin = Clock::now();
    const std::string result = parse(target.data(), source.data(), 0);
    times.push_back(millisSince(begin));
    if (!result.empty()) throw std::runtime_error("parse: " + result);
  }
  std::printf("%.3f\n", medianOf(times));
  return 0;
}

int fetch(int target, std::size_t size) {
  asio::io_context io;
  const auto start = Clock::now();
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(kLoopback, static_cast<unsigned short>(target)));
  socket.set_option(tcp::no_delay(true));
  const std::string get = "GET /bytes/" + std::to_string(size) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(socket, asio::buffer(get));
  return reportDownload(socket, size, start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 1 && args[0] == "serve") return serve();
    if (args.size() == 4 && args[0] == "host") return host(args[1], args[2], std::stoi(args[3]));
    if (args.size() == 4 && args[0] == "download") {
      return download(std::stoi(args[1]), std::stoi(args[2]), std::stoull(args[3]));
    }
    if (args.size() == 4 && args[0] == "requests") {
      return requests(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]));
    }
    if (args.size() == 3 && args[0] == "fetch") return fetch(std::stoi(args[1]), std::stoull(args[2]));
    if (args.size() == 4 && args[0] == "start") {
      return startTimes(args[1], std::stoi(args[2]), std::stoi(args[3]));
    }
    if (args.size() == 4 && args[0] == "parse") {
      return parseTimes(args[1], std::stoi(args[2]), std::stoi(args[3]));
    }
    if (args.size() == 5 && args[0] == "concurrent") {
      return concurrent(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), std::stoull(args[4]));
    }
  } catch (const std::exception& error) {
    std::cerr << "core_bench: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: see the head of core_bench.cpp\n";
  return 2;
}
