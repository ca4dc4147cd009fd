// The client-side cost of one API request: the five interceptors on the way
// out (public parameters, token, signature, log), then decoding, decrypting
// and parsing a reply whose "data" is a 64 KiB encrypted JSON payload.
// Prints the median of 21 rounds of 200 requests each, per request.
#include "app/core/network/api_interceptors.h"
#include "app/core/network/session_store.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorvel;

namespace {

// Returns milliseconds per request: 200 requests in 100,000,000 ns are 100 ms, hence 0.5. It is a
// coroutine because the response side of the interceptors is awaited.
QCoro::Task<double> round(std::vector<std::unique_ptr<ApiInterceptor>>& chain, const QByteArray& wire, int requests) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < requests; ++i) {
    // Built anew for each request, so nothing that the interceptors put into one request carries
    // over to the next. The cost of building it is part of the figure.
    RequestOptions options;
    options.method = "POST";
    options.path = QStringLiteral("/api/node_list");
    options.url = QUrl(QStringLiteral("https://api.example.com/api/node_list"));
    options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    options.body = Json{{"region_id", 3}};
    for (auto& interceptor : chain) interceptor->onRequest(options);
    // Serialises the body as a real send would. std::get throws if the body no longer holds Json
    // after the interceptors.
    QByteArray body = QByteArray::fromStdString(std::get<Json>(options.body).dump());

    ReceivedResponse response{200, QStringLiteral("OK"), decodeReplyBody(wire, true)};
    for (auto& interceptor : chain) co_await interceptor->onResponse(options, response);
    ApiResponse parsed = parseResponse(std::move(response));
    // Stops the benchmark if the payload did not come out as a JSON object, for instance because
    // it was still encrypted text. Testing the body also keeps its serialisation from being
    // dropped as unused work.
    if (!parsed.data || !parsed.data->is_object() || body.isEmpty()) std::abort();
  }
  co_return double(timer.nsecsElapsed()) / 1e6 / requests;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first; it
  // lets the benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LoggerController::preInit();
  LoggerController::postInit(false);  // production threshold: debug lines are dropped

  QTemporaryDir dir;
  auto store = PreferenceStore::open(dir.filePath(QStringLiteral("preferences.json")));
  SessionStore session(store.get());
  bool stored = false;
  // The lambda is named and outlives the wait below because a suspended coroutine still reaches
  // its captures through the closure object. The loop then processes events until the token is
  // stored, before any request is timed.
  auto write = [&]() -> QCoro::Task<> { stored = co_await store->set(QStringLiteral("auth_token"), PreferenceValue(QStringLiteral("bench-token"))); };
  write();
  while (!stored) app.processEvents();

  // The same object encrypts the sample payload below and goes into the configuration, so both
  // sides use the same key and vector.
  auto crypto = std::make_shared<const CryptoUtil>(QStringLiteral("DemoResponseKey1"), QStringLiteral("DemoResponseIv01"));
  ApiClientConfig config;
  config.baseUrl = QStringLiteral("https://api.example.com");
  config.params.values = {{QStringLiteral("app_key"), QStringLiteral("QvUzmgLdrBrc2930")},
                          {QStringLiteral("platform"), QStringLiteral("windows")},
                          {QStringLiteral("device_id"), QStringLiteral("fx_735606295_3")},
                          {QStringLiteral("device_name"), QStringLiteral("Windows 11 Pro")}};
  config.params.adChannel = []() { return std::optional<QString>(QStringLiteral("guanwang")); };
  config.encrypt = true;
  config.crypto = crypto;
  config.signingSecret = QStringLiteral("demosigning2026x");
  // Captures the session by reference. The session is declared before the chain and therefore
  // destroyed after it.
  config.session = [&session]() { return &session; };

  std::vector<std::unique_ptr<ApiInterceptor>> chain;
  // The order matters: round() walks the vector front to back for requests and for replies, so the
  // signature step sees a request that the public parameters step has already handled.
  chain.push_back(std::make_unique<PublicParamsInterceptor>(config));
  chain.push_back(std::make_unique<SignatureInterceptor>(config));
  chain.push_back(std::make_unique<LogInterceptor>());
  chain.push_back(std::make_unique<CryptoInterceptor>(config));
  chain.push_back(std::make_unique<UnauthorizedInterceptor>(config));

  // A 64 KiB payload: a node list as the service sends it.
  Json nodes = Json::array();
  // Adds entries until the dump reaches 65536 bytes, passing it by less than one entry. The ids
  // start at 0 because the size is read before the push.
  while (nodes.dump().size() < 64 * 1024) {
    nodes.push_back({{"id", nodes.size()}, {"name", "香港 HK-" + std::to_string(nodes.size())},
                     {"server", "203.0.113.7"}, {"port", 443}, {"protocol", "trojan"}, {"sni", "node.example.com"}});
  }
  Json payload = {{"list", nodes}};
  // Just "data" is encrypted; "code" and "msg" stay readable. The payload is dumped, encrypted and
  // then placed as a string in the outer JSON. This happens once, outside the timing.
  const QByteArray wire = QByteArray::fromStdString(
      Json{{"code", 0}, {"msg", "success"}, {"data", toUtf8(crypto->encrypt(QString::fromStdString(payload.dump())))}}
          .dump());

  std::vector<double> rounds;
  for (int r = 0; r < 21; ++r) {
    std::optional<double> result;
    // Same pattern as the token write: the closure lives until the result is set, and the loop
    // drives the event loop meanwhile.
    auto run = [&]() -> QCoro::Task<> { result = co_await round(chain, wire, 200); };
    run();
    while (!result) app.processEvents();
    rounds.push_back(*result);
  }
  // With 21 rounds the middle element is index 10, a true median, so a few slow rounds do not
  // shift the figure.
  std::sort(rounds.begin(), rounds.end());
  std::printf("api request (client side, %d KiB encrypted payload): %.3f ms median of 21 rounds\n",
              int(payload.dump().size() / 1024), rounds[rounds.size() / 2]);
  return 0;
}
