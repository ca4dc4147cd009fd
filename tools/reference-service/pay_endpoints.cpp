// The plans on sale ("/api/vip_types"), the payment channels
// ("/api/pay_channel_groups"), orders ("/api/pay_client", "/api/order_query",
// "/api/order_list") and the payment page that pays them ("/pay/<order>").

#include "reference_service.h"
#include "service_crypto.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::service {

namespace {

constexpr int kBadRequestCode = 1001;
constexpr int kUnknownPlanCode = 40021;
constexpr int kUnknownChannelCode = 40022;
constexpr int kUnknownOrderCode = 40023;
constexpr long long kDaySeconds = 24 * 60 * 60;

struct Plan {
  int id;
  const char* name;
  const char* desc;
  const char* price;
  const char* breakPrice;  // nullptr: not sent
  const char* offPrice;    // nullptr: not sent
  const char* avgPrice;    // nullptr: not sent
  int groupId;
  int days;
  int vipLevel;  // granted when paid
};

// avg_price is the price a day, rounded to cents.
const Plan kPlans[] = {
    {1, "VIP月卡", "高速线路畅享30天", "29.90", "39.90", "10.00", "1.00", 100, 30, 100},
    {2, "VIP季卡", "高速线路畅享90天", "79.90", "119.70", "39.80", "0.89", 100, 90, 100},
    {3, "VIP年卡", "高速线路畅享365天，最划算", "238.00", "478.80", "240.80", "0.65", 100, 365, 100},
    {4, "SVIP月卡", "全部专线畅享30天", "49.90", nullptr, nullptr, "1.66", 200, 30, 200},
    {5, "SVIP季卡", "全部专线畅享90天", "129.90", "149.70", "19.80", nullptr, 200, 90, 200},
    {6, "SVIP年卡", "全部专线畅享365天，限时特惠", "182.50", "598.80", "416.30", "0.50", 200, 365, 200},
};

struct Channel {
  int id;
  const char* name;
  const char* key;  // what "/api/pay_client" takes as "pay_type"
};

const Channel kChannels[] = {{1, "微信支付", "wechat"}, {2, "支付宝", "alipay"}};
const char* const kChannelsCreatedAt = "2024-03-01 10:00:00";
const char* const kChannelsUpdatedAt = "2024-06-18 09:30:00";

Json planJson(const Plan& plan) {
  Json out = {{"id", plan.id}, {"name", plan.name}, {"desc", plan.desc}, {"price", plan.price}};
  if (plan.breakPrice) out["break_price"] = plan.breakPrice;
  if (plan.offPrice) out["off_price"] = plan.offPrice;
  if (plan.avgPrice) out["avg_price"] = plan.avgPrice;
  out["group_id"] = plan.groupId;
  return out;
}

Json channelJson(const Channel& channel) {
  return {{"id", channel.id},
          {"name", channel.name},
          {"pay_type", channel.key},
          {"key", channel.key},
          {"status", 1},
          {"created_at", kChannelsCreatedAt},
          {"updated_at", kChannelsUpdatedAt}};
}

// An integer, or a text holding one.
std::optional<long long> integerOf(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return std::nullopt;
  const Json& value = body[key];
  if (value.is_number_integer()) return value.get<long long>();
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(text);
}

std::string textOf(const Json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

// "yyyy-MM-dd HH:mm:ss" in the service's local time.
std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A whole page around `body` (already HTML).
std::string htmlPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         htmlEscaped(title) +
         "</title><style>"
         "body{font-family:sans-serif;background:#f5f6fa;color:#222;margin:0;padding:40px 16px}"
         "main{max-width:360px;margin:0 auto;background:#fff;border-radius:12px;padding:24px;"
         "box-shadow:0 2px 12px rgba(0,0,0,.08)}"
         ".price{font-size:32px;color:#e5484d;margin:12px 0}.muted{color:#888;font-size:13px}"
         "button{width:100%;padding:12px;border:0;border-radius:8px;background:#2f6bff;color:#fff;font-size:16px}"
         "</style></head><body><main>" +
         body + "</main></body></html>\n";
}

void sendHtml(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_content(html, "text/html; charset=utf-8");
}

struct Order {
  std::string id;
  long long accountId = 0;
  const Plan* plan = nullptr;
  const Channel* channel = nullptr;
  std::string createdAt;
  bool paid = false;
};

class Orders {
 public:
  explicit Orders(AccountAccess accounts) : accounts_(std::move(accounts)) {}

