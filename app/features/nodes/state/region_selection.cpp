/*
 * Holds the chosen region in memory and in the preference store, and resolves its uid to a full
 * Region. A choice changes the value at once; its entries are written afterwards, one choice at a
 * time, and a choice overtaken while waiting writes nothing. A change in either region list
 * resolves the uid again. The coroutines hold a QPointer to this object and test it after a wait,
 * before they touch members again.
 */
#include "region_selection.h"

#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"

#include "orv_singbox_plugin/core/utils/async.h"

#include <QPointer>

namespace quorvel {

namespace {

const QString kUidKey = QStringLiteral("selected_region_uid");
const QString kIsAutoKey = QStringLiteral("selected_region_is_auto");
const QString kRegionKey = QStringLiteral("selected_region_json");

// The pointer refers into the list's own value, so use or copy it before that list can change.
const Region* findIn(const RegionList& list, const QString& uid) {
  const QList<Region>* regions = list.value().valueOrNull();
  if (!regions) return nullptr;
  for (const Region& region : *regions) {
    if (region.uid == uid) return &region;
  }
  return nullptr;
}

}  // namespace

RegionSelection::RegionSelection(PreferenceStore& store, RegionList& all, RegionList& free)
    : StateHolder<std::optional<Region>>(std::nullopt), store_(store), all_(all), free_(free) {
  connect(&all_, &Observable::changed, this, &RegionSelection::recompute);
  connect(&free_, &Observable::changed, this, &RegionSelection::recompute);
  recompute();
}

RegionSelection::RegionSelection(AppScope& scope)
    : RegionSelection(scope.get<PreferenceStoreHandle>().store(), scope.get<AllRegions>(), scope.get<FreeRegions>()) {}

// An entry of another kind counts as unset, whether the store returns it or throws.
std::optional<QString> RegionSelection::text(const QString& key) const {
  try {
    std::optional<PreferenceValue> stored = store_.get(key);
    if (stored && std::holds_alternative<QString>(*stored)) return std::get<QString>(*stored);
  } catch (const PreferenceKindError&) {
  }
  return std::nullopt;
}

std::optional<QString> RegionSelection::savedRegionUid() const { return text(kUidKey); }

bool RegionSelection::savedRegionIsAuto() const {
  try {
    std::optional<PreferenceValue> stored = store_.get(kIsAutoKey);
    return stored && std::holds_alternative<bool>(*stored) && std::get<bool>(*stored);
  } catch (const PreferenceKindError&) {
    return false;
  }
}

std::optional<Region> RegionSelection::savedRegionFull() const {
  std::optional<QString> stored = text(kRegionKey);
  return stored ? Region::fromStoredJson(*stored) : std::nullopt;
}

// This run's choice wins, because the store may still hold the previous uid while writes are
// pending.
std::optional<QString> RegionSelection::effectiveSelectedRegionUid() const {
  return selectedUid_ ? selectedUid_ : savedRegionUid();
}

void RegionSelection::recompute() {
  std::optional<Region> selected;
  const std::optional<QString> uid = effectiveSelectedRegionUid();
  if (uid) {
    const std::optional<Region> saved = savedRegionFull();
    // The stored automatic flag counts only until a choice is made in this run; after picking
    // "all_7" it may still describe the previous selection.
    if (*uid == QLatin1String(Region::autoUid) || (!selectedUid_ && savedRegionIsAuto())) {
      selected = Region::autoRegion();
    } else if (saved && saved->uid == *uid) {
      // The stored copy allows a region to be shown before the lists have loaded. It must match
      // the uid: with "free_3" stored and "all_7" chosen, the lists are searched instead.
      selected = saved;
    } else if (const Region* listed = findIn(all_, *uid)) {
      selected = *listed;
    } else if (const Region* freeListed = findIn(free_, *uid)) {
      selected = *freeListed;
    }
  }
  if (selected != value()) setValue(std::move(selected));
}

QCoro::Task<> RegionSelection::store(QString key, PreferenceValue value) {
  // Copied before the wait, since this object may be gone when the write finishes.
  Logger log = log_;
  const bool written = co_await store_.set(key, std::move(value));
  if (!written) log.warning(QStringLiteral("could not save the region selection: ") + key);
}

QCoro::Task<> RegionSelection::selectedRegionPersistor(QString uid) {
  QPointer<RegionSelection> self(this);
  co_await store(kUidKey, uid);
  if (!self) co_return;
  co_await store(kIsAutoKey, false);
}

QCoro::Task<> RegionSelection::selectedRegionFullPersistor(Region region) {
  QPointer<RegionSelection> self(this);
  const Json stored = region.toStoredJson();
  co_await store(kRegionKey, QString::fromStdString(stored.dump()));
  if (!self) co_return;
  // Taken from the stored form, not from region.isAutoSelected, so a listed region is always saved
  // as not automatic.
  const bool isAuto = stored.contains("is_auto_selected") && stored["is_auto_selected"].is_boolean() &&
                      stored["is_auto_selected"].get<bool>();
  co_await store(kIsAutoKey, isAuto);
}

QCoro::Task<> RegionSelection::selectAutoRegion() {
  const quint64 choice = choose(QString::fromLatin1(Region::autoUid));
  QPointer<RegionSelection> self(this);
  if (!co_await awaitTurnToWrite(choice) || !self) co_return;
  co_await store(kUidKey, QString::fromLatin1(Region::autoUid));
  if (!self) co_return;
  co_await store(kIsAutoKey, true);
  if (!self) co_return;
  // Also writes the automatic flag again, and it stays true because "auto_0" has no list prefix.
  co_await selectedRegionFullPersistor(Region::autoRegion());
  if (!self) co_return;
  endWrite();
}

QCoro::Task<> RegionSelection::selectRegion(Region region) {
  const quint64 choice = choose(region.uid);
  QPointer<RegionSelection> self(this);
  if (!co_await awaitTurnToWrite(choice) || !self) co_return;
  co_await selectedRegionPersistor(region.uid);
  if (!self) co_return;
  co_await selectedRegionFullPersistor(region);
  if (!self) co_return;
  endWrite();
  // The stored copy now matches the uid, so a region found in neither list can be resolved too.
  recompute();
}

QCoro::Task<> RegionSelection::selectAutoRegionWhenNone() {
  // A choice made in this run, even one still being written, is not "none".
  if (selectedUid_) co_return;
  const std::optional<QString> saved = savedRegionUid();
  if (saved && !saved->isEmpty()) co_return;
  co_await selectAutoRegion();
}

// Sets the uid before recompute, which reads it, and returns a number by which awaitTurnToWrite
// recognizes an overtaken choice.
quint64 RegionSelection::choose(const QString& uid) {
  selectedUid_ = uid;
  recompute();
  return ++choices_;
}

// Waiters test writing_ again after each wake, as another may have taken the turn. If choice 1 is
// writing while 2 and 3 wait, 2 returns false because choices_ is 3, and 3 gets the turn. A caller
// that receives true must finish with endWrite, or later choices keep waiting.
QCoro::Task<bool> RegionSelection::awaitTurnToWrite(quint64 choice) {
  QPointer<RegionSelection> self(this);
  while (self && writing_) co_await nextChange(&writeEnded_);
  // A later choice writes its own entries; this one's are already stale.
  if (!self || choice != choices_) co_return false;
  writing_ = true;
  co_return true;
}

void RegionSelection::endWrite() {
  // Cleared before the signal, because the waiters it wakes test this flag.
  writing_ = false;
  emit writeEnded_.changed();
}

}  // namespace quorvel
