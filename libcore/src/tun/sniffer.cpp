/*
 * Looks for a host name in a connection's first bytes without changing them. The first byte picks
 * the parser: a TLS handshake record goes to the ClientHello reader, all else to the HTTP one.
 * Both work on whatever prefix has arrived and keep two kinds of missing name apart: `{}` means
 * that no name will come, while `complete` false asks for more bytes. Nothing is kept between
 * calls, so each starts again from the first byte and needs the whole prefix.
 */
#include "tun/sniffer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace libcore {
namespace {

// Letters, digits, '-', '.' and '_' (seen in the wild), 1..253 characters,
// and not an IP literal's brackets.
bool plausibleHost(std::string_view host) {
  // A dotted IPv4 address passes too, as digits and dots.
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

// The caller makes sure that bytes[at + 1] exists.
std::size_t read16(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::size_t>(bytes[at]) << 8 | bytes[at + 1];
}

// A TLS record holding a ClientHello: its server_name extension.
SniffResult sniffTls(std::span<const unsigned char> bytes) {
  constexpr std::size_t kRecordHeader = 5;
  if (bytes.size() < kRecordHeader) return {std::nullopt, false};
  const std::size_t recordSize = read16(bytes, 3);
  if (bytes[1] != 3 || recordSize < 4) return {};
  // The hello may span records, but its extensions are nearly always in the
  // first one; read within what the first record holds.
  const std::size_t available = std::min(bytes.size(), kRecordHeader + recordSize);
  std::span<const unsigned char> hello = bytes.subspan(kRecordHeader, available - kRecordHeader);
  // With a record size of 512 and 300 bytes here, available is 300 of 517 and whole is false:
  // running out of data then means "not yet". With the record complete it is final.
  const bool whole = available == kRecordHeader + recordSize;
  if (hello.size() < 4) return {std::nullopt, whole};
  if (hello[0] != 0x01) return {};  // not a ClientHello
  std::size_t at = 4 + 2 + 32;      // handshake header, version, random
  auto need = [&](std::size_t count) { return at + count <= hello.size(); };
  if (!need(1)) return {std::nullopt, whole};
  // A length is read only after need() has shown it is there. The sum may pass the end, which the
  // next need() catches. A 32-byte session id moves `at` from 38 to 71.
  at += 1 + hello[at];  // session id
  if (!need(2)) return {std::nullopt, whole};
  at += 2 + read16(hello, at);  // cipher suites
  if (!need(1)) return {std::nullopt, whole};
  at += 1 + hello[at];  // compression methods
  if (!need(2)) return {std::nullopt, whole};
  const std::size_t extensionsEnd = std::min(hello.size(), at + 2 + read16(hello, at));
  at += 2;
  while (at + 4 <= extensionsEnd) {
    const std::size_t type = read16(hello, at);
    const std::size_t size = read16(hello, at + 2);
    at += 4;
    // An extension cut short falls through to the result after the loop, so a partial name is
    // never returned.
    if (at + size > extensionsEnd) break;
    // Five bytes are the least that hold a list size, a name type and a name size.
    if (type == 0 && size >= 5) {
      // server_name: list size, then entries of type (0 = host name) and name.
      std::size_t entry = at + 2;
      const std::size_t listEnd = at + size;
      while (entry + 3 <= listEnd) {
        const unsigned char nameType = hello[entry];
        const std::size_t nameSize = read16(hello, entry + 1);
        entry += 3;
        if (entry + nameSize > listEnd) break;
        if (nameType == 0) {
          std::string host(reinterpret_cast<const char*>(&hello[entry]), nameSize);
          std::transform(host.begin(), host.end(), host.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          if (plausibleHost(host)) return {host, true};
          return {};
        }
        entry += nameSize;
      }
      return {};
    }
    at += size;
  }
  return {std::nullopt, whole};
}

SniffResult sniffHttp(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kMethods = {
      "GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};
  const bool request = std::any_of(kMethods.begin(), kMethods.end(), [&](std::string_view method) {
    // A short start counts as well: "PO" matches "POST " cut to two characters, so more is asked
    // for instead of giving up.
    return text.substr(0, method.size()) == method.substr(0, std::min(method.size(), text.size()));
  });
  if (!request) return {};
  const std::size_t headEnd = text.find("\r\n\r\n");
  // Without a blank line headEnd is npos, and head is all the text so far.
  const std::string_view head = text.substr(0, headEnd);
  std::size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    line += 2;
    const std::size_t end = head.find("\r\n", line);
    const std::string_view header = head.substr(line, end == std::string_view::npos ? head.npos : end - line);
    if (header.size() > 5 && std::equal(header.begin(), header.begin() + 5, "host:", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      std::string_view value = header.substr(5);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      if (!value.empty() && value.front() == '[') return {};  // an IPv6 literal
      // Drops the port: "example.com:8080" becomes "example.com".
      value = value.substr(0, value.find(':'));
      std::string host(value);
      std::transform(host.begin(), host.end(), host.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // "Host: exam" may still grow into "example.com", so a last line without its line break
      // counts only when the blank line was seen.
      if (end == std::string_view::npos && headEnd == std::string_view::npos) {
        return {std::nullopt, false};  // the header line may go on
      }
      if (plausibleHost(host)) return {host, true};
      return {};
    }
    line = end;
  }
  return {std::nullopt, headEnd != std::string_view::npos};
}

}  // namespace

SniffResult sniffHost(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return {std::nullopt, false};
  if (bytes[0] == 0x16) return sniffTls(bytes);
  return sniffHttp(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace libcore
