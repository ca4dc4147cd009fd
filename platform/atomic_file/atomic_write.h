#pragma once
// replaceFileAtomically: replaces `path` with `bytes` so that a reader (or
// the next start after a crash) sees either the old or the new content, never
// a mix. The bytes go to "<path>.tmp", readable and writable by this user
// only (mode 0600; on Windows an ACL granting this user alone), are flushed
// to disk, and the temporary file then replaces the target (rename; on
// Windows MoveFileExW with write-through). Returns an error text, empty on
// success; on failure the old file is left as it was. No Qt: the core
// library uses it too.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

std::string replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvel
