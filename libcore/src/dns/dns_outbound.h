#pragma once

#include <cstdint>
#include <vector>

#include "asio/awaitable.hpp"
#include "dns/dns_message.h"
#include "outbound/outbound.h"

namespace libcore {

// Answers DNS queries itself, through the system resolver (getaddrinfo, run
// by asio's resolver on its own thread, never on the engine's threads): A
// and AAAA questions get the addresses found, other types an empty answer.
// Streams routed here speak DNS over TCP (RFC 1035 4.2.2: each message
// behind a 2-byte length); datagrams are single DNS messages.
class DnsOutbound final : public Outbound {
 public:
  explicit DnsOutbound(std::string tag) : Outbound(std::move(tag), "dns") {}

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;
};

// The answer to one query message; empty when the data is no query (it is
// then dropped).
asio::awaitable<std::vector<unsigned char>> answerDnsQuery(std::vector<unsigned char> message);

}  // namespace libcore
