#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "config/json_checker.h"
#include "outbound/outbound.h"

using SSL_CTX = struct ssl_ctx_st;

namespace libcore {

// A Trojan server: TLS (OpenSSL, with SNI; the certificate is verified
// against the system's roots and the server name unless tls.insecure), then
// the request [hex SHA-224 of the password] CRLF [command, address] CRLF and
// the relayed bytes.
class TrojanOutbound final : public Outbound {
 public:
  TrojanOutbound(std::string tag, const Json& options);
  ~TrojanOutbound() override;

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;

  // The request header that opens a TCP connection to destination.
  static std::string requestHeader(const std::string& password, const Destination& destination);

 private:
  Destination _server;
  std::string _password;
  std::string _serverName;
  bool _verify = true;
  std::shared_ptr<SSL_CTX> _tls;
  std::chrono::milliseconds _connectTimeout{10000};
};

}  // namespace libcore
