// Plain file writes on Windows. Paths are UTF-8 and opened with the wide
// functions; bytes go to the file as they are (no line-end translation, no
// byte-order mark). A file opened for appending has append access only, so
// that the system puts every write at the end of the file as it is at that
// moment, even with other writers.
#include <windows.h>

#include "files.h"
#include "process.h"
#include "wide_text.h"

namespace tovrelunka {
namespace {

Result<FileHandle> open_with(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE h = ::CreateFileW(to_wide(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windows_error_text(::GetLastError()));
  return FileHandle(h);
}

}  // namespace

Result<FileHandle> open_for_append(const std::string& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end.
  return open_with(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
}

Result<FileHandle> open_for_replace(const std::string& path) {
  return open_with(path, GENERIC_WRITE, CREATE_ALWAYS);
}

Result<std::size_t> write_once(FileHandle& file, std::string_view bytes) {
  if (!file.valid()) return fail(windows_error_text(ERROR_INVALID_HANDLE));
  HANDLE h = file.get();
  DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr))
    return fail(windows_error_text(::GetLastError()));
  return static_cast<std::size_t>(written);
}

}  // namespace tovrelunka
