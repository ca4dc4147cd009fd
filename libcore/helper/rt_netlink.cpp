/*
 * Talks rtnetlink to the kernel to change links, addresses, routes and rules, and to list routes
 * and rules. A call fills a fixed body, lets MessageBuilder append attributes and passes data() to
 * request for a change or to dump for a listing; deleteRoute instead sends back a message that
 * routes received. request and dump both take the next _sequence, read through receive and accept
 * only parts with that number. They block until the kernel has answered, so exchanges on one
 * object must not overlap. Kernel errors surface as NetlinkError.
 */
#include "rt_netlink.h"

#include <arpa/inet.h>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace libcore::helper {

namespace {

// Builds one netlink message: header, fixed part, attributes.
class MessageBuilder {
 public:
  MessageBuilder(std::uint16_t type, std::uint16_t flags, const void* body, std::size_t size) {
    // The buffer includes alignment padding, which resize fills with zeros, but nlmsg_len does not
    // count it; add and data() both work from nlmsg_len.
    _data.resize(NLMSG_SPACE(size));
    auto* header = reinterpret_cast<nlmsghdr*>(_data.data());
    header->nlmsg_len = NLMSG_LENGTH(size);
    header->nlmsg_type = type;
    header->nlmsg_flags = flags;
    std::memcpy(NLMSG_DATA(header), body, size);
  }

  // Appends one attribute at the next aligned offset and moves nlmsg_len to its end. After a
  // 12-byte rtmsg the length is 28, and each 4-byte value adds 8, giving 36 and then 44. The value
  // is copied, so it need not outlive the call.
  void add(std::uint16_t type, const void* value, std::size_t size) {
    std::size_t offset = NLMSG_ALIGN(header()->nlmsg_len);
    _data.resize(offset + RTA_SPACE(size));
    auto* attribute = reinterpret_cast<rtattr*>(_data.data() + offset);
    attribute->rta_type = type;
    attribute->rta_len = RTA_LENGTH(size);
    std::memcpy(RTA_DATA(attribute), value, size);
    // The header is looked up again because the resize above may have moved the buffer.
    header()->nlmsg_len = offset + RTA_LENGTH(size);
  }
  void add32(std::uint16_t type, std::uint32_t value) { add(type, &value, sizeof value); }

  // Cuts the buffer to nlmsg_len, so its size is what send should transmit. The reference points
  // into the builder, which must live until the exchange ends; request and dump write the sequence
  // number into it.
  std::vector<char>& data() {
    _data.resize(header()->nlmsg_len);
    return _data;
  }

 private:
  nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(_data.data()); }
  std::vector<char> _data;
};

// NLM_F_EXCL makes the kernel fail with EEXIST when the object is already there, instead of
// silently accepting it.
constexpr std::uint16_t kCreate = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
// Without NLM_F_CREATE a change applies to an existing object only. NLM_F_ACK is what gives
// request an answer to wait for on success.
constexpr std::uint16_t kChange = NLM_F_REQUEST | NLM_F_ACK;

template <typename Body>
const Body* bodyOf(const std::vector<char>& message) {
  auto* header = reinterpret_cast<const nlmsghdr*>(message.data());
  // A message too short for Body gives null, which callers must test. The result points into
  // message and lives no longer than it.
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(Body))) return nullptr;
  return reinterpret_cast<const Body*>(NLMSG_DATA(header));
}

// Calls visit(type, data, size) for each attribute after the fixed part Body.
template <typename Body, typename Visit>
void forEachAttribute(const std::vector<char>& message, Visit visit) {
  auto* header = reinterpret_cast<const nlmsghdr*>(message.data());
  // Kept signed so that a message shorter than its fixed part gives a negative length and the loop
  // does not run.
  int length = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(Body)));
  auto* attribute = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(header)) +
                                                    NLMSG_ALIGN(sizeof(Body)));
  // RTA_NEXT also lowers length by the aligned attribute size, and RTA_OK stops at an attribute
  // that claims more bytes than remain.
  for (; length > 0 && RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
    visit(attribute->rta_type, RTA_DATA(attribute), RTA_PAYLOAD(attribute));
  }
}

