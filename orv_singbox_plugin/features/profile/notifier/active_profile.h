#pragma once
// ActiveProfile: the active profile (or none), following the database. A
// failure of the feed becomes the holder's error (the failure's text form).
//
// Auto-disposed: get it with scope.watch<ActiveProfile>().

#include "../data/profile_repository.h"
#include "../../../core/utils/async_value.h"
#include "../../../core/utils/state_holder.h"

#include <memory>
#include <optional>

namespace quorvel {

using ActiveProfileValue = AsyncValue<std::optional<ProfileEntity>>;

class ActiveProfile : public StateHolder<ActiveProfileValue> {
 public:
  explicit ActiveProfile(ProfileRepository& repository);
  explicit ActiveProfile(AppScope& scope);
  ~ActiveProfile() override;

  // The first value: the profile or none; throws the holder's error.
  QCoro::Task<std::optional<ProfileEntity>> first();

 private:
  void refresh();

  std::unique_ptr<WatchedQuery> query_;
};

}  // namespace quorvel
