/*
 * Serves one HTTP proxy request per client connection. The head is read and parsed, credentials
 * are checked, the target is taken from a CONNECT authority or an absolute URL, and a route is
 * opened; then bytes are relayed between the two streams. A refusal before the route is open is
 * answered with an HTTP status, while a failure after that is rethrown. The remote stream is
 * closed on both ways out; closing the client stream is left to the caller.
 */
#include "inbound/http_proxy_session.h"

#include <algorithm>
#include <cctype>

#include "box_logger.h"
#include "io/relay.h"
#include "groups/url_tester.h"

namespace libcore {
namespace {

// Tested before each read of up to 4096 bytes, so up to 65536 + 4096 = 69632 bytes can be
// buffered.
constexpr std::size_t kMaxHeadSize = 64 * 1024;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::string statusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 407: return "Proxy Authentication Required";
    case 502: return "Bad Gateway";
    case 504: return "Gateway Timeout";
    default: return "Error";
  }
}

asio::awaitable<void> sendError(ProxyStream& client, int status, const std::string& detail) {
  // The newline counts towards Content-Length: "malformed request" gives 17 + 1 = 18.
  std::string body = detail + "\n";
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                         "\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n";
  if (status == 407) response += "Proxy-Authenticate: Basic realm=\"quorvel\"\r\n";
  response += "\r\n" + body;
  co_await client.writeAll(asio::buffer(response));
}

int statusFor(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::Blocked: return 403;
    case ConnectFailure::TimedOut: return 504;
    default: return 502;
  }
}

