/*
 * Windows side: finds the executable's folder through GetModuleFileNameW, converted to UTF-8, and
 * looks up symbols through LoadLibraryExW and GetProcAddress without freeing the module.
 */
#include <windows.h>

#include "dynamic_library.h"
#include "wide_text.h"

namespace tovrelunka {

Result<std::string> executable_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return fail(windows_error_text(::GetLastError()));
    // A truncated path fills the buffer exactly, so n equal to the size means another try with
    // double the room.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Either separator counts; "C:\app\x.exe" gives "C:\app".
  auto cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return fail("the executable's path has no folder");
  return from_wide(path.substr(0, cut));
}

Result<void*> load_library_symbol(const std::string& path, const char* symbol) {
  // Dependencies are looked up beside the library itself and in the system
  // folders, never in the working folder.
  HMODULE module =
      ::LoadLibraryExW(to_wide(path).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // The error text ends with the path, so it shows which library failed to load.
  if (module == nullptr) return fail(windows_error_text(::GetLastError()) + ": " + path);
  auto address = reinterpret_cast<void*>(::GetProcAddress(module, symbol));
  if (address == nullptr) return fail(std::string("symbol ") + symbol + " not found in " + path);
  return address;
}

}  // namespace tovrelunka
