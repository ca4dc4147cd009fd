#pragma once
// ConfigOptionRepository: gives the option record to the connection code.
//
// getFullSingboxConfigOption() is the current value of
// ConfigOptions::singboxConfigOptions(), or ConfigOptionFailure.unexpected
// when it cannot be assembled (for example before the preference store is
// open, or when assembling it failed).

#include "../model/config_option_failure.h"
#include "../model/singbox_config_option.h"
#include "../../../core/utils/app_scope.h"
#include "common/result/result.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class ConfigOptionRepository {
 public:
  virtual ~ConfigOptionRepository() = default;
  virtual QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>> getFullSingboxConfigOption() = 0;
};

class ConfigOptionRepositoryImpl : public ConfigOptionRepository {
 public:
  explicit ConfigOptionRepositoryImpl(AppScope& scope) : scope_(scope) {}
  QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>> getFullSingboxConfigOption() override;

 private:
  AppScope& scope_;
};

}  // namespace quorvel
