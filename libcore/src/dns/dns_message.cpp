/*
 * Decodes the question of a DNS query and builds the matching reply. DnsQuery::parse() keeps the
 * raw question bytes, which buildDnsResponse() echoes and lets its answer records point back to. A
 * query that deserves an error reply carries it in refusal, while input that gets no reply yields
 * no query.
 */
#include "dns/dns_message.h"

#include <cctype>

namespace libcore {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kOpcodeMask = 0x7800;
constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kFlagRecursionAvailable = 0x0080;

// Network byte order, high byte first; the caller has checked that two bytes are there.
std::uint16_t read16(const unsigned char* data) {
  return static_cast<std::uint16_t>((data[0] << 8) | data[1]);
}

void put16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value & 0xff));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
}

bool plainLabelByte(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }

}  // namespace

std::optional<DnsQuery> DnsQuery::parse(const unsigned char* data, std::size_t size) {
  if (size < kHeaderSize) return std::nullopt;
  DnsQuery query;
  query.id = read16(data);
  query.flags = read16(data + 2);
  // Responses are dropped without a reply, so two DNS endpoints cannot keep answering each other.
  if (query.flags & kFlagResponse) return std::nullopt;
  if ((query.flags & kOpcodeMask) != 0) {
    query.refusal = DnsRcode::NotImp;
    return query;
  }
  // Exactly one question is accepted. Refusals up to the end of the name and type checks leave
  // question empty, which the reply builder takes into account.
  if (read16(data + 4) != 1) {
    query.refusal = DnsRcode::FormErr;
    return query;
  }

  // QNAME: uncompressed labels (a query has nothing to point back to).
  std::size_t at = kHeaderSize;
  std::size_t nameLength = 0;
  query.plainName = true;
  for (;;) {
    if (at >= size) {
      query.refusal = DnsRcode::FormErr;
      return query;
    }
    const std::size_t label = data[at];
    if (label == 0) {
      ++at;
      break;
    }
    // Counts a label with its length byte but leaves out the closing zero: example.com gives 8 + 4
    // = 12.
    nameLength += label + 1;
    // The top two bits mark a compression pointer or a reserved form. The bounds test must precede
    // the loop that reads the label's bytes.
    if ((label & 0xC0) != 0 || at + 1 + label > size || nameLength > 255) {
      query.refusal = DnsRcode::FormErr;
      return query;
    }
    if (!query.name.empty()) query.name += '.';
    for (std::size_t i = 0; i < label; ++i) {
      const unsigned char c = data[at + 1 + i];
      // Once false it stays false. A dot inside a label is such a byte: it would make one label
      // "a.b" read like the two labels a and b.
      query.plainName = query.plainName && plainLabelByte(c);
      query.name += static_cast<char>(c);
    }
    at += 1 + label;
  }
  if (at + 4 > size) {
    query.refusal = DnsRcode::FormErr;
    return query;
  }
  query.type = read16(data + at);
  query.qclass = read16(data + at + 2);
  at += 4;
  query.question.assign(data + kHeaderSize, data + at);
  // Set after the question is copied, so this refusal still echoes it.
  if (query.qclass != kDnsClassIn) query.refusal = DnsRcode::NotImp;
  return query;
}

// The record type follows the address family, not query.type, so the caller chooses addresses that
// fit the question.
std::vector<unsigned char> buildDnsResponse(const DnsQuery& query, DnsRcode rcode,
                                            const std::vector<asio::ip::address>& addresses,
                                            std::uint32_t ttl, std::size_t maxAnswers) {
  std::vector<const asio::ip::address*> answers;
  // Answers name their owner by pointing at the question, so without one there can be none.
  if (!query.question.empty()) {
    for (const auto& address : addresses) {
      if (answers.size() >= maxAnswers) break;
      answers.push_back(&address);
    }
  }
  std::vector<unsigned char> out;
  // An IPv6 record takes 28 bytes: 12 for pointer, type, class, TTL and length, plus 16 of
  // address. IPv4 needs 16, so this is an upper bound.
  out.reserve(kHeaderSize + query.question.size() + answers.size() * 28);
  put16(out, query.id);
  // Opcode and the recursion-desired bit are copied from the query. Flags of 0x0100 with a zero
  // rcode become 0x8180.
  put16(out, static_cast<std::uint16_t>(kFlagResponse | (query.flags & kOpcodeMask) |
                                        (query.flags & kFlagRecursionDesired) |
                                        kFlagRecursionAvailable | static_cast<std::uint16_t>(rcode)));
  put16(out, query.question.empty() ? 0 : 1);
  put16(out, static_cast<std::uint16_t>(answers.size()));
  put16(out, 0);
  put16(out, 0);
  out.insert(out.end(), query.question.begin(), query.question.end());
  for (const auto* address : answers) {
    // The value is 0xC00C: the two pointer bits and offset 12, where the question starts right
    // after the header.
    put16(out, 0xC000 | kHeaderSize);  // the name of the question
    if (address->is_v4()) {
      put16(out, kDnsTypeA);
      put16(out, kDnsClassIn);
      put32(out, ttl);
      const auto bytes = address->to_v4().to_bytes();
      put16(out, static_cast<std::uint16_t>(bytes.size()));
      out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
      put16(out, kDnsTypeAaaa);
      put16(out, kDnsClassIn);
      put32(out, ttl);
      const auto bytes = address->to_v6().to_bytes();
      put16(out, static_cast<std::uint16_t>(bytes.size()));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  }
  return out;
}

}  // namespace libcore
