/*
 * Starts a server program as a child process with its output in a log file, and builds the
 * ss-server and trojan peers on top of that. Each peer takes a free port, finds its program in
 * PATH, starts it and then polls the port, keeping the result for ready(). A missing program
 * throws before anything is forked, while a server that starts but never listens only leaves
 * ready() false, with the cause to be looked for in log().
 */
#include "peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace libcore_test {

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile)
    : _logFile(logFile) {
  // The pointers refer to the strings in argv, which outlive the fork; execv needs the null at the
  // end.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t parent = ::getpid();
  _pid = ::fork();
  if (_pid == 0) {
    // The server goes when the test process goes, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so a changed parent
    // pid ends the child here.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The child holds its own copies as descriptors 1 and 2; dup2 does not carry over O_CLOEXEC, so
  // they survive execv.
  if (log >= 0) ::close(log);
}

PeerProcess::~PeerProcess() {
  // Also keeps -1 away from kill, which would signal every process it may.
  if (_pid <= 0) return;
  ::kill(_pid, SIGTERM);
  // 100 polls of 20 ms give the server about 2 s to end by itself before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(_pid, nullptr, WNOHANG) == _pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(_pid, SIGKILL);
  ::waitpid(_pid, nullptr, 0);
}

bool PeerProcess::running() {
  if (_pid <= 0) return false;
  int status = 0;
  if (::waitpid(_pid, &status, WNOHANG) == _pid) {
    // The child is reaped now and its pid may be reused, so the destructor must not signal it.
    _pid = -1;
    return false;
  }
  return true;
}

bool PeerProcess::waitForPort(std::uint16_t port) {
  asio::io_context io;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  // 200 tries 50 ms apart make the 10 s; a child that has exited ends the wait early.
  for (int i = 0; i < 200 && running(); ++i) {
    asio::ip::tcp::socket socket(io);
    std::error_code error;
    socket.connect(endpoint, error);
    if (!error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string PeerProcess::log() const {
  std::error_code error;
  return std::filesystem::exists(_logFile, error) ? readFile(_logFile) : std::string();
}

std::string findProgram(const std::string& name) {
  std::string output = runCommand("command -v " + name + " 2>/dev/null");
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // Without the newline stripped, the path could not be passed to execv.
  return output;
}

namespace {

std::string requireProgram(const std::string& name, const std::string& package) {
  const std::string path = findProgram(name);
  if (path.empty()) {
    throw std::runtime_error(name + " is not installed (package " + package +
                             "; scripts/install-deps installs it)");
  }
  return path;
}

}  // namespace

ShadowsocksServer::ShadowsocksServer(const std::filesystem::path& dir, const std::string& method,
                                     const std::string& password, int idleTimeout)
    : _port(freePort()),
      _process({requireProgram("ss-server", "shadowsocks-libev"), "-s", "127.0.0.1", "-p",
                std::to_string(_port), "-k", password, "-m", method, "-u", "-t", std::to_string(idleTimeout)},
               dir / ("ss-server-" + std::to_string(_port) + ".log")) {
  _ready = _process.waitForPort(_port);
}

Certificate makeSelfSignedCertificate(const std::filesystem::path& dir) {
  requireProgram("openssl", "openssl");
  Certificate result{dir / "server.crt", dir / "server.key"};
  runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
             " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
             result.key.string() + "' -out '" + result.cert.string() + "' 2>/dev/null");
  // The error output is discarded, so success is judged by both files being there.
  if (!std::filesystem::exists(result.cert) || !std::filesystem::exists(result.key)) {
    throw std::runtime_error("openssl could not make a test certificate");
  }
  return result;
}

TrojanServer::TrojanServer(const std::filesystem::path& dir, const std::string& password,
                           std::uint16_t fallbackPort)
    : _port(freePort()) {
  const std::string program = requireProgram("trojan", "trojan");
  const Certificate certificate = makeSelfSignedCertificate(dir);
  const nlohmann::json config = {
      {"run_type", "server"},
      {"local_addr", "127.0.0.1"},
      {"local_port", _port},
      {"remote_addr", "127.0.0.1"},
      {"remote_port", fallbackPort},
      {"password", {password}},
      {"log_level", 1},
      {"ssl", {{"cert", certificate.cert.string()}, {"key", certificate.key.string()}}},
  };
  const auto configPath = dir / ("trojan-" + std::to_string(_port) + ".json");
  writeFile(configPath, config.dump());
  // Created only now, through a pointer, because trojan reads the config file written just above.
  _process = std::make_unique<PeerProcess>(std::vector<std::string>{program, "-c", configPath.string()},
                                           dir / ("trojan-" + std::to_string(_port) + ".log"));
  _ready = _process->waitForPort(_port);
}

}  // namespace libcore_test
