/*
 * Replaces a file with POSIX calls in a strict order: create, restrict, write, flush, close,
 * rename. The target changes only at the last step, and failures after creation go through fail,
 * which removes the temporary file.
 */
#include "atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel {

std::string replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::string target = path.string();
  const std::string temp = target + ".tmp";
  auto fail = [&](const char* step) {
    // Built before the unlink, which could overwrite errno.
    std::string text = std::string(step) + " " + temp + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return text;
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  // A file left by an earlier run keeps its mode through O_TRUNC.
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return fail("cannot restrict");
  }
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // One write may take only part of the data: with 10 bytes left and 4 written, the loop goes on
    // with 6.
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("cannot write");
    }
    data += n;
    left -= std::size_t(n);
  }
  if (::fdatasync(fd) != 0) {
    ::close(fd);
    return fail("cannot flush");
  }
  if (::close(fd) != 0) return fail("cannot close");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot rename");
  return {};
}

}  // namespace quorvel
