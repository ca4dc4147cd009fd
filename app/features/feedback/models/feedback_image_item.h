#pragma once
// FeedbackImageItem: one screenshot attached to a report. Every change
// replaces the item; `id` stays with the picture for its life, so an upload
// that ends writes to its own picture even when others were removed
// meanwhile.
//
//   uploading   an upload of it runs
//   url         the public address once uploaded
//   failed      the upload ended without an address (the user removes it or
//               sends the report without it)

#include <QString>

#include <optional>

namespace quorvel {

struct FeedbackImageItem {
  quint64 id = 0;
  QString file;  // the picked local file
  bool uploading = false;
  std::optional<QString> url;
  bool failed = false;

  QString fileName() const;
  bool operator==(const FeedbackImageItem&) const = default;
};

}  // namespace quorvel
