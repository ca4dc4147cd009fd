/*
 * Keeps the holder's value in step with a watched database query. The constructor opens the query,
 * and each change signal makes refresh() read the current row again and store it as data or as an
 * error text. Callers that need a settled value await first(), which waits while the holder is
 * loading.
 */
#include "active_profile.h"

#include "../../../core/logger/logger.h"
#include "../../../core/utils/async.h"

#include <qcoro/qcorosignal.h>

#include <QPointer>

namespace quorvel {

ActiveProfile::ActiveProfile(ProfileRepository& repository) {
  Logger(QStringLiteral("ActiveProfile")).debug(QStringLiteral("watching active profile"));
  query_ = repository.watchActiveProfile();
  QObject::connect(query_.get(), &WatchedQuery::changed, this, [this] { refresh(); });
  // The signal only announces later changes, so the present row is read once here.
  refresh();
}

ActiveProfile::ActiveProfile(AppScope& scope) : ActiveProfile(scope.get<ProfileRepositoryImpl>()) {}

ActiveProfile::~ActiveProfile() = default;

void ActiveProfile::refresh() {
  ActiveProfileEvent event = ProfileRepositoryImpl::activeProfileFrom(query_->current());
  if (event.ok()) {
    setValue(ActiveProfileValue::data(event.value()));
  } else {
    setValue(ActiveProfileValue::error(event.error().toString()));
  }
}

QCoro::Task<std::optional<ProfileEntity>> ActiveProfile::first() {
  // The holder may be destroyed during a wait; the pointer then turns null and the loop ends
  // before value() is touched.
  QPointer<ActiveProfile> self(this);
  while (self && value().isLoading()) co_await nextChange(this);
  if (!self) throw std::runtime_error("active profile disposed");
  if (value().hasError()) throw std::runtime_error(value().errorMessage().toStdString());
  co_return value().value();
}

}  // namespace quorvel
