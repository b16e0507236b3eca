/*
 * POSIX side of the file writes: both opens share one helper, and write_once repeats only
 * interrupted calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files.h"
#include "process.h"

namespace tovrelunka {
namespace {

Result<FileHandle> open_with(const std::string& path, int flags) {
  int fd;
  do {
    // O_CLOEXEC keeps started programs from inheriting the file; the 0666 mode is narrowed further
    // by the process umask.
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  return FileHandle(fd);
}

}  // namespace

Result<FileHandle> open_for_append(const std::string& path) { return open_with(path, O_APPEND); }

Result<FileHandle> open_for_replace(const std::string& path) { return open_with(path, O_TRUNC); }

Result<std::size_t> write_once(FileHandle& file, std::string_view bytes) {
  if (!file.valid()) return fail(os_error_text(EBADF));
  for (;;) {
    ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    // A partial count is answered as it is, and write_all writes the rest.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

}  // namespace tovrelunka