std::uint32_t read32(const void* data, std::size_t size) {
  std::uint32_t value = 0;
  // memcpy avoids an unaligned read; a payload shorter than four bytes gives 0.
  if (size >= sizeof value) std::memcpy(&value, data, sizeof value);
  return value;
}

}  // namespace

// error is a positive errno value; the negative codes in kernel answers are negated before they
// get here.
NetlinkError::NetlinkError(int error, const std::string& what)
    : std::runtime_error(what + ": " + std::strerror(error)), _error(error) {}

RtNetlink::RtNetlink() {
  _fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (_fd < 0) throw NetlinkError(errno, "cannot open a routing netlink socket");
  sockaddr_nl local{};
  // nl_pid stays 0, which lets the kernel choose a unique port number at bind.
  local.nl_family = AF_NETLINK;
  if (::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // errno is saved because close may overwrite it. The close is needed here, as the destructor
    // does not run when a constructor throws.
    int error = errno;
    ::close(_fd);
    throw NetlinkError(error, "cannot bind the routing netlink socket");
  }
}

RtNetlink::~RtNetlink() {
  if (_fd >= 0) ::close(_fd);
}

// Returns one whole datagram from the kernel, which may hold several netlink messages; request and
// dump walk through its parts.
std::vector<char> RtNetlink::receive(const std::string& what) {
  std::vector<char> buffer(32768);
  for (;;) {
    iovec part{buffer.data(), buffer.size()};
    sockaddr_nl from{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Peeking with MSG_TRUNC gives the real size and leaves the datagram queued. One of 40000
    // bytes grows the 32768-byte buffer and is peeked again, so the read below does not cut it.
    ssize_t size = ::recvmsg(_fd, &message, MSG_PEEK | MSG_TRUNC);
    if (size < 0) {
      if (errno == EINTR) continue;
      throw NetlinkError(errno, what);
    }
    if (static_cast<std::size_t>(size) > buffer.size()) {
      buffer.resize(size);
      continue;
    }
    size = ::recvmsg(_fd, &message, 0);
    if (size < 0) {
      if (errno == EINTR) continue;
      throw NetlinkError(errno, what);
    }
    if (from.nl_pid != 0) continue;  // only the kernel talks to this socket
    // Cut to the received size because the callers use answer.size() as the limit of their
    // NLMSG_OK walk.
    buffer.resize(size);
    return buffer;
  }
}

// Sends one change and waits for its acknowledgement, so a return means that the kernel has
// accepted it. message must carry NLM_F_ACK, or a successful change would leave this waiting.
void RtNetlink::request(std::vector<char>& message, const std::string& what) {
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_seq = ++_sequence;
  if (::send(_fd, message.data(), message.size(), 0) < 0) throw NetlinkError(errno, what);
  for (;;) {
    std::vector<char> answer = receive(what);
    int length = static_cast<int>(answer.size());
    for (auto* part = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(part, length);
         part = NLMSG_NEXT(part, length)) {
      // Answers left over from an earlier exchange, such as a dump that ended in an exception,
      // carry an older number and are skipped.
      if (part->nlmsg_seq != _sequence || part->nlmsg_type != NLMSG_ERROR) continue;
      auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(part));
      // An acknowledgement is an NLMSG_ERROR with code 0; a failure carries a negative errno, so
      // -17 becomes 17 (EEXIST).
      if (error->error != 0) throw NetlinkError(-error->error, what);
      return;
    }
  }
}

// Collects a listing that may span several datagrams and ends only at NLMSG_DONE or an error. Each
// entry is a full message with its header, in a form that bodyOf and forEachAttribute can read.
std::vector<std::vector<char>> RtNetlink::dump(std::vector<char>& message,
                                               const std::string& what) {
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_seq = ++_sequence;
  if (::send(_fd, message.data(), message.size(), 0) < 0) throw NetlinkError(errno, what);
  std::vector<std::vector<char>> entries;
  for (;;) {
    std::vector<char> answer = receive(what);
    int length = static_cast<int>(answer.size());
    for (auto* part = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(part, length);
         part = NLMSG_NEXT(part, length)) {
      if (part->nlmsg_seq != _sequence) continue;
      if (part->nlmsg_type == NLMSG_DONE) return entries;
      if (part->nlmsg_type == NLMSG_ERROR) {
        auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(part));
        if (error->error != 0) throw NetlinkError(-error->error, what);
        continue;
      }
      auto* begin = reinterpret_cast<const char*>(part);
      // Copied because answer is replaced on the next round; nlmsg_len leaves out the padding
      // between parts.
      entries.emplace_back(begin, begin + part->nlmsg_len);
    }
  }
}

