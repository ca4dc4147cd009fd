#include "user_only_file.h"

#include <fcntl.h>
#include <io.h>

#include "user_only_win32.h"

namespace quorvel {

std::FILE* openUserOnlyAppend(const std::filesystem::path& path) {
  UserOnlySecurity security;
  if (!security.attributes()) return nullptr;
  // Shared for reading, and for writing and deleting: the log repository
  // empties or removes the file while it is open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            security.attributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // CREATE_ALWAYS keeps the access list of a file that was already there.
  security.applyTo(file);
  // _O_APPEND: the C runtime moves to the end of the file before every write.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (fd == -1) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "ab");
  if (!stream) _close(fd);
  return stream;
}

}  // namespace quorvel
