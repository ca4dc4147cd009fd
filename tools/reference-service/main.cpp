// quorvel-service --deployment FILE [--port N] [--regions FILE] [--nodes FILE]
//                 [--admin-key-file FILE]
//
// Serves the service API on 127.0.0.1:N (0 = an ephemeral port) with the keys
// of the deployment file, and prints its base URL ("http://127.0.0.1:PORT") as
// the first line of standard output and "admin key file: PATH" as the second:
// the file (mode 0600) holds the key its /__admin endpoints ask for, new at
// every start (--admin-key-file, else a default place: see admin_key.h); it
// is removed when the service ends. The regions come from the regions file
// ({"free": [...], "all": [...]}), else a built-in demo set; the nodes from the
// nodes file (see NodeCatalog in reference_service.h; scripts/demo-nodes
// writes one for real local servers), else built-in demo nodes that point at
// ports where nothing listens. Ends on SIGINT or SIGTERM.

#include "admin_key.h"
#include "reference_service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include <pthread.h>

namespace {

int usage() {
  std::cerr << "usage: quorvel-service --deployment FILE [--port N] [--regions FILE] [--nodes FILE]"
               " [--admin-key-file FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string deployment;
  std::string regions;
  std::string nodes;
  std::string adminKeyPath;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--deployment" && i + 1 < argc) {
      deployment = argv[++i];
    } else if (arg == "--regions" && i + 1 < argc) {
      regions = argv[++i];
    } else if (arg == "--nodes" && i + 1 < argc) {
      nodes = argv[++i];
    } else if (arg == "--admin-key-file" && i + 1 < argc) {
      adminKeyPath = argv[++i];
      if (adminKeyPath.empty()) return usage();
    } else if (arg == "--port" && i + 1 < argc) {
      try {
        port = std::stoi(argv[++i]);
      } catch (...) {
        return usage();
      }
      if (port < 0 || port > 65535) return usage();
    } else {
      return usage();
    }
  }
  if (deployment.empty()) return usage();

  // Signals are taken by one thread that stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    const std::string adminKey = quorvel::service::newAdminKey();
    quorvel::service::ReferenceService service(quorvel::service::ServiceSettings::load(deployment), adminKey);
    const quorvel::service::AccountAccess accounts = quorvel::service::addAccountEndpoints(service);
    quorvel::service::addConfigEndpoints(service, accounts);
    quorvel::service::addPayEndpoints(service, accounts);
    quorvel::service::addBulletinEndpoints(service);
    quorvel::service::addStorageEndpoints(service);
    quorvel::service::addFeedbackEndpoints(service, accounts);
    quorvel::service::addDeviceEndpoints(service, accounts);
    quorvel::service::addPageEndpoints(service);
    auto catalog = std::make_shared<quorvel::service::RegionCatalog>(
        regions.empty() ? quorvel::service::RegionCatalog() : quorvel::service::RegionCatalog::load(regions));
    quorvel::service::addRegionEndpoints(service, catalog);
    auto nodeCatalog = std::make_shared<quorvel::service::NodeCatalog>(
        nodes.empty() ? quorvel::service::NodeCatalog() : quorvel::service::NodeCatalog::load(nodes));
    quorvel::service::addNodeEndpoints(service, nodeCatalog, accounts.hasActiveVip);
    const int bound = service.bind(port);
    if (bound <= 0) {
      std::cerr << "quorvel-service: cannot listen on 127.0.0.1:" << port << "\n";
      return 1;
    }
    // Written before the base URL is printed: whoever reads the URL finds
    // the file.
    quorvel::service::AdminKeyFile keyFile(adminKeyPath, bound, adminKey);
    std::cout << "http://127.0.0.1:" << bound << std::endl;
    std::cout << "admin key file: " << keyFile.path().string() << std::endl;
    std::thread stopper([&keyFile, signals]() {
      int received = 0;
      sigwait(&signals, &received);
      // Open keep-alive connections would hold the worker pool for seconds;
      // nothing is left to save, so end at once.
      keyFile.remove();
      std::fflush(stdout);
      std::_Exit(0);
    });
    stopper.detach();
    service.run();
  } catch (const std::exception& e) {
    std::cerr << "quorvel-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
