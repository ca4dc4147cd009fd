#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "config/json_checker.h"
#include "outbound/outbound.h"

using SSL_CTX = struct ssl_ctx_st;

namespace libcore {

class TlsConnection;

// A Trojan server: TLS (OpenSSL, with SNI; the certificate is verified
// against the system's roots and the server name unless tls.insecure), then
// the request [hex SHA-224 of the password] CRLF [command, address] CRLF and
// the relayed bytes.
//
// TCP: command CONNECT (0x01) with the destination; the stream's bytes follow.
// UDP: command UDP ASSOCIATE (0x03) with the placeholder 0.0.0.0:0, then every
// datagram of the channel as a frame of TrojanUdpFraming, over one TLS
// connection per channel (destinations may differ from datagram to
// datagram; the server's frames name the source). Both hold the header back
// and send it in one write with their first bytes.
class TrojanOutbound final : public Outbound {
 public:
  TrojanOutbound(std::string tag, const Json& options);
  ~TrojanOutbound() override;

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;

  // The request header that opens a TCP connection to destination.
  static std::string requestHeader(const std::string& password, const Destination& destination);
  // The request header that opens a UDP association.
  static std::string udpAssociateHeader(const std::string& password);

 private:
  // A TCP connection to the server and the TLS handshake over it. Throws
  // ConnectError.
  asio::awaitable<std::unique_ptr<TlsConnection>> openTls();

  Destination _server;
  std::string _password;
  std::string _serverName;
  bool _verify = true;
  std::shared_ptr<SSL_CTX> _tls;
  std::chrono::milliseconds _connectTimeout{10000};
};

}  // namespace libcore
