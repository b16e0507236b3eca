// Small helpers for the Windows tests: temporary folders, whole-file reads
// and writes, environment variables. Test code only.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "wide_text.h"

namespace tovrelunka::testing {

// A fresh folder under the system's temporary folder, removed with its
// content when the test ends. Paths are UTF-8 with backslashes.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    std::wstring path =
        std::wstring(base) + L"tovrelunka-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter.fetch_add(1));
    ::CreateDirectoryW(path.c_str(), nullptr);
    path_ = from_wide(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(to_wide(path_)), ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

inline std::filesystem::path native(const std::string& utf8) {
  return std::filesystem::path(to_wide(utf8));
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(native(path), std::ios::binary | std::ios::trunc) << content;
}

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool copy_file(const std::string& from, const std::string& to) {
  return ::CopyFileW(to_wide(from).c_str(), to_wide(to).c_str(), FALSE) != 0;
}

// Sets (or, with nullopt, unsets) an environment variable and puts the old
// value back when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(to_wide(name)) {
    wchar_t buffer[32768];
    DWORD n = ::GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
    if (n != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buffer, n);
    ::SetEnvironmentVariableW(name_.c_str(), value ? to_wide(*value).c_str() : nullptr);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

}  // namespace tovrelunka::testing
