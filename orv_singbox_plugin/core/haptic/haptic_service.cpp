/*
 * Takes the service's starting state from the stored preference once, at construction.
 */
#include "haptic_service.h"

#include "../preferences/preference_store_handle.h"

namespace quorvel {

namespace {

// A missing value, one that is not a bool and a store that throws a standard exception all count
// as on.
bool storedFlag(AppScope& scope) {
  try {
    auto stored = scope.get<PreferenceStoreHandle>().store().get(QStringLiteral("haptic_feedback"));
    if (stored) {
      if (const bool* flag = std::get_if<bool>(&*stored)) return *flag;
    }
  } catch (const std::exception&) {
  }
  return true;
}

}  // namespace

HapticService::HapticService(AppScope& scope) : StateHolder<bool>(storedFlag(scope)) {}

}  // namespace quorvel
