#pragma once
// FeedbackListItem: one earlier report as the service lists it
// ("/api/feedback_list"), read strictly: a broken member refuses the whole
// list (naming it: "FeedbackListItem.content: expected a text").
//
//   id         "id"          number, truncated
//   userId     "user_id"     number, truncated
//   type       "type"        text (the label that was sent)
//   content    "content"     text
//   imgUrl     "img_url"     text, or absent/null
//   status     "status"      number; when absent: 2 if "reply" has a non-empty text form, else 0
//   reply      "reply"       text, or absent/null
//   createdAt  "created_at"  text, shown as it is
//   updatedAt  "updated_at"  text
//
// Status: 0 "已提交", 1 "处理中", 2 "已回复", anything else "未知".

#include "app/core/network/reply_failure.h"

#include "common/result/result.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct ApiResponse;

struct FeedbackListItem {
  qint64 id = 0;
  qint64 userId = 0;
  QString type;
  QString content;
  std::optional<QString> imgUrl;
  qint64 status = 0;
  std::optional<QString> reply;
  QString createdAt;
  QString updatedAt;

  bool operator==(const FeedbackListItem&) const = default;

  static Result<FeedbackListItem, QString> fromJson(const Json& object);

  enum class Tone { grey, amber, green };
  static QString statusLabel(qint64 status);
  static Tone statusTone(qint64 status);

  // The picture addresses of a report: a text that starts with "[" (after
  // trimming) is a JSON list whose non-null elements with a non-empty text
  // form are the addresses; any other text (or a list that does not decode)
  // is one address. Nothing for an absent or empty text.
  static QStringList imageUrls(const std::optional<QString>& imgUrl);
};

// The reports in the service's order. A refused reply gives its message; a
// list with an element that is no object or breaks a rule is unreadable;
// data that is no list gives an empty list.
Result<QList<FeedbackListItem>, ReplyFailure> readFeedbackList(const ApiResponse& reply);

}  // namespace quorvel
