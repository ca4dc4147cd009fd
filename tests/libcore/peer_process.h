#pragma once

// Reference servers the protocol tests talk to (ss-server, trojan), run as
// child processes on 127.0.0.1 and stopped when the object goes away.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace libcore_test {

// A child process with its output in logFile; SIGTERM and reaped on
// destruction.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool running();
  // Waits (at most 10 s) until 127.0.0.1:port accepts connections.
  bool waitForPort(std::uint16_t port);
  std::string log() const;

 private:
  pid_t _pid = -1;
  std::filesystem::path _logFile;
};

// The full path of a program in PATH, or "" when it is missing.
std::string findProgram(const std::string& name);

// ss-server (shadowsocks-libev) with TCP and UDP on a free port.
class ShadowsocksServer {
 public:
  // idleTimeout: seconds before ss-server drops an idle connection.
  ShadowsocksServer(const std::filesystem::path& dir, const std::string& method,
                    const std::string& password, int idleTimeout = 30);
  std::uint16_t port() const { return _port; }
  bool ready() const { return _ready; }
  std::string log() const { return _process.log(); }

 private:
  std::uint16_t _port;
  PeerProcess _process;
  bool _ready = false;
};

// A self-signed certificate for "localhost" and 127.0.0.1.
struct Certificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
Certificate makeSelfSignedCertificate(const std::filesystem::path& dir);

// The trojan server on a free port; requests that do not authenticate go to
// fallbackPort (where nothing need listen).
class TrojanServer {
 public:
  TrojanServer(const std::filesystem::path& dir, const std::string& password,
               std::uint16_t fallbackPort);
  std::uint16_t port() const { return _port; }
  bool ready() const { return _ready; }
  std::string log() const { return _process->log(); }

 private:
  std::uint16_t _port;
  std::unique_ptr<PeerProcess> _process;
  bool _ready = false;
};

}  // namespace libcore_test