void RtNetlink::setLinkMtu(int index, int mtu) {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  MessageBuilder message(RTM_NEWLINK, kChange, &body, sizeof body);
  message.add32(IFLA_MTU, static_cast<std::uint32_t>(mtu));
  request(message.data(), "cannot set the MTU");
}

void RtNetlink::setLinkUp(int index) {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  body.ifi_flags = IFF_UP;
  // ifi_change is the mask of flags to alter, so the device's other flags stay as they are.
  body.ifi_change = IFF_UP;
  MessageBuilder message(RTM_NEWLINK, kChange, &body, sizeof body);
  request(message.data(), "cannot bring the device up");
}

void RtNetlink::deleteLink(int index) {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  MessageBuilder message(RTM_DELLINK, kChange, &body, sizeof body);
  request(message.data(), "cannot delete the device");
}

// address is in network byte order, as OpenRequest holds it.
void RtNetlink::addAddress4(int index, std::uint32_t address, int prefixLength) {
  ifaddrmsg body{};
  body.ifa_family = AF_INET;
  body.ifa_prefixlen = static_cast<unsigned char>(prefixLength);
  body.ifa_scope = RT_SCOPE_UNIVERSE;
  body.ifa_index = static_cast<unsigned>(index);
  MessageBuilder message(RTM_NEWADDR, kCreate, &body, sizeof body);
  // Local and peer address are the same, which makes this an ordinary address rather than a
  // point-to-point one.
  message.add(IFA_LOCAL, &address, sizeof address);
  message.add(IFA_ADDRESS, &address, sizeof address);
  std::uint32_t hostMask = htonl(0xffffffffu >> prefixLength);
  std::uint32_t broadcast = address | hostMask;
  message.add(IFA_BROADCAST, &broadcast, sizeof broadcast);
  request(message.data(), "cannot set the address");
}

// The destination length stays 0 and no destination is added, which is what makes this a default
// route. It names a device but no gateway, hence the link scope.
void RtNetlink::addDefaultRoute(int family, std::uint32_t table, int index) {
  rtmsg body{};
  body.rtm_family = static_cast<unsigned char>(family);
  // The header field is one byte wide, so a table such as 2022 is left unspecified there and
  // travels in RTA_TABLE.
  body.rtm_table = table < 256 ? static_cast<unsigned char>(table) : RT_TABLE_UNSPEC;
  body.rtm_protocol = RTPROT_STATIC;
  body.rtm_scope = RT_SCOPE_LINK;
  body.rtm_type = RTN_UNICAST;
  MessageBuilder message(RTM_NEWROUTE, kCreate, &body, sizeof body);
  message.add32(RTA_TABLE, table);
  message.add32(RTA_OIF, static_cast<std::uint32_t>(index));
  request(message.data(), family == AF_INET6 ? "cannot add the IPv6 default route"
                                             : "cannot add the default route");
}

