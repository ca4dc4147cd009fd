#pragma once
// PayChannel: one way to pay ("/api/pay_channel_groups"). Read leniently;
// reading a channel object never fails:
//
//   name   "name" in its text form; "" when absent or null
//   key    "key" in its text form; when absent or null, the channel-type text
//   type   from the channel-type text: "wechat", "alipay", anything else unknown
//
// The channel-type text is the text form of "pay_type", else of "type", else
// "", lower-cased. The object's other members ("id", "status", "created_at",
// "updated_at") are not kept.

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QHashFunctions>
#include <QString>

namespace quorvel {

enum class PayChannelType { wechat, alipay, unknown };

struct PayChannel {
  QString name;
  QString key;  // what "/api/pay_client" takes as "pay_type"
  PayChannelType type = PayChannelType::unknown;

  bool operator==(const PayChannel&) const = default;

  static PayChannel fromJson(const Json& object);
};

size_t qHash(const PayChannel& channel, size_t seed = 0);

}  // namespace quorvel
