/*
 * Checks executable_dir and load_library_symbol against what the system reports directly. The
 * folder must equal the running module's path cut at its last backslash. A symbol found in
 * kernel32.dll must be the address GetProcAddress gives. A missing symbol must give a message
 * naming the symbol and the library, and a missing library must give the system's error number in
 * its text.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "dynamic_library.h"
#include "wide_text.h"

namespace tovrelunka {
namespace {

TEST(Library, ExecutableFolderAndSymbols) {
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path = from_wide({self, n});
  auto dir = executable_dir();
  ASSERT_TRUE(dir) << dir.error().text;
  // The expected folder is everything before the last backslash, so it carries no trailing
  // separator.
  EXPECT_EQ(*dir, path.substr(0, path.find_last_of('\\')));

  wchar_t system[MAX_PATH];
  UINT m = ::GetSystemDirectoryW(system, MAX_PATH);
  const std::string kernel = from_wide({system, m}) + "\\kernel32.dll";
  auto symbol = load_library_symbol(kernel, "GetTickCount64");
  ASSERT_TRUE(symbol) << symbol.error().text;
  // kernel32.dll is already mapped into every process, so loading it by its full path yields the
  // same module and therefore the same address.
  EXPECT_EQ(*symbol, reinterpret_cast<void*>(
                         ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));

  auto missing_symbol = load_library_symbol(kernel, "no_such_symbol");
  ASSERT_FALSE(missing_symbol);
  EXPECT_EQ(missing_symbol.error().text, "symbol no_such_symbol not found in " + kernel);

  auto missing_library = load_library_symbol(*dir + "\\no-such-library.dll", "x");
  ASSERT_FALSE(missing_library);
  EXPECT_NE(missing_library.error().text.find("(os error 126)"), std::string::npos)
      << missing_library.error().text;
}

}  // namespace
}  // namespace tovrelunka
