/*
 * Runs the helper's request loop on one socket. run waits on the socket and on a signalfd and
 * passes each datagram to handle, which answers through reply or refuse before the next one is
 * read. The RtNetlink and TunSetup objects belong to run; _netlink and _setup only borrow them and
 * stay null without privilege, so handle must refuse before it reaches them. End of stream, a
 * signal or an error leaves the loop through tearDown, while a close request calls _setup->close()
 * itself and returns directly.
 */
#include "helper_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace libcore::helper {

namespace {

using nlohmann::json;

std::string textOf(const json& value) {
  // The replace handler keeps dump from throwing on invalid UTF-8, which a refusal quoting a
  // shortened member name can contain.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void report(const std::vector<std::string>& removed, const std::string& why) {
  for (const auto& line : removed) std::cerr << "removed " << line << " (" << why << ")\n";
}

}  // namespace

HelperServer::HelperServer(int socket, bool privileged)
    : _socket(socket), _privileged(privileged) {}

// With fd >= 0 the descriptor travels along as SCM_RIGHTS data. The kernel gives the receiver its
// own duplicate, so the caller still owns fd and has to close it.
void HelperServer::reply(const std::string& text, int fd) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  // MSG_NOSIGNAL turns a vanished peer into an EPIPE error. The exception then reaches run, which
  // ends the loop with status 1 and tears down.
  while (::sendmsg(_socket, &message, MSG_NOSIGNAL) < 0) {
    if (errno == EINTR) continue;
    throw std::runtime_error(std::string("cannot answer the core: ") + std::strerror(errno));
  }
}

void HelperServer::refuse(const std::string& error) {
  reply(textOf(json{{"ok", false}, {"error", error}}));
}

// Removal errors are only logged here, so run can still return the status it has chosen.
void HelperServer::tearDown() {
  if (_setup == nullptr || !_setup->isOpen()) return;
  try {
    report(_setup->close(), "the core is gone");
  } catch (const std::exception& error) {
    std::cerr << "could not remove everything: " << error.what() << "\n";
  }
}

HelperServer::Next HelperServer::handle(std::string_view datagram) {
  Request request = parseRequest(datagram);
  // This comes before the parse result is looked at, so even a malformed request gets this answer,
  // and the null _setup and _netlink are not used below.
  if (!_privileged) {
    refuse("the tunnel helper has no network administration right");
    return Next::Serve;
  }
  if (auto* refusal = std::get_if<Refusal>(&request)) {
    refuse(refusal->error);
    return Next::Serve;
  }
  if (auto* open = std::get_if<OpenRequest>(&request)) {
    OpenedTun opened;
    try {
      opened = _setup->open(*open);
    } catch (const std::exception& error) {
      refuse(error.what());
      return Next::Serve;
    }
    json answer{{"ok", true},
                {"name", open->name},
                {"egress", opened.egress},
                {"egress_index", opened.egressIndex}};
    // The descriptor must stay open until sendmsg has passed it on; after that this copy is closed
    // on both the normal and the failing path.
    try {
      reply(textOf(answer), opened.fd);
    } catch (...) {
      ::close(opened.fd);
      throw;
    }
    ::close(opened.fd);
    return Next::Serve;
  }
  if (std::holds_alternative<CloseRequest>(request)) {
    try {
      report(_setup->close(), "closed");
    } catch (const std::exception& error) {
      // The helper stops even when removal fails; the reply then carries the reason.
      refuse(error.what());
      return Next::Exit;
    }
    reply(textOf(json{{"ok", true}}));
    return Next::Exit;
  }
  const auto& clean = std::get<CleanRequest>(request);
  try {
    report(TunSetup::clean(*_netlink, clean), "left by an earlier run");
  } catch (const std::exception& error) {
    refuse(error.what());
    return Next::Serve;
  }
  reply(textOf(json{{"ok", true}}));
  return Next::Serve;
}

int HelperServer::run() {
  sigset_t stops;
  sigemptyset(&stops);
  // The signals are blocked before the signalfd is made. Unblocked, their default action would end
  // the process without tearDown.
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // On failure this is -1, and poll below then watches the socket alone.
  int signals = ::signalfd(-1, &stops, SFD_CLOEXEC);

  std::unique_ptr<RtNetlink> netlink;
  // Declared after netlink so that it is destroyed first, since it is built on *netlink.
  std::unique_ptr<TunSetup> setup;
  if (_privileged) {
    try {
      netlink = std::make_unique<RtNetlink>();
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      return 1;
    }
    setup = std::make_unique<TunSetup>(*netlink);
    _netlink = netlink.get();
    _setup = setup.get();
  }

  std::vector<char> buffer(kMaxRequestSize + 1);
  int status = 0;
  for (;;) {
    pollfd waits[] = {{_socket, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(waits, signals >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      status = 1;
      break;
    }
    // Checked before the socket, so a stop signal wins over a request that is already waiting.
    if (signals >= 0 && (waits[1].revents & POLLIN)) break;
    // Other events, such as a hangup, go on to recv, which reports end of stream or the error.
    if (waits[0].revents == 0) continue;
    // MSG_TRUNC gives the datagram's real size, so an oversize one is refused, not cut.
    ssize_t size = ::recv(_socket, buffer.data(), buffer.size(), MSG_TRUNC);
    if (size < 0) {
      if (errno == EINTR) continue;
      status = 1;
      break;
    }
    if (size == 0) break;  // the core closed its end or is gone
    try {
      // size may exceed the buffer: a 5000-byte datagram reports 5000, and min keeps the view
      // within the 4097 bytes held.
      std::string_view datagram(buffer.data(),
                                std::min(static_cast<std::size_t>(size), buffer.size()));
      if (static_cast<std::size_t>(size) > kMaxRequestSize) {
        refuse("the request is larger than 4096 bytes");
        continue;
      }
      if (handle(datagram) == Next::Exit) {
        // setup is destroyed on return, so the borrowed pointer is cleared first.
        _setup = nullptr;
        return 0;
      }
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      status = 1;
      break;
    }
  }
  tearDown();
  return status;
}

}  // namespace libcore::helper
