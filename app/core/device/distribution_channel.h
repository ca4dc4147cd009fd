#pragma once
// DistributionChannel: the process-wide distribution channel. Absent until
// main has asked the host for it (NativeBridge::getChannel); requests sent
// before then carry an empty channel.

#include <QString>

#include <optional>

namespace quorvel {

class DistributionChannel {
 public:
  const std::optional<QString>& value() const { return value_; }
  void set(QString channel) { value_ = std::move(channel); }

 private:
  std::optional<QString> value_;
};

}  // namespace quorvel