  ApiReply open(const ApiRequest& request) {
    const auto accountId = accounts_.accountIdOf(request.token);
    if (!accountId) return unauthorized();
    const auto planId = integerOf(request.body, "vip_id");
    const std::string payType = textOf(request.body, "pay_type");
    if (!planId || payType.empty()) return ApiReply{kBadRequestCode, "参数错误", nullptr};
    const Plan* plan = findPlan(*planId);
    if (!plan) return ApiReply{kUnknownPlanCode, "套餐不存在或已下架", nullptr};
    const Channel* channel = findChannel(payType);
    if (!channel) return ApiReply{kUnknownChannelCode, "暂不支持该支付方式", nullptr};

    Order order{"Q" + hex(randomBytes(8)), *accountId, plan, channel, localTimeText()};
    {
      std::lock_guard lock(mutex_);
      orders_.push_back(order);
    }
    ApiReply reply;
    reply.data = {{"pay_url", ownOrigin(*request.raw) + "/pay/" + order.id}, {"order_id", order.id}};
    return reply;
  }

  ApiReply query(const ApiRequest& request) {
    const auto accountId = accounts_.accountIdOf(request.token);
    if (!accountId) return unauthorized();
    std::lock_guard lock(mutex_);
    const Order* order = find(textOf(request.body, "oid"));
    if (!order || order->accountId != *accountId) return ApiReply{kUnknownOrderCode, "订单不存在", nullptr};
    ApiReply reply;
    reply.data = {{"status", order->paid ? 1 : 0}};
    return reply;
  }

  ApiReply list(const ApiRequest& request) {
    const auto accountId = accounts_.accountIdOf(request.token);
    if (!accountId) return unauthorized();
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
      if (it->accountId == *accountId) out.push_back(orderJson(*it));
    }
    ApiReply reply;
    reply.data = std::move(out);
    return reply;
  }

  void page(const std::string& orderId, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const Order* order = find(orderId);
    if (!order) return sendUnknown(res);
    const std::string id = htmlEscaped(order->id);
    const std::string action =
        order->paid ? "<p>订单已支付</p>"
                    : "<form method=\"post\" action=\"/pay/" + id + "\"><button type=\"submit\">支付</button></form>";
    sendHtml(res, 200,
             htmlPage("订单支付", "<h1>订单支付</h1><p>套餐：" + htmlEscaped(order->plan->name) +
                                      "</p><p class=\"price\">¥" + htmlEscaped(order->plan->price) +
                                      "</p><p>支付方式：" + htmlEscaped(order->channel->name) + "</p>" + action +
                                      "<p class=\"muted\">订单号：" + id + "</p>"));
  }

  void payFromPage(const std::string& orderId, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    Order* order = find(orderId);
    if (!order || !pay(*order)) return sendUnknown(res);
    sendHtml(res, 200,
             htmlPage("支付成功", "<h1>支付成功</h1><p>" + htmlEscaped(order->plan->name) +
                                      " 已开通，返回客户端即可查看会员状态。</p>"));
  }

  Json adminPay(const Json& body) {
    std::lock_guard lock(mutex_);
    Order* order = find(textOf(body, "order_id"));
    if (!order) return Json{{"ok", false}, {"error", "unknown order"}};
    const bool paidBefore = order->paid;
    if (!pay(*order)) return Json{{"ok", false}, {"error", "the order's account is gone"}};
    return Json{{"ok", true}, {"paid_now", !paidBefore}};
  }

