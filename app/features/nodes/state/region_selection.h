#pragma once
// RegionSelection: the region the user connects to, kept across restarts.
//
// The value is the selected Region, or nothing (no selection yet, or a
// stored uid that no list offers any more); it is recomputed whenever the
// selection, the stored entries or one of the region lists changes:
//   - the effective uid is the uid chosen in this run, else the stored one;
//   - "auto_0", or no choice in this run with the stored is-auto flag set,
//     is automatic matching;
//   - the stored region when its uid is the effective one (so a restart
//     shows the selection before the lists have loaded);
//   - else the region with that uid in the full list, then the free list.
//
// Stored entries (plain preference values): "selected_region_uid",
// "selected_region_is_auto", "selected_region_json" (the stored form of the
// Region). Unreadable entries count as absent.
//
// Process-lifetime: scope.get<RegionSelection>().

#include "app/features/nodes/models/region.h"
#include "app/features/nodes/state/region_lists.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include "platform/preference_store/preference_store.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class RegionSelection : public StateHolder<std::optional<Region>> {
 public:
  RegionSelection(PreferenceStore& store, RegionList& all, RegionList& free);
  explicit RegionSelection(AppScope& scope);

  const std::optional<QString>& selectedRegionUid() const { return selectedUid_; }
  std::optional<QString> effectiveSelectedRegionUid() const;
  std::optional<QString> savedRegionUid() const;
  bool savedRegionIsAuto() const;
  std::optional<Region> savedRegionFull() const;
  bool isAuto() const { return value() && value()->uid == QLatin1String(Region::autoUid); }

  // Automatic matching, stored. The value changes at once; the entries are
  // written one choice at a time, and a choice overtaken by a later one
  // while it waits for its turn writes nothing.
  QCoro::Task<> selectAutoRegion();
  // A region of one of the lists, stored, as above.
  QCoro::Task<> selectRegion(Region region);
  // A fresh installation starts with automatic matching: selects it when no
  // uid is stored and nothing was chosen in this run.
  QCoro::Task<> selectAutoRegionWhenNone();

  // "selected_region_uid" = uid, "selected_region_is_auto" = false.
  QCoro::Task<> selectedRegionPersistor(QString uid);
  // "selected_region_json" and "selected_region_is_auto" from the region's stored form.
  QCoro::Task<> selectedRegionFullPersistor(Region region);

 private:
  void recompute();
  quint64 choose(const QString& uid);
  QCoro::Task<bool> awaitTurnToWrite(quint64 choice);
  void endWrite();
  std::optional<QString> text(const QString& key) const;
  QCoro::Task<> store(QString key, PreferenceValue value);

  PreferenceStore& store_;
  RegionList& all_;
  RegionList& free_;
  std::optional<QString> selectedUid_;
  quint64 choices_ = 0;
  bool writing_ = false;
  Observable writeEnded_;
  Logger log_{QStringLiteral("RegionSelection")};
};

}  // namespace quorvel
