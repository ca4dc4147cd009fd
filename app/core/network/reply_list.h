#pragma once
// ReplyList<T>: a list the service gives on a GET, read by a pure reader
// (a feature's models, e.g. readVipTypes), published as loading, the list, or the text to show
// when there is none. Nothing is asked before load(): the screen that shows
// the list calls it when it is first shown, and again on "重试".
//
//   load()     asks unless the list is loaded or being asked for: a failed
//              list is asked for again, a loaded one kept
//   reload()   asks again whatever the state; a newer ask wins
//
// The failure text is the service's message, or the list's fall-back text
// when the service gave none or sent an unreadable element (whose reason is
// logged, not shown).

#include "app/core/network/api_client.h"
#include "app/core/network/reply_failure.h"

#include "common/result/result.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/async_value.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace quorvel {

template <typename T>
class ReplyList : public StateHolder<AsyncValue<QList<T>>> {
 public:
  using Value = AsyncValue<QList<T>>;
  using Reader = Result<QList<T>, ReplyFailure> (*)(const ApiResponse&);

  void load() {
    if (asked_ && !this->value().hasError()) return;
    runDetached(reload());
  }

  QCoro::Task<> reload() {
    QPointer<ReplyList> self(this);
    asked_ = true;
    const quint64 generation = ++generation_;
    ApiClient* api = api_;
    const QString path = path_;
    const QString fallback = fallback_;
    const Reader reader = reader_;
    if (!this->value().isLoading()) this->setValue(Value::loading());
    Result<QList<T>, QString> read = Result<QList<T>, QString>::failure(fallback);
    try {
      ApiResponse response = co_await api->get(path);
      Result<QList<T>, ReplyFailure> list = reader(response);
      if (list.ok()) {
        read = Result<QList<T>, QString>::success(std::move(list).value());
      } else {
        const ReplyFailure& failure = list.error();
        if (self) self->log_.warning(QStringLiteral("loading %1 failed").arg(path), failure.toString());
        read = Result<QList<T>, QString>::failure(failure.textFor(fallback));
      }
    } catch (...) {
      read = Result<QList<T>, QString>::failure(QString::fromStdString(errorText(std::current_exception())));
    }
    if (!self || generation != generation_) co_return;
    if (read.ok()) {
      this->setValue(Value::data(std::move(read).value()));
    } else {
      this->setValue(Value::error(read.error()));
    }
  }

 protected:
  ReplyList(ApiClient& api, QString path, QString fallback, Reader reader)
      : api_(&api), path_(std::move(path)), fallback_(std::move(fallback)), reader_(reader) {}

 private:
  ApiClient* api_;
  QString path_;
  QString fallback_;
  Reader reader_;
  bool asked_ = false;
  quint64 generation_ = 0;
  Logger log_{QStringLiteral("ReplyList")};
};

}  // namespace quorvel
