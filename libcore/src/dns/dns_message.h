#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asio/ip/address.hpp"

namespace libcore {

// DNS response codes used here (RFC 1035 4.1.1).
enum class DnsRcode : std::uint8_t {
  NoError = 0,
  FormErr = 1,
  ServFail = 2,
  NxDomain = 3,
  NotImp = 4,
};

constexpr std::uint16_t kDnsTypeA = 1;
constexpr std::uint16_t kDnsTypeAaaa = 28;
constexpr std::uint16_t kDnsClassIn = 1;

// One query message, as far as an answer needs it.
struct DnsQuery {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  // The question's name in dotted form without the final dot ("" = root)
  // and whether every label is a plain host-name label (letters, digits,
  // '-', '_'), so that it can go to the system resolver as it is.
  std::string name;
  bool plainName = false;
  std::uint16_t type = 0;
  std::uint16_t qclass = 0;
  // The question section as received, echoed in the answer; empty when the
  // question could not be read.
  std::vector<unsigned char> question;
  // Set when the message must be answered with this code without a lookup
  // (malformed question, other opcode, several questions, other class).
  std::optional<DnsRcode> refusal;

  // Null for data that is no DNS query at all: shorter than a header, or a
  // response. Anything else gives a query (possibly with a refusal).
  static std::optional<DnsQuery> parse(const unsigned char* data, std::size_t size);
};

// The answer to query: its question, then one record per address (IN class,
// type A or AAAA after the address family; at most maxAnswers of them).
std::vector<unsigned char> buildDnsResponse(const DnsQuery& query, DnsRcode rcode,
                                            const std::vector<asio::ip::address>& addresses,
                                            std::uint32_t ttl, std::size_t maxAnswers = 16);

}  // namespace libcore
