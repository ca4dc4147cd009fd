#pragma once
// The proxy groups of the running profile as the application shows them: each
// group with its selected member and its members' measured latency. A member
// that is itself a group of the same report carries that group's selection
// (selectedTag), so "auto" can be shown with the node it currently uses.

#include "../../../singbox/model/singbox_outbound_group.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct ProxyItemEntity {
  QString tag;
  ProxyType type = ProxyType::unknown;
  qint64 urlTestDelay = 0;  // milliseconds; 0 untested, 65535 failed
  std::optional<QString> selectedTag;
  bool operator==(const ProxyItemEntity&) const = default;
};

struct ProxyGroupEntity {
  QString tag;
  ProxyType type = ProxyType::unknown;
  QString selected;
  QList<ProxyItemEntity> items;
  bool operator==(const ProxyGroupEntity&) const = default;

  // One report of the core turned into entities, in the report's order.
  static QList<ProxyGroupEntity> fromReport(const QList<SingboxOutboundGroup>& report);
};

}  // namespace quorvel
