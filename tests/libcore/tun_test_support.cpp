/*
 * Gives the tunnel tests their plumbing: UDP sockets, hand-built IPv4 packets, a helper process
 * driven over a socket, and forked children that report through a pipe. A packet from
 * encodeUdpPacket suits a TUN descriptor, and readUdpPacket takes such packets apart again.
 * RawHelper and Child each own a process and a descriptor, and their destructors wait for the
 * process, so none is left as a zombie. Setup failures throw std::runtime_error, while a timed
 * wait that runs out comes back as false, an empty optional or an empty string, except in
 * RawHelper::ask, which throws.
 */
#include "libcore/tun_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace libcore_test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever"; a deadline already past
// must become a poll that returns at once.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Takes the port in host order and a dotted IPv4 address only; a host name makes inet_pton return
// 0 and so throws.
sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return result;
}

std::string addressText(const void* bytes) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, bytes, text, sizeof text);
  return text;
}

// Ones' complement sum of big-endian 16-bit words, with carries folded back in. For ff ff 00 02
// the sum is 0x10001, which folds to 0x0002, and the result is its complement, 0xfffd. An odd last
// byte counts as the high half of a word padded with zero.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto deadline = Clock::now() + bound;
  for (;;) {
    // Tested before the clock, so even a zero bound checks once, and a condition that comes true
    // during the last sleep still counts.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

int udpSocket(const std::string& address, std::uint16_t port, const std::string& device) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (!device.empty() && ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), device.size()) != 0) {
    // Saved first, since close may overwrite errno before the message is built.
    int error = errno;
    ::close(fd);
    throw std::runtime_error("SO_BINDTODEVICE " + device + ": " + std::strerror(error));
  }
  sockaddr_in local = endpoint(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    int error = errno;
    ::close(fd);
    throw std::runtime_error("bind " + address + ": " + std::strerror(error));
  }
  return fd;
}

// Tells which port the kernel picked when the socket was bound to port 0.
std::uint16_t localPort(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  return ntohs(local.sin_port);
}

int sendTo(int fd, const std::string& address, std::uint16_t port, const std::string& payload) {
  sockaddr_in remote = endpoint(address, port);
  if (::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote) < 0) {
    return errno;
  }
  return 0;
}

std::optional<Datagram> receiveFrom(int fd, std::chrono::milliseconds bound) {
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(bound.count())) <= 0) return std::nullopt;
  char buffer[65536];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  ssize_t length = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
  // Only a negative length is a failure: an empty datagram is valid and gives an empty payload.
  if (length < 0) return std::nullopt;
  return Datagram{std::string(buffer, static_cast<std::size_t>(length)), addressText(&from.sin_addr),
                  ntohs(from.sin_port)};
}

std::vector<std::uint8_t> encodeUdpPacket(const UdpPacket& packet) {
  // An IPv4 header without options, then the UDP header. Both length fields have 16 bits, so the
  // payload may hold at most 65507 bytes. With 300 bytes the total is 328 (0x0148), stored as 01
  // 48, and the UDP length is 308 (0x0134).
  std::size_t total = 20 + 8 + packet.payload.size();
  std::vector<std::uint8_t> bytes(total, 0);
  // Version 4 and a header of five 32-bit words, the 20 bytes counted above.
  bytes[0] = 0x45;
  bytes[2] = static_cast<std::uint8_t>(total >> 8);
  bytes[3] = static_cast<std::uint8_t>(total);
  bytes[8] = 64;  // time to live
  bytes[9] = IPPROTO_UDP;
  in_addr source = endpoint(packet.source, 0).sin_addr;
  in_addr destination = endpoint(packet.destination, 0).sin_addr;
  std::memcpy(&bytes[12], &source, 4);
  std::memcpy(&bytes[16], &destination, 4);
  // Must come after the other header fields are filled in and while bytes 10 and 11 are still
  // zero, because the sum covers them too.
  std::uint16_t header = checksum(bytes.data(), 20);
  bytes[10] = static_cast<std::uint8_t>(header >> 8);
  bytes[11] = static_cast<std::uint8_t>(header);
  bytes[20] = static_cast<std::uint8_t>(packet.sourcePort >> 8);
  bytes[21] = static_cast<std::uint8_t>(packet.sourcePort);
  bytes[22] = static_cast<std::uint8_t>(packet.destinationPort >> 8);
  bytes[23] = static_cast<std::uint8_t>(packet.destinationPort);
  std::size_t udpLength = 8 + packet.payload.size();
  bytes[24] = static_cast<std::uint8_t>(udpLength >> 8);
  bytes[25] = static_cast<std::uint8_t>(udpLength);
  // UDP checksum 0: none, which IPv4 allows.
  std::memcpy(&bytes[28], packet.payload.data(), packet.payload.size());
  return bytes;
}

