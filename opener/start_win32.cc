// "start": opens one http or https address with the user's default browser
// through the shell's registered handler for the address's scheme, and
// reports whether the shell accepted it.
//
//   start.exe <address>
//
// Exit status: 0 when the shell accepted the address; 2 for a wrong argument
// list or an address that is not http or https; 1 when the shell could not
// open it. Every failure writes one line to standard error.
//
// A program of the graphical subsystem: started by the window program, which
// has no console, a console program would flash a console window of its own.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// These build on windows.h.
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "wide_text.h"

namespace {

constexpr int kExitOpened = 0;
constexpr int kExitHandlerFailed = 1;
constexpr int kExitUsage = 2;

// Written straight to the standard error handle: the program has no console
// of its own (see below), only the handles its caller gave it.
int complain(int status, const std::string& message) {
  std::string line = "start: " + message + "\n";
  DWORD written = 0;
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE)
    ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return status;
}

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_web_address(std::wstring_view address) {
  std::wstring_view rest;
  if (starts_with_ignoring_case(address, L"https://")) {
    rest = address.substr(8);
  } else if (starts_with_ignoring_case(address, L"http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  if (rest.empty()) return false;
  // A line break or other control character has no place in an address and
  // could be read as a second item by the handler.
  for (wchar_t c : address)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

int main() {
  // The wide command line: the address may hold any Unicode character, which
  // the narrow argument vector would squeeze through the ANSI code page.
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return complain(kExitHandlerFailed, "cannot read the command line");
  if (argc != 2)
    return complain(kExitUsage, "expected exactly one argument, an http or https address");
  const std::wstring address = argv[1];
  ::LocalFree(argv);
  if (!is_web_address(address))
    return complain(kExitUsage, "only http and https addresses are opened");

  // The shell may hand the address to a handler that uses COM.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // A value above 32 means the shell accepted the address; anything else is
  // one of its error codes, with the system's error number set as well.
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    DWORD error = ::GetLastError();
    if (error == ERROR_SUCCESS) error = static_cast<DWORD>(result);
    return complain(kExitHandlerFailed,
                    "the shell could not open the address: " +
                        tovrelunka::windows_error_text(error));
  }
  return kExitOpened;
}
