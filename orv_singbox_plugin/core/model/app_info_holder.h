#pragma once
// AppInfoEntityHolder: the core service's AppInfoEntity of the running
// application, built once per process (start-up stage "app info").

#include "app_info_entity.h"
#include "../utils/app_scope.h"

namespace quorvel {

class AppInfoEntityHolder {
 public:
  explicit AppInfoEntityHolder(AppScope& scope) : value_(AppInfoEntity::current(environmentOf(scope))) {}
  const AppInfoEntity& value() const { return value_; }

 private:
  static Environment environmentOf(AppScope& scope) {
    try {
      return environmentFromName(scope.pluginEnvironment());
    } catch (const std::logic_error&) {
      return Environment::prod;
    }
  }
  AppInfoEntity value_;
};

}  // namespace quorvel