std::optional<UdpPacket> readUdpPacket(int tunFd, std::uint16_t destinationPort, std::chrono::milliseconds bound) {
  // Fixed once, so skipped packets use up the bound instead of renewing it.
  auto deadline = Clock::now() + bound;
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    pollfd wait{tunFd, POLLIN, 0};
    if (::poll(&wait, 1, remainingMs(deadline)) <= 0) return std::nullopt;
    ssize_t size = ::read(tunFd, buffer.data(), buffer.size());
    // A failed read gives -1 and lands here too, going back to poll. The size is tested first, so
    // bytes left from an earlier packet are not taken for a new header.
    if (size < 28 || (buffer[0] >> 4) != 4 || buffer[9] != IPPROTO_UDP) continue;
    // The low nibble counts 32-bit words: 0x46 means 24 bytes, which moves the UDP header and
    // raises the least acceptable size to 32.
    std::size_t headerLength = (buffer[0] & 0x0f) * 4u;
    if (static_cast<std::size_t>(size) < headerLength + 8) continue;
    const std::uint8_t* udp = buffer.data() + headerLength;
    UdpPacket packet;
    packet.source = addressText(&buffer[12]);
    packet.destination = addressText(&buffer[16]);
    packet.sourcePort = static_cast<std::uint16_t>((udp[0] << 8) | udp[1]);
    packet.destinationPort = static_cast<std::uint16_t>((udp[2] << 8) | udp[3]);
    if (packet.destinationPort != destinationPort) continue;
    packet.payload.assign(reinterpret_cast<const char*>(udp + 8), static_cast<std::size_t>(size) - headerLength - 8);
    return packet;
  }
}

RawHelper::RawHelper(const std::string& path) {
  int pair[2];
  // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one receive is one
  // answer.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  _socket = pair[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate loses close-on-exec, so the helper finds its end of the pair at descriptor 3.
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--serve"), nullptr};
  char* const envp[] = {nullptr};
  int error = ::posix_spawn(&_pid, path.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (error != 0) throw std::runtime_error("cannot start " + path);
}

RawHelper::~RawHelper() { finish(); }

nlohmann::json RawHelper::ask(const std::string& datagram, int* fd) {
  // Lets the caller tell an answer without a descriptor from one that brought it.
  if (fd != nullptr) *fd = -1;
  // MSG_NOSIGNAL turns a helper that has gone into an error here, where SIGPIPE would end the test
  // process.
  if (::send(_socket, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0) {
    throw std::runtime_error(std::string("send to the helper: ") + std::strerror(errno));
  }
  pollfd wait{_socket, POLLIN, 0};
  if (::poll(&wait, 1, 20000) <= 0) throw std::runtime_error("the helper did not answer");
  char buffer[65536];
  iovec part{buffer, sizeof buffer};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t size = ::recvmsg(_socket, &message, MSG_CMSG_CLOEXEC);
  if (size <= 0) throw std::runtime_error("the helper closed without answering");
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    // The kernel has already installed the descriptor in this process, so one the caller did not
    // ask for has to be closed or it leaks.
    if (header->cmsg_type != SCM_RIGHTS) continue;
    int received;
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
    if (fd != nullptr) {
      *fd = received;
    } else {
      ::close(received);
    }
  }
  return nlohmann::json::parse(buffer, buffer + size);
}

// Closes the socket before waiting, so the helper sees its peer gone; the wait itself has no
// bound. A second call returns -1, which lets the destructor follow an explicit finish.
int RawHelper::finish() {
  if (_socket >= 0) {
    ::close(_socket);
    _socket = -1;
  }
  if (_pid <= 0) return -1;
  int status = 0;
  while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
  }
  _pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::Child(const std::function<void(int report)>& body) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  _pid = ::fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    ::close(pipe[0]);
    // If body does return, the _exit below ends the child with status 0, without running the test
    // process's exit handlers.
    body(pipe[1]);
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent keeps only the read end, so the child's end shows up in readLine as end of file.
  _report = pipe[0];
}

Child::~Child() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (!_reaped) {
    ::kill(_pid, SIGKILL);
    wait();
  }
  ::close(_report);
}

// Bytes past the newline stay in _pending: after reading "up\nrea" the call returns "up" and the
// next one continues from "rea". End of file gives "" just as a timeout does, and an unfinished
// line is not returned.
std::string Child::readLine(std::chrono::milliseconds bound) {
  auto deadline = Clock::now() + bound;
  for (;;) {
    auto end = _pending.find('\n');
    if (end != std::string::npos) {
      std::string line = _pending.substr(0, end);
      _pending.erase(0, end + 1);
      return line;
    }
    pollfd wait{_report, POLLIN, 0};
    if (::poll(&wait, 1, remainingMs(deadline)) <= 0) return {};
    char buffer[1024];
    ssize_t size = ::read(_report, buffer, sizeof buffer);
    if (size <= 0) return {};
    _pending.append(buffer, static_cast<std::size_t>(size));
  }
}

int Child::wait() {
  if (_reaped) return -1;
  int status = 0;
  while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
  }
  _reaped = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void reportLine(int report, const std::string& line) {
  // The newline joins the text first so that one write carries the whole line.
  std::string text = line + "\n";
  (void)!::write(report, text.data(), text.size());
}

}  // namespace libcore_test
