/*
 * Answers each request from the record that ConfigOptions already keeps, turning its three
 * possible states into a success or a failure, without suspending.
 */
#include "config_option_repository.h"

#include "config_options.h"
#include "../../../core/utils/async.h"

namespace quorvel {

namespace {

Result<SingboxConfigOption, ConfigOptionFailure> current(AppScope& scope) {
  using R = Result<SingboxConfigOption, ConfigOptionFailure>;
  // Getting ConfigOptions may build it on first use, which can throw; the catch turns that into a
  // failure as well.
  try {
    const AsyncValue<SingboxConfigOption>& value = scope.get<ConfigOptions>().singboxConfigOptions().value();
    if (const SingboxConfigOption* record = value.valueOrNull()) return R::success(*record);
    if (value.hasError()) return R::failure({value.errorMessage(), QString()});
    return R::failure({QStringLiteral("option record not loaded"), QString()});
  } catch (...) {
    return R::failure({QString::fromStdString(errorText(std::current_exception())), QString()});
  }
}

}  // namespace

QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>> ConfigOptionRepositoryImpl::getFullSingboxConfigOption() {
  co_return current(scope_);
}

}  // namespace quorvel
