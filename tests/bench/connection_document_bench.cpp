// Building the connection document and the option values for 200 kept
// sessions, as the connect flow does before every connect (median of 51).
// Prints one line.

#include "app/features/home/models/connection_document.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorvel;

// Exits with 2 when the settings path is missing, 1 when the settings do not load and 0 after
// printing the figure.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: connection_document_bench DEPLOYMENT.json\n");
    return 2;
  }
  auto deployment = DeploymentSettings::load(QString::fromLocal8Bit(argv[1]));
  if (!deployment.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(deployment.error()));
    return 1;
  }
  // Derived once, outside the timing; the runs share it.
  const ConnectionSettings settings = ConnectionSettings::fromDeployment(deployment.value());
  QList<VpnConnectionSession> sessions;
  // Even numbers become shadowsocks and odd ones trojan, with distinct hosts, ports and passwords.
  // Session 3, for example, is trojan on node-3.example.net, port 10003.
  for (int i = 0; i < 200; ++i) {
    VpnConnectionSession s;
    s.node.connectId = i;
    s.node.cipher = QStringLiteral("aes-256-gcm");
    s.start.type = i % 2 ? QStringLiteral("trojan") : QStringLiteral("shadowsocks");
    s.start.connHost = QStringLiteral("node-%1.example.net").arg(i);
    s.start.connPort = 10000 + i;
    // The same id as in the node, so both halves of the session belong together.
    s.start.connectId = i;
    s.start.wgKey = QStringLiteral("password-%1").arg(i);
    s.start.sni = QStringLiteral("node-%1.example.net").arg(i);
    sessions << s;
  }
  std::vector<double> ms;
  qsizetype size = 0;
  for (int run = 0; run < 51; ++run) {
    QElapsedTimer timer;
    timer.start();
    // The document and the options are both built while the clock runs; the sizes are added up
    // after it has been read.
    const QString text = connectionDocumentText(sessions, settings);
    const ConnectionOptions options = ConnectionOptions::forMode(VpnMode::secure, settings);
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    // Goes into the printed line, so the results are used and the building cannot be optimised
    // away.
    size = text.size() + qsizetype(options.singboxRules.size());
  }
  // With 51 runs the median is the element at index 25.
  std::sort(ms.begin(), ms.end());
  std::printf("connection document: 200 sessions and the options built in %.3f ms (median of 51; %lld characters)\n",
              ms[ms.size() / 2], static_cast<long long>(size));
  return 0;
}