  Json adminList() {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
      Json entry = orderJson(*it);
      entry["account_id"] = it->accountId;
      entry["vip_id"] = it->plan->id;
      out.push_back(std::move(entry));
    }
    return out;
  }

 private:
  static ApiReply unauthorized() { return ApiReply{401, "登录已失效，请重新登录", nullptr, 401}; }

  static const Plan* findPlan(long long id) {
    for (const Plan& plan : kPlans) {
      if (plan.id == id) return &plan;
    }
    return nullptr;
  }

  static const Channel* findChannel(const std::string& key) {
    for (const Channel& channel : kChannels) {
      if (key == channel.key) return &channel;
    }
    return nullptr;
  }

  static void sendUnknown(httplib::Response& res) {
    sendHtml(res, 404, htmlPage("订单不存在", "<h1>订单不存在</h1><p>请返回客户端重新下单。</p>"));
  }

  static Json orderJson(const Order& order) {
    return {{"order_id", order.id},           {"name", order.plan->name},
            {"pay_price", order.plan->price}, {"pay_status", order.paid ? 1 : 0},
            {"pay_type", order.channel->key}, {"created_at", order.createdAt}};
  }

  // Called with mutex_ held.
  Order* find(const std::string& id) {
    if (id.empty()) return nullptr;
    for (Order& order : orders_) {
      if (order.id == id) return &order;
    }
    return nullptr;
  }

  // Grants the plan to the order's account the first time; a paid order stays
  // paid. False when the account is gone (the order stays unpaid). Called with
  // mutex_ held.
  bool pay(Order& order) {
    if (order.paid) return true;
    if (!accounts_.grantVip(order.accountId, order.plan->vipLevel, order.plan->days * kDaySeconds)) return false;
    order.paid = true;
    return true;
  }

  AccountAccess accounts_;
  std::mutex mutex_;
  std::vector<Order> orders_;  // oldest first
};

}  // namespace

void addPayEndpoints(ReferenceService& service, AccountAccess accounts) {
  auto orders = std::make_shared<Orders>(std::move(accounts));

  service.addEndpoint(
      "GET", "/api/vip_types",
      [](const ApiRequest&) {
        ApiReply reply;
        reply.data = Json::array();
        for (const Plan& plan : kPlans) reply.data.push_back(planJson(plan));
        return reply;
      },
      true);
  service.addEndpoint(
      "GET", "/api/pay_channel_groups",
      [](const ApiRequest&) {
        ApiReply reply;
        reply.data = Json::array();
        for (const Channel& channel : kChannels) reply.data.push_back(channelJson(channel));
        return reply;
      },
      true);
  service.addEndpoint(
      "POST", "/api/pay_client", [orders](const ApiRequest& request) { return orders->open(request); }, true);
  service.addEndpoint(
      "POST", "/api/order_query", [orders](const ApiRequest& request) { return orders->query(request); }, true);
  service.addEndpoint(
      "GET", "/api/order_list", [orders](const ApiRequest& request) { return orders->list(request); }, true);

  service.addPlainPrefixEndpoint("GET", "/pay/",
                                 [orders](const httplib::Request&, const std::string& orderId, httplib::Response& res) {
                                   orders->page(orderId, res);
                                 });
  service.addPlainPrefixEndpoint("POST", "/pay/",
                                 [orders](const httplib::Request&, const std::string& orderId, httplib::Response& res) {
                                   orders->payFromPage(orderId, res);
                                 });

  service.addAdminEndpoint("POST", "/__admin/pay",
                           [orders](const httplib::Request&, const Json& body) { return orders->adminPay(body); });
  service.addAdminEndpoint("GET", "/__admin/orders",
                           [orders](const httplib::Request&, const Json&) { return orders->adminList(); });
}

}  // namespace quorvel::service
