/*
 * Splits a test URL into host, port and request target, and times a plain HTTP request sent
 * through an outbound. The parsed parts feed both the connection and the request text. The
 * exchange races against a timer, and its failures travel as text until measureDelay turns them
 * into exceptions, so a returned number means success.
 */
#include "groups/url_tester.h"

#include <algorithm>
#include <cctype>

#include "asio/experimental/awaitable_operators.hpp"
#include "asio/steady_timer.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "groups/delay_store.h"
#include "outbound/outbound.h"

namespace libcore {
namespace {

using namespace asio::experimental::awaitable_operators;

std::string lower(std::string_view text) {
  std::string result(text);
  // tolower is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

std::optional<HttpUrl> HttpUrl::parse(std::string_view text) {
  HttpUrl url;
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  url.scheme = lower(text.substr(0, schemeEnd));
  if (url.scheme == "http") {
    url.port = 80;
  } else if (url.scheme == "https") {
    url.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  const auto pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  if (pathStart != std::string_view::npos) {
    std::string_view target = rest.substr(pathStart);
    target = target.substr(0, target.find('#'));
    url.target = target.empty() || target.front() != '/' ? "/" + std::string(target)
                                                         : std::string(target);
  }
  if (authority.find('@') != std::string_view::npos) {
    authority = authority.substr(authority.rfind('@') + 1);
  }
  std::string_view portText;
  // An IPv6 address has colons of its own, so its port is sought after the bracket. The host is
  // kept without brackets; hostHeader puts them back.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host = std::string(authority.substr(1, close - 1));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      portText = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.rfind(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty() || url.host.size() > Destination::kMaxHostSize ||
      url.host.find_first_of(" \t/") != std::string::npos) {
    return std::nullopt;
  }
  // "host:" keeps the scheme's port. The limit of five digits keeps stoi from overflowing; 99999
  // then fails the range test.
  if (!portText.empty()) {
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const int port = std::stoi(std::string(portText));
    if (port < 1 || port > 65535) return std::nullopt;
    url.port = static_cast<std::uint16_t>(port);
  }
  return url;
}

std::string HttpUrl::hostHeader() const {
  const bool defaultPort = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  const std::string host6 = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return defaultPort ? host6 : host6 + ":" + std::to_string(port);
}

asio::awaitable<int> measureDelay(Outbound& outbound, const HttpUrl& url,
                                  std::chrono::milliseconds timeout) {
  // The request below is written to the stream as it is, with no TLS layer, so an https URL that
  // parsed well is still refused here.
  if (url.scheme != "http") {
    throw std::runtime_error("only http:// test URLs are supported, not " + url.scheme);
  }
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, timeout);
  const auto started = std::chrono::steady_clock::now();

  // Failures come back as text: "||" only cancels the timer when the
  // exchange completes without an exception.
  auto exchange = [&]() -> asio::awaitable<std::string> {
    try {
      auto stream = co_await outbound.connect(url.destination());
      const std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: " +
                                  url.hostHeader() +
                                  "\r\nUser-Agent: quorvel-core\r\nAccept: */*\r\n"
                                  "Connection: close\r\n\r\n";
      co_await stream->writeAll(asio::buffer(request));
      std::string head;
      char buffer[1024];
      // The size is tested before a read of up to 1024 bytes, so head holds at most 8192 + 1024 =
      // 9216 bytes.
      while (head.find("\r\n") == std::string::npos && head.size() <= 8192) {
        const std::size_t count = co_await stream->readSome(asio::buffer(buffer));
        if (count == 0) co_return "connection closed before an answer";
        head.append(buffer, count);
      }
      stream->close();
      // The status code does not matter: an error page also shows that an answer came back.
      if (head.rfind("HTTP/", 0) != 0) co_return "not an HTTP answer";
      co_return std::string();
    } catch (const std::exception& error) {
      co_return std::string(error.what());
    }
  };

  // Index 0 is the exchange, 1 the timer. The loser is cancelled and has ended before this
  // resumes, so the references captured by exchange stay valid.
  const auto result = co_await (exchange() || timer.async_wait(asio::use_awaitable));
  if (result.index() == 1) throw std::runtime_error("timed out");
  if (const auto& failure = std::get<0>(result); !failure.empty()) {
    throw std::runtime_error(failure);
  }
  // Fractions are cut off: 0.4 ms counts as 0 and is raised to 1; the upper bound is 65534.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  // 0 means "untested" and kFailedDelay "failed" in group reports.
  co_return static_cast<int>(std::clamp<long long>(elapsed.count(), 1, kFailedDelay - 1));
}

}  // namespace libcore