std::vector<RouteEntry> RtNetlink::routes(int family) {
  rtmsg body{};
  body.rtm_family = static_cast<unsigned char>(family);
  MessageBuilder message(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, &body, sizeof body);
  std::vector<RouteEntry> entries;
  for (auto& raw : dump(message.data(), "cannot list the routes")) {
    auto* route = bodyOf<rtmsg>(raw);
    if (route == nullptr || route->rtm_family != family) continue;
    RouteEntry entry;
    entry.family = family;
    // Only a first value: RTA_TABLE replaces it below, as this field cannot hold numbers above
    // 255.
    entry.table = route->rtm_table;
    entry.destinationLength = route->rtm_dst_len;
    entry.type = route->rtm_type;
    forEachAttribute<rtmsg>(raw, [&](int type, const void* data, std::size_t size) {
      if (type == RTA_TABLE) entry.table = read32(data, size);
      if (type == RTA_OIF) entry.outputIndex = static_cast<int>(read32(data, size));
      if (type == RTA_PRIORITY) entry.metric = read32(data, size);
      // A multipath route keeps its devices in a list of hops; only the first hop's index is
      // recorded.
      if (type == RTA_MULTIPATH && size >= sizeof(rtnexthop)) {
        entry.firstHopIndex = static_cast<const rtnexthop*>(data)->rtnh_ifindex;
      }
    });
    // The raw message is kept for deleteRoute and moved last, after the fields have been read from
    // it.
    entry.message = std::move(raw);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void RtNetlink::deleteRoute(const RouteEntry& route) {
  // Sending back the kernel's own description names the route with all its attributes, not just
  // those in RouteEntry. It is a copy because request writes a new sequence number into it. The
  // type and flags are replaced, since those received describe a dump entry.
  std::vector<char> message = route.message;
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_type = RTM_DELROUTE;
  header->nlmsg_flags = kChange;
  request(message, "cannot delete a route");
}

std::vector<RuleEntry> RtNetlink::rules(int family) {
  fib_rule_hdr body{};
  body.family = static_cast<unsigned char>(family);
  MessageBuilder message(RTM_GETRULE, NLM_F_REQUEST | NLM_F_DUMP, &body, sizeof body);
  std::vector<RuleEntry> entries;
  for (auto& raw : dump(message.data(), "cannot list the routing rules")) {
    auto* rule = bodyOf<fib_rule_hdr>(raw);
    if (rule == nullptr || rule->family != family) continue;
    RuleEntry entry;
    entry.family = family;
    entry.table = rule->table;
    forEachAttribute<fib_rule_hdr>(raw, [&](int type, const void* data, std::size_t size) {
      if (type == FRA_PRIORITY) entry.priority = read32(data, size);
      if (type == FRA_TABLE) entry.table = read32(data, size);
      if (type == FRA_SUPPRESS_PREFIXLEN) {
        auto value = static_cast<std::int32_t>(read32(data, size));
        // An absent limit can arrive as 0xffffffff, which reads as -1; any negative value is
        // stored as -1, which deleteRule takes as no limit.
        entry.suppressPrefixLength = value < 0 ? -1 : value;
      }
    });
    entries.push_back(entry);
  }
  return entries;
}

void RtNetlink::addRule(int family, std::uint32_t priority, std::uint32_t table,
                        int suppressPrefixLength) {
  fib_rule_hdr body{};
  body.family = static_cast<unsigned char>(family);
  body.table = table < 256 ? static_cast<unsigned char>(table) : RT_TABLE_UNSPEC;
  body.action = FR_ACT_TO_TBL;
  MessageBuilder message(RTM_NEWRULE, kCreate, &body, sizeof body);
  message.add32(FRA_PRIORITY, priority);
  message.add32(FRA_TABLE, table);
  // 0 is a real limit, not an absent one: the rule then ignores a match of prefix length 0, a
  // default route, and the lookup goes on to the next rule. A negative value adds no limit.
  if (suppressPrefixLength >= 0) {
    message.add32(FRA_SUPPRESS_PREFIXLEN, static_cast<std::uint32_t>(suppressPrefixLength));
  }
  request(message.data(), "cannot add a routing rule");
}

// Describes the rule by the same attributes that addRule sets, so an entry from rules can be
// passed straight in. The priority and table keep the match away from other rules of the family.
void RtNetlink::deleteRule(const RuleEntry& rule) {
  fib_rule_hdr body{};
  body.family = static_cast<unsigned char>(rule.family);
  body.table = rule.table < 256 ? static_cast<unsigned char>(rule.table) : RT_TABLE_UNSPEC;
  body.action = FR_ACT_TO_TBL;
  MessageBuilder message(RTM_DELRULE, kChange, &body, sizeof body);
  message.add32(FRA_PRIORITY, rule.priority);
  message.add32(FRA_TABLE, rule.table);
  if (rule.suppressPrefixLength >= 0) {
    message.add32(FRA_SUPPRESS_PREFIXLEN, static_cast<std::uint32_t>(rule.suppressPrefixLength));
  }
  request(message.data(), "cannot delete a routing rule");
}

}  // namespace libcore::helper
