#pragma once
// Pure readers of the service's replies about devices.
//
//   readDeviceList(reply)  "/api/device_list": the devices in the service's
//                          order. A refusal gives its message. The data is a
//                          list, or a text holding one in JSON; no data (or an
//                          empty text) is an empty list; anything else is
//                          unreadable. Elements that are no objects are
//                          dropped.
//   readDeviceRule(reply)  "/api/device_rule": the limit as text. A refusal
//                          gives its message. Data that is an object gives its
//                          "value" in text form ("" without one), a text gives
//                          itself, anything else "".

#include "app/core/network/reply_failure.h"
#include "app/features/devices/models/device_model.h"

#include "common/result/result.h"

#include <QList>
#include <QString>

namespace quorvel {

struct ApiResponse;

Result<QList<DeviceModel>, ReplyFailure> readDeviceList(const ApiResponse& reply);
Result<QString, ReplyFailure> readDeviceRule(const ApiResponse& reply);

}  // namespace quorvel
