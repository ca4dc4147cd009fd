#pragma once

// Small pieces for the tunnel tests: UDP sockets, IPv4 packets read from and written to a TUN
// device, the helper's protocol spoken by hand, and child processes that report by line.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace libcore_test {

using namespace std::chrono_literals;

// Checks done until it holds or the bound runs out (a bound far above the normal time).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s);

// A UDP socket bound to address:port (0.0.0.0 and 0 by default), and to a device when one is
// named (SO_BINDTODEVICE). Throws std::runtime_error.
int udpSocket(const std::string& address = "0.0.0.0", std::uint16_t port = 0, const std::string& device = "");
std::uint16_t localPort(int fd);
// Sends; gives the error number, 0 when sent.
int sendTo(int fd, const std::string& address, std::uint16_t port, const std::string& payload);
// The next datagram (and its sender's address) within the bound.
struct Datagram {
  std::string payload;
  std::string from;
  std::uint16_t fromPort = 0;
};
std::optional<Datagram> receiveFrom(int fd, std::chrono::milliseconds bound = 20s);

// An IPv4 UDP packet as it crosses a TUN device.
struct UdpPacket {
  std::string source;
  std::uint16_t sourcePort = 0;
  std::string destination;
  std::uint16_t destinationPort = 0;
  std::string payload;
};
std::vector<std::uint8_t> encodeUdpPacket(const UdpPacket& packet);
// Reads packets from a non-blocking TUN descriptor until a UDP one for the destination port
// arrives (other traffic of the device is skipped) or the bound runs out.
std::optional<UdpPacket> readUdpPacket(int tunFd, std::uint16_t destinationPort, std::chrono::milliseconds bound = 20s);

// quorvel-tun-helper driven over its socket by hand, for requests the client never sends.
class RawHelper {
 public:
  explicit RawHelper(const std::string& path);
  ~RawHelper();
  RawHelper(const RawHelper&) = delete;
  RawHelper& operator=(const RawHelper&) = delete;

  // Sends one datagram and reads the answer; a descriptor that comes with it goes to *fd.
  nlohmann::json ask(const std::string& datagram, int* fd = nullptr);
  nlohmann::json ask(const nlohmann::json& request, int* fd = nullptr) { return ask(request.dump(), fd); }
  // Closes the socket and gives the helper's exit status (-1 when it did not end normally).
  int finish();
  pid_t pid() const { return _pid; }

 private:
  pid_t _pid = -1;
  int _socket = -1;
};

// A forked child of the test (in the calling thread's namespaces) that reports by lines on a
// pipe. body must end with _exit; it never returns into the test framework.
class Child {
 public:
  explicit Child(const std::function<void(int report)>& body);
  ~Child();
  pid_t pid() const { return _pid; }
  // The next line, "" when none came within the bound.
  std::string readLine(std::chrono::milliseconds bound = 20s);
  // Waits for the end; gives the exit status (-1 for a signal).
  int wait();

 private:
  pid_t _pid = -1;
  int _report = -1;
  std::string _pending;
  bool _reaped = false;
};
void reportLine(int report, const std::string& line);

}  // namespace libcore_test
