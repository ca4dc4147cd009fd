#pragma once
// AddProfile: the entry point that adds a profile from what the user or the
// application handed in, either configuration text or a (deep) link.
//
// State: idle, loading, done or failed with the ProfileFailure. add() while
// loading is ignored. A new profile is made active when there is no active
// profile yet, else when "mark_new_profile_active" is set.
//
// Auto-disposed, kept 60 s after its last observer leaves: get it with
// AddProfile::observe(scope). Disposing cancels a running download.

#include "active_profile.h"
#include "../data/profile_repository.h"
#include "../../../core/utils/state_holder.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

struct AddProfileState {
  enum class Kind { idle, loading, done, failed };
  Kind kind = Kind::idle;
  std::optional<ProfileFailure> failure;

  static AddProfileState idle() { return {}; }
  static AddProfileState loading() { return {Kind::loading, {}}; }
  static AddProfileState done() { return {Kind::done, {}}; }
  static AddProfileState failed(ProfileFailure f) { return {Kind::failed, std::move(f)}; }
  bool operator==(const AddProfileState&) const = default;
};

class AddProfile : public StateHolder<AddProfileState>, public std::enable_shared_from_this<AddProfile> {
 public:
  static constexpr std::chrono::seconds keepAliveTime{60};

  AddProfile(ProfileRepository& repository, std::shared_ptr<ActiveProfile> activeProfile,
             std::function<bool()> markNewProfileActive);
  explicit AddProfile(AppScope& scope);
  ~AddProfile() override;

  // An observer handle of the scope's AddProfile; the holder stays alive
  // 60 s after the handle is released.
  static std::shared_ptr<AddProfile> observe(AppScope& scope);

  QCoro::Task<> add(QString rawInput, QString name);

 private:
  ProfileRepository& repository_;
  std::shared_ptr<ActiveProfile> activeProfile_;
  std::function<bool()> markNewProfileActive_;
  std::shared_ptr<CancelToken> token_;
};

}  // namespace quorvel
