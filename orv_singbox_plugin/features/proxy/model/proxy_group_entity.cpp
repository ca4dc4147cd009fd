/*
 * Converts a core report into group entities in two passes: the first notes each group's selection
 * by tag, the second copies the groups and looks their members up.
 */
#include "proxy_group_entity.h"

#include <QHash>

namespace quorvel {

QList<ProxyGroupEntity> ProxyGroupEntity::fromReport(const QList<SingboxOutboundGroup>& report) {
  QHash<QString, QString> selectedOf;
  // Done beforehand because a member may name a group that comes later. If "auto" has selected
  // "n1", the member "auto" of "select" gets selectedTag "n1"; a plain node gets none.
  for (const SingboxOutboundGroup& group : report) selectedOf.insert(group.tag, group.selected);

  QList<ProxyGroupEntity> groups;
  groups.reserve(report.size());
  for (const SingboxOutboundGroup& group : report) {
    ProxyGroupEntity entity{group.tag, group.type, group.selected, {}};
    entity.items.reserve(group.items.size());
    for (const SingboxOutboundGroupItem& item : group.items) {
      std::optional<QString> selected;
      if (auto it = selectedOf.constFind(item.tag); it != selectedOf.constEnd()) selected = *it;
      entity.items.append({item.tag, item.type, item.urlTestDelay, std::move(selected)});
    }
    groups.append(std::move(entity));
  }
  return groups;
}

}  // namespace quorvel