std::string base64(std::string_view input) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // "a:b" gives the 6-bit values 24, 19, 41 and 34, and so "YTpi". Writing i + 2 < size rather
  // than i < size - 2 avoids wrap-around on inputs shorter than two bytes.
  for (; i + 2 < input.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(input[i]) << 16) |
                       (static_cast<unsigned char>(input[i + 1]) << 8) |
                       static_cast<unsigned char>(input[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left, and zero bits fill them up: "a:" gives "YTo=", "a" gives "YQ==".
  if (i < input.size()) {
    unsigned v = static_cast<unsigned char>(input[i]) << 16;
    if (i + 1 < input.size()) v |= static_cast<unsigned char>(input[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < input.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// With no users configured everybody is let in. Otherwise each configured pair is encoded and
// compared with the whole header value, so nothing from the client has to be decoded.
bool authorised(const InboundContext& context, const HttpRequestHead& head) {
  if (context.users.empty()) return true;
  const std::string* value = head.header("Proxy-Authorization");
  if (!value) return false;
  for (const auto& [user, password] : context.users) {
    if (*value == "Basic " + base64(user + ":" + password)) return true;
  }
  return false;
}

}  // namespace

std::optional<HttpRequestHead> HttpRequestHead::parse(std::string_view text) {
  HttpRequestHead head;
  const auto lineEnd = text.find("\r\n");
  const std::string_view requestLine = text.substr(0, lineEnd);
  const auto first = requestLine.find(' ');
  const auto last = requestLine.rfind(' ');
  // Splitting at the first and last space leaves further spaces inside the target; a line with
  // fewer than two spaces is refused.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  head.method = std::string(requestLine.substr(0, first));
  head.target = std::string(requestLine.substr(first + 1, last - first - 1));
  head.version = std::string(requestLine.substr(last + 1));
  if (head.method.empty() || head.target.empty() || head.version.rfind("HTTP/", 0) != 0) {
    return std::nullopt;
  }
  std::size_t position = lineEnd == std::string_view::npos ? text.size() : lineEnd + 2;
  while (position < text.size()) {
    auto end = text.find("\r\n", position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(position, end - position);
    position = end + 2;
    if (line.empty()) break;
    const auto colon = line.find(':');
    // One line without a name before a colon makes the whole head invalid.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    head.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return head;
}

// The first match counts if a name occurs twice. The pointer leads into headers and is valid as
// long as they are unchanged.
const std::string* HttpRequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

// A default port of 0 makes the port mandatory, as for CONNECT: "host" is refused, "host:443"
// accepted. An empty port after the colon counts as missing.
std::optional<Destination> parseAuthority(std::string_view text, std::uint16_t defaultPort) {
  Destination destination;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    destination.host = std::string(text.substr(1, close - 1));
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
    }
  } else {
    const auto colon = text.rfind(':');
    destination.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) portText = text.substr(colon + 1);
  }
  if (destination.host.empty() || destination.host.size() > Destination::kMaxHostSize) {
    return std::nullopt;
  }
  destination.port = defaultPort;
  if (!portText.empty()) {
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const int port = std::stoi(std::string(portText));
    if (port < 1 || port > 65535) return std::nullopt;
    destination.port = static_cast<std::uint16_t>(port);
  }
  if (destination.port == 0) return std::nullopt;
  return destination;
}

asio::awaitable<void> runHttpProxySession(ProxyStream& client, const InboundContext& context,
                                          std::uint64_t id, const std::string& source) {
  const std::string prefix = "[" + std::to_string(id) + "] inbound/mixed[" + context.tag + "]: ";
  std::string data;
  std::size_t headEnd = std::string::npos;
  char buffer[4096];
  // Each read searches only the new bytes and the three before them: a client
  // sending its head a byte at a time must not make every read rescan it all.
  std::size_t searched = 0;
  while ((headEnd = data.find("\r\n\r\n", searched)) == std::string::npos) {
    if (data.size() > kMaxHeadSize) {
      co_await sendError(client, 400, "request head too large");
      co_return;
    }
    // If 100 bytes end in CR LF CR, the search resumes at 97 and finds the terminator once the LF
    // arrives.
    searched = data.size() < 3 ? 0 : data.size() - 3;
    const std::size_t count = co_await client.readSome(asio::buffer(buffer));
    if (count == 0) co_return;
    data.append(buffer, count);
  }
  // Bytes read beyond the head, such as the start of a body or of tunnel data; they have left the
  // client stream and must be sent on before relay starts.
  const std::string rest = data.substr(headEnd + 4);
  const auto head = HttpRequestHead::parse(std::string_view(data).substr(0, headEnd + 2));
  if (!head) {
    logWarn(prefix + "malformed HTTP request from " + source);
    co_await sendError(client, 400, "malformed request");
    co_return;
  }
  if (!authorised(context, *head)) {
    co_await sendError(client, 407, "proxy authentication required");
    co_return;
  }

  const bool tunnel = equalsIgnoreCase(head->method, "CONNECT");
  std::optional<Destination> destination;
  std::optional<HttpUrl> url;
  if (tunnel) {
    destination = parseAuthority(head->target, 0);
  } else {
    url = HttpUrl::parse(head->target);
    // An https URL leaves destination empty and gets the 400 below; such targets are reached
    // through CONNECT.
    if (url && url->scheme == "http") destination = url->destination();
  }
  if (!destination) {
    co_await sendError(client, 400,
                       tunnel ? "CONNECT needs host:port"
                              : "a proxy request needs an absolute http:// URL");
    co_return;
  }

  std::unique_ptr<ProxyStream> remote;
  std::optional<ConnectError> failure;
  try {
    remote = co_await openRoute(context, id, source, *destination);
  } catch (const ConnectError& error) {
    // co_await is not allowed inside a catch block, so the error is carried out of it and answered
    // below.
    failure = error;
  }
  if (failure) {
    co_await sendError(client, statusFor(failure->failure()), failure->what());
    co_return;
  }

  try {
    if (tunnel) {
      // Sent after the route is open, since a client takes the 200 as leave to start its own
      // protocol.
      static constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
      co_await client.writeAll(asio::buffer(kEstablished));
    } else {
      std::string forwarded = head->method + " " + url->target + " " + head->version + "\r\n";
      bool hasHost = false;
      for (const auto& [name, value] : head->headers) {
        // These concern the hop between client and proxy; passing on Proxy-Authorization would
        // show the proxy's credentials to the destination.
        if (equalsIgnoreCase(name, "Proxy-Connection") ||
            equalsIgnoreCase(name, "Proxy-Authorization") || equalsIgnoreCase(name, "Connection") ||
            equalsIgnoreCase(name, "Keep-Alive")) {
          continue;
        }
        hasHost |= equalsIgnoreCase(name, "Host");
        forwarded += name + ": " + value + "\r\n";
      }
      if (!hasHost) forwarded += "Host: " + url->hostHeader() + "\r\n";
      // A second request on this connection would not be rewritten, so the server is asked to end
      // it after one answer.
      forwarded += "Connection: close\r\n\r\n";
      co_await remote->writeAll(asio::buffer(forwarded));
    }
    if (!rest.empty()) co_await remote->writeAll(asio::buffer(rest));
    co_await relay(client, *remote);
  } catch (...) {
    remote->close();
    throw;
  }
  remote->close();
}

}  // namespace libcore
