/*
 * Turns one channel object of a reply into a PayChannel, with a fallback for whatever is missing.
 * fromJson settles the lower-cased channel-type text first, because both the type and a missing
 * key are taken from it.
 */
#include "pay_channel.h"

namespace quorvel {

namespace {

std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

PayChannelType channelType(const QString& typeText) {
  if (typeText == QLatin1String("wechat")) return PayChannelType::wechat;
  if (typeText == QLatin1String("alipay")) return PayChannelType::alipay;
  return PayChannelType::unknown;
}

}  // namespace

PayChannel PayChannel::fromJson(const Json& object) {
  std::optional<QString> typeText = textOf(object, "pay_type");
  // An empty "pay_type" still counts as present, so "type" is not consulted then.
  if (!typeText) typeText = textOf(object, "type");
  const QString lowered = typeText.value_or(QString()).toLower();

  PayChannel channel;
  channel.name = textOf(object, "name").value_or(QString());
  // Only the fallback is lower-cased: with "pay_type" "WeChat" and no "key", the key is "wechat",
  // while a given "key" keeps its case.
  channel.key = textOf(object, "key").value_or(lowered);
  channel.type = channelType(lowered);
  return channel;
}

size_t qHash(const PayChannel& channel, size_t seed) {
  return qHashMulti(seed, channel.name, channel.key, int(channel.type));
}

}  // namespace quorvel
