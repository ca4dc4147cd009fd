// libFuzzer target: DNS messages from clients into the core's DNS outbound.
//
// Byte 0: bit 0 clear, the rest is one datagram: DnsQuery::parse, then the
// answer buildDnsResponse makes of it with the addresses bits 1-2 choose (none,
// one IPv4, IPv4 and IPv6, twenty of both: more than an answer holds). The
// answer must be a well-formed response to exactly that question, and never
// read as a query itself.
// Bit 0 set, the rest is a DNS-over-TCP stream (2-byte length, message, ...)
// written to the outbound's stream in pieces of 1 + (byte 0 >> 1) * 7 bytes:
// every query before the first message that is empty or no query gets one
// answer with its id, then the stream fails. Streams with a question the
// system resolver would be asked (A or AAAA of a plain name) are skipped, so
// that nothing leaves the machine.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/io_context.hpp"
#include "box_logger.h"
#include "dns/dns_message.h"
#include "dns/dns_outbound.h"

using namespace libcore;

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "dns message: %s\n", what);
  std::abort();
}

std::uint16_t read16(const unsigned char* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

bool plainText(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

const std::vector<asio::ip::address>& addressesFor(int choice) {
  static const std::vector<std::vector<asio::ip::address>> lists = [] {
    std::vector<asio::ip::address> many;
    for (int i = 0; i < 20; ++i) {
      many.push_back(i % 2 ? asio::ip::make_address("2001:db8::" + std::to_string(i + 1))
                           : asio::ip::make_address("192.0.2." + std::to_string(i + 1)));
    }
    return std::vector<std::vector<asio::ip::address>>{
        {},
        {asio::ip::make_address("192.0.2.1")},
        {asio::ip::make_address("192.0.2.7"), asio::ip::make_address("2001:db8::7")},
        many};
  }();
  return lists[choice];
}

// The answer holds the header, the question and one record per address used.
void checkAnswer(const DnsQuery& query, DnsRcode rcode,
                 const std::vector<asio::ip::address>& addresses, const Bytes& answer) {
  if (answer.size() < 12) fault("answer shorter than a header");
  if (read16(answer.data()) != query.id) fault("answer with another id");
  const std::uint16_t flags = read16(answer.data() + 2);
  if (!(flags & 0x8000) || (flags & 0x000f) != static_cast<std::uint16_t>(rcode) ||
      (flags & 0x7800) != (query.flags & 0x7800) || (flags & 0x0100) != (query.flags & 0x0100)) {
    fault("answer with wrong flags");
  }
  const std::size_t used = query.question.empty() ? 0 : std::min<std::size_t>(addresses.size(), 16);
  if (read16(answer.data() + 4) != (query.question.empty() ? 0 : 1) ||
      read16(answer.data() + 6) != used || read16(answer.data() + 8) != 0 ||
      read16(answer.data() + 10) != 0) {
    fault("answer with wrong section counts");
  }
  std::size_t at = 12;
  if (answer.size() < at + query.question.size() ||
      !std::equal(query.question.begin(), query.question.end(), answer.begin() + 12)) {
    fault("answer without its question");
  }
  at += query.question.size();
  for (std::size_t i = 0; i < used; ++i) {
    const bool v4 = addresses[i].is_v4();
    const std::size_t length = v4 ? 4 : 16;
    if (answer.size() < at + 12 + length) fault("answer record cut short");
    if (read16(answer.data() + at) != 0xC00C ||
        read16(answer.data() + at + 2) != (v4 ? kDnsTypeA : kDnsTypeAaaa) ||
        read16(answer.data() + at + 4) != kDnsClassIn || read16(answer.data() + at + 10) != length) {
      fault("answer record malformed");
    }
    const Bytes data(answer.begin() + static_cast<std::ptrdiff_t>(at + 12),
                     answer.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    Bytes expected;
    if (v4) {
      const auto bytes = addresses[i].to_v4().to_bytes();
      expected.assign(bytes.begin(), bytes.end());
    } else {
      const auto bytes = addresses[i].to_v6().to_bytes();
      expected.assign(bytes.begin(), bytes.end());
    }
    if (data != expected) fault("answer record with another address");
    at += 12 + length;
  }
  if (at != answer.size()) fault("answer with trailing bytes");
  if (DnsQuery::parse(answer.data(), answer.size())) fault("an answer reads as a query");
}

void datagram(std::uint8_t flags, const std::uint8_t* data, std::size_t size) {
  const auto query = DnsQuery::parse(data, size);
  if (!query) {
    if (size >= 12 && !(data[2] & 0x80)) fault("dropped a query instead of answering it");
    return;
  }
  if (!query->refusal) {
    // A question read whole: its name, type and class, and nothing else.
    if (query->question.empty()) fault("no question without a refusal");
    if (query->qclass != kDnsClassIn) fault("another class without a refusal");
    std::size_t wire = query->name.empty() ? 1 : query->name.size() + 2;
    if (query->plainName && query->question.size() != wire + 4) fault("question of another size");
    if (query->plainName && !plainText(query->name)) fault("a plain name with other characters");
  }
  const auto& addresses = addressesFor((flags >> 1) & 3);
  const DnsRcode rcode = query->refusal.value_or(DnsRcode::NoError);
  checkAnswer(*query, rcode, addresses, buildDnsResponse(*query, rcode, addresses, 60));
}

// The messages of a DNS-over-TCP stream up to the first one the outbound
// refuses, or nothing when one of them would go to the system resolver.
std::optional<std::vector<std::uint16_t>> expectedIds(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint16_t> ids;
  for (std::size_t at = 0; at + 2 <= size;) {
    const std::size_t length = read16(data + at);
    if (length == 0 || at + 2 + length > size) break;
    const auto query = DnsQuery::parse(data + at + 2, length);
    if (!query) break;
    if (!query->refusal && (query->type == kDnsTypeA || query->type == kDnsTypeAaaa) &&
        query->plainName && !query->name.empty()) {
      return std::nullopt;
    }
    ids.push_back(query->id);
    at += 2 + length;
  }
  return ids;
}

asio::awaitable<void> converse(const std::uint8_t* data, std::size_t size, std::size_t piece,
                               Bytes& answers) {
  DnsOutbound outbound("dns-out");
  // A local, not a temporary in the awaited call: g++ 12 frees such a temporary twice.
  const Destination server{"1.1.1.1", 53};
  auto stream = co_await outbound.connect(server);
  try {
    for (std::size_t at = 0; at < size; at += piece) {
      co_await stream->writeAll(asio::buffer(data + at, std::min(piece, size - at)));
    }
  } catch (const std::runtime_error&) {
    // An empty message or one that is no query: the connection ends.
  }
  stream->shutdownSend();
  unsigned char buffer[700];
  while (const std::size_t count = co_await stream->readSome(asio::buffer(buffer))) {
    answers.insert(answers.end(), buffer, buffer + count);
  }
  stream->close();
}

void tcpStream(std::uint8_t flags, const std::uint8_t* data, std::size_t size) {
  const auto ids = expectedIds(data, size);
  if (!ids) return;
  asio::io_context io;
  Bytes answers;
  asio::co_spawn(io, converse(data, size, 1 + (flags >> 1) * 7, answers), asio::detached);
  io.run();

  std::size_t count = 0;
  for (std::size_t at = 0; at < answers.size(); ++count) {
    if (answers.size() < at + 2) fault("answer stream cut inside a length");
    const std::size_t length = read16(answers.data() + at);
    if (length < 12 || answers.size() < at + 2 + length) fault("answer stream cut inside a message");
    if (count >= ids->size() || read16(answers.data() + at + 2) != (*ids)[count]) {
      fault("an answer to no query, or out of order");
    }
    at += 2 + length;
  }
  if (count != ids->size()) fault("a query without an answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    BoxLogger::instance().setLevel(LogLevel::Panic);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  if (data[0] & 1) {
    tcpStream(data[0], data + 1, size - 1);
  } else {
    datagram(data[0], data + 1, size - 1);
  }
  return 0;
}
