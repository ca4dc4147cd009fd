#pragma once
// openUserOnlyAppend: creates `path`, or empties the file already there, and
// opens it for appending, readable and writable by this user only (mode
// 0600; on Windows an ACL granting this user alone). A file that was already
// there is restricted too (best effort, as for a new file's mode on POSIX).
// Every write goes to the current end of the file, so that a truncation by
// another handle leaves no gap of zero bytes; bytes are written as given (no
// line-end translation). Gives nullptr when the file cannot be opened. No Qt:
// the log printers use it for the log files.

#include <cstdio>
#include <filesystem>

namespace quorvel {

std::FILE* openUserOnlyAppend(const std::filesystem::path& path);

}  // namespace quorvel
