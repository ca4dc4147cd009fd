// The node lists ("/api/auto_node_list", "/api/node_list_free",
// "/api/node_list"), the connection details of one node
// ("/api/start_connect") and the connectivity check ("/generate_204").

#include "reference_service.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

namespace quorvel::service {

struct NodeCatalog::Data {
  std::map<long long, Json> nodes;
  std::vector<long long> automatic;
  std::map<std::string, std::vector<long long>> free;
  std::map<std::string, std::vector<long long>> all;
  std::map<std::string, std::string> alerts;
};

namespace {

constexpr int kMembersOnlyCode = 40041;
constexpr const char* kMembersOnlyMsg = "该线路为会员专享，请开通会员后使用";

Json node(long long id, const char* type, int port, const char* cipher, const char* sni, const char* password) {
  Json n = {{"id", id}, {"conn_host", "127.0.0.1"}, {"conn_port", port}, {"node_type_client", type}};
  if (cipher) n["cipher"] = cipher;
  if (sni) n["sni"] = sni;
  n["password"] = password;
  return n;
}

// Mirrors the demo regions (JP free; US, SG, HK members only). The ports have
// no server behind them; scripts/demo-nodes writes a file with real ones.
Json demoNodes() {
  return Json{
      {"nodes", Json::array({node(101, "shadowsocks", 20001, "aes-256-gcm", nullptr, "demo-node-101"),
                             node(102, "shadowsocks", 20002, "chacha20-ietf-poly1305", nullptr, "demo-node-102"),
                             node(103, "trojan", 20003, nullptr, "localhost", "demo-node-103")})},
      {"auto", Json::array({101, 102, 103})},
      {"free", Json{{"JP", Json::array({101, 102})}}},
      {"all", Json{{"US", Json::array({103})}, {"SG", Json::array({103})}, {"HK", Json::array({101, 102})}}},
      {"alerts", Json{{"SG", "新加坡线路晚间高峰期可能较慢，建议优先选择自动匹配"}}},
  };
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool nonBlankText(const Json* value) { return value && value->is_string() && !value->get<std::string>().empty(); }

Json checkedNode(const Json& n, size_t index) {
  const std::string where = "node " + std::to_string(index);
  if (!n.is_object()) throw std::runtime_error(where + ": not an object");
  const Json* id = member(n, "id");
  if (!id || !id->is_number_integer()) throw std::runtime_error(where + ": \"id\" must be an integer");
  const std::string named = "node " + std::to_string(id->get<long long>());
  if (!nonBlankText(member(n, "conn_host"))) throw std::runtime_error(named + ": \"conn_host\" must be a text");
  const Json* port = member(n, "conn_port");
  if (!port || !port->is_number_integer() || port->get<long long>() < 1 || port->get<long long>() > 65535) {
    throw std::runtime_error(named + ": \"conn_port\" must be an integer from 1 to 65535");
  }
  const Json* type = member(n, "node_type_client");
  if (!type || (*type != "shadowsocks" && *type != "trojan")) {
    throw std::runtime_error(named + ": \"node_type_client\" must be \"shadowsocks\" or \"trojan\"");
  }
  if (!nonBlankText(member(n, "password"))) throw std::runtime_error(named + ": \"password\" must be a text");
  for (const char* key : {"cipher", "sni"}) {
    const Json* value = member(n, key);
    if (value && !value->is_null() && !value->is_string()) {
      throw std::runtime_error(named + ": \"" + key + "\" must be a text");
    }
  }
  if (*type == "shadowsocks" && !nonBlankText(member(n, "cipher"))) {
    throw std::runtime_error(named + ": a shadowsocks node needs a \"cipher\"");
  }
  return n;
}

std::vector<long long> checkedIds(const Json& ids, const std::string& where, const NodeCatalog::Data& data) {
  if (!ids.is_array()) throw std::runtime_error(where + ": must be a list of node ids");
  std::vector<long long> out;
  for (const Json& id : ids) {
    if (!id.is_number_integer()) throw std::runtime_error(where + ": must be a list of node ids");
    if (!data.nodes.count(id.get<long long>())) {
      throw std::runtime_error(where + ": node " + std::to_string(id.get<long long>()) + " is not in \"nodes\"");
    }
    out.push_back(id.get<long long>());
  }
  return out;
}

std::shared_ptr<const NodeCatalog::Data> parse(const Json& catalog, const std::string& where) {
  if (!catalog.is_object()) throw std::runtime_error(where + ": expected an object {\"nodes\": [...], ...}");
  for (const auto& [key, value] : catalog.items()) {
    if (key != "nodes" && key != "auto" && key != "free" && key != "all" && key != "alerts") {
      throw std::runtime_error(where + ": unknown member \"" + key + "\"");
    }
  }
  auto data = std::make_shared<NodeCatalog::Data>();
  const Json* nodes = member(catalog, "nodes");
  if (!nodes || !nodes->is_array()) throw std::runtime_error(where + ": \"nodes\" must be a list of nodes");
  for (size_t i = 0; i < nodes->size(); ++i) {
    Json n = checkedNode((*nodes)[i], i);
    const long long id = n["id"].get<long long>();
    if (!data->nodes.emplace(id, std::move(n)).second) {
      throw std::runtime_error(where + ": node id " + std::to_string(id) + " is defined twice");
    }
  }
  if (const Json* ids = member(catalog, "auto")) data->automatic = checkedIds(*ids, where + ": \"auto\"", *data);
  for (auto [key, regions] : {std::pair{"free", &data->free}, std::pair{"all", &data->all}}) {
    const Json* list = member(catalog, key);
    if (!list) continue;
    if (!list->is_object()) throw std::runtime_error(where + ": \"" + key + "\" must map ISO codes to node ids");
    for (const auto& [iso, ids] : list->items()) {
      (*regions)[iso] = checkedIds(ids, where + ": \"" + key + "\"." + iso, *data);
    }
  }
  if (const Json* alerts = member(catalog, "alerts")) {
    if (!alerts->is_object()) throw std::runtime_error(where + ": \"alerts\" must map ISO codes or \"auto\" to texts");
    for (const auto& [key, text] : alerts->items()) {
      if (!text.is_string()) throw std::runtime_error(where + ": \"alerts\"." + key + " must be a text");
      data->alerts[key] = text.get<std::string>();
    }
  }
  return data;
}

// A list entry: what the client needs to pick a node; never the password.
Json entry(const Json& n) {
  Json e = {{"id", n["id"]}, {"conn_host", n["conn_host"]}, {"conn_port", n["conn_port"]}};
  for (const char* key : {"cipher", "sni"}) {
    if (const Json* value = member(n, key); value && value->is_string()) e[key] = *value;
  }
  e["node_type_client"] = n["node_type_client"];
  return e;
}

NodeCatalog::Listing listing(const NodeCatalog::Data& data, const std::vector<long long>& ids, const std::string& key) {
  NodeCatalog::Listing out{Json::array(), std::nullopt};
  for (long long id : ids) out.entries.push_back(entry(data.nodes.at(id)));
  if (auto it = data.alerts.find(key); it != data.alerts.end() && !it->second.empty()) out.alert = it->second;
  return out;
}

}  // namespace

NodeCatalog::NodeCatalog() : data_(parse(demoNodes(), "the demo nodes")) {}

NodeCatalog NodeCatalog::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the nodes file " + path);
  Json catalog = Json::parse(in, nullptr, false);
  if (catalog.is_discarded()) throw std::runtime_error(path + ": not JSON");
  NodeCatalog out;
  out.data_ = parse(catalog, path);
  return out;
}

void NodeCatalog::replace(const Json& catalog) {
  auto data = parse(catalog, "nodes");
  std::lock_guard lock(*mutex_);
  data_ = std::move(data);
}

NodeCatalog::Listing NodeCatalog::automatic() const {
  std::shared_ptr<const Data> data;
  {
    std::lock_guard lock(*mutex_);
    data = data_;
  }
  return listing(*data, data->automatic, "auto");
}

std::optional<NodeCatalog::Listing> NodeCatalog::region(const std::string& isoCode, bool free) const {
  std::shared_ptr<const Data> data;
  {
    std::lock_guard lock(*mutex_);
    data = data_;
  }
  const auto& regions = free ? data->free : data->all;
  auto it = regions.find(isoCode);
  if (it == regions.end()) return std::nullopt;
  return listing(*data, it->second, isoCode);
}

std::optional<NodeCatalog::Node> NodeCatalog::node(long long id) const {
  std::shared_ptr<const Data> data;
  {
    std::lock_guard lock(*mutex_);
    data = data_;
  }
  auto found = data->nodes.find(id);
  if (found == data->nodes.end()) return std::nullopt;
  auto listed = [id](const std::vector<long long>& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  bool open = listed(data->automatic);
  for (const auto& [iso, ids] : data->free) open = open || listed(ids);
  return Node{found->second, !open};
}

void addNodeEndpoints(ReferenceService& service, std::shared_ptr<NodeCatalog> catalog, VipCheck hasActiveVip) {
  auto withAlert = [](const NodeCatalog::Listing& listing) {
    ApiReply reply;
    reply.data = listing.entries;
    reply.alert = listing.alert;
    return reply;
  };

  service.addEndpoint(
      "GET", "/api/auto_node_list", [catalog, withAlert](const ApiRequest&) { return withAlert(catalog->automatic()); },
      true);

  for (bool free : {true, false}) {
    service.addEndpoint(
        "POST", free ? "/api/node_list_free" : "/api/node_list",
        [catalog, withAlert, hasActiveVip, free](const ApiRequest& request) {
          const Json* iso = request.body.is_object() ? member(request.body, "iso_code") : nullptr;
          if (!nonBlankText(iso)) return ApiReply{1001, "参数错误", nullptr};
          auto listing = catalog->region(iso->get<std::string>(), free);
          if (!listing) return ApiReply{40004, "该地区暂无线路", nullptr};
          if (!free && !hasActiveVip(request.token)) return ApiReply{kMembersOnlyCode, kMembersOnlyMsg, nullptr};
          return withAlert(*listing);
        },
        true);
  }

  auto connectIds = std::make_shared<std::atomic<long long>>(0);
  service.addEndpoint(
      "POST", "/api/start_connect",
      [catalog, hasActiveVip, connectIds](const ApiRequest& request) {
        const Json* id = request.body.is_object() ? member(request.body, "id") : nullptr;
        if (!id || !id->is_number_integer()) return ApiReply{1001, "参数错误", nullptr};
        auto found = catalog->node(id->get<long long>());
        if (!found) return ApiReply{40005, "节点不存在或已下线", nullptr};
        if (found->membersOnly && !hasActiveVip(request.token)) {
          return ApiReply{kMembersOnlyCode, kMembersOnlyMsg, nullptr};
        }
        const Json& n = found->node;
        auto textOrNull = [&n](const char* key) {
          const Json* value = member(n, key);
          return value && value->is_string() ? *value : Json(nullptr);
        };
        ApiReply reply;
        reply.data = Json{{"cipher", textOrNull("cipher")}, {"conn_host", n["conn_host"]},
                          {"conn_port", n["conn_port"]},    {"connect_id", ++*connectIds},
                          {"wg_key", n["password"]},        {"node_type_client", n["node_type_client"]},
                          {"sni", textOrNull("sni")}};
        return reply;
      },
      true);

  service.addPlainEndpoint("GET", "/generate_204",
                           [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

  service.addAdminEndpoint("POST", "/__admin/nodes", [catalog](const httplib::Request&, const Json& body) {
    try {
      catalog->replace(body);
      return Json{{"ok", true}};
    } catch (const std::exception& e) {
      return Json{{"ok", false}, {"error", e.what()}};
    }
  });
}

}  // namespace quorvel::service
