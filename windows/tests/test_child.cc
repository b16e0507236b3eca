// A small program that the Windows tests start through the process
// launcher. What it does is chosen by its first argument:
//   args           writes each argument after the first on a line of its own
//                  (UTF-8, from the wide command line), then its own path
//   exit N         ends with exit code N
//   flood N        writes N bytes to standard output and N to standard error,
//                  alternating in small pieces, then ends with 0
//   stdin          writes the number of bytes it could read from standard input
//   sleep MS       sleeps, then ends with 0
//   parent MS      starts "sleep MS" as a child of its own, writes the
//                  child's process id, then sleeps too
//   guard ID ...   runs the single-instance guard for ID and writes the role
//                  it got ("first", "later", "independent", "unanswered" or
//                  "error: ...");
//                  with "hold" as the third argument a first copy then waits
//                  for ever, holding its claim, until it is killed
#include <windows.h>
// This builds on windows.h.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "single_instance.h"

namespace {

std::string utf8(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.empty() ? 0 : out.size() - 1);
  return out;
}

void put(HANDLE h, const std::string& s) {
  DWORD n = 0;
  ::WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (argc < 2) return 100;
  std::wstring mode = argv[1];
  if (mode == L"args") {
    std::string text;
    for (int i = 2; i < argc; ++i) text += utf8(argv[i]) + "\n";
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    text += utf8(self) + "\n";
    put(out, text);
    return 0;
  }
  if (mode == L"exit" && argc == 3) return _wtoi(argv[2]);
  if (mode == L"flood" && argc == 3) {
    long total = _wtol(argv[2]);
    std::string piece(4096, 'o');
    std::string epiece(4096, 'e');
    for (long done = 0; done < total; done += 4096) {
      std::size_t n = static_cast<std::size_t>(std::min<long>(4096, total - done));
      put(out, piece.substr(0, n));
      put(err, epiece.substr(0, n));
    }
    return 0;
  }
  if (mode == L"stdin") {
    char buf[4096];
    DWORD n = 0, total = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0)
      total += n;
    put(out, std::to_string(total));
    return 0;
  }
  if (mode == L"parent" && argc == 3) {
    // Starts another copy of itself that sleeps (as an opener starts a
    // browser), writes that copy's process id and sleeps too.
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" sleep " + argv[2];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
      return 1;
    put(out, std::to_string(info.dwProcessId));
    ::CloseHandle(out);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ::Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (mode == L"sleep" && argc == 3) {
    ::Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (mode == L"guard" && argc >= 3) {
    tovrelunka::GuardOptions options;
    options.ack_timeout = std::chrono::seconds(20);
    auto outcome = tovrelunka::claim_or_hand_over(
        utf8(argv[2]), tovrelunka::handover_for_this_process(0, nullptr), options);
    if (!outcome) {
      put(out, "error: " + outcome.error().text);
      return 1;
    }
    switch (outcome->role) {
      case tovrelunka::InstanceRole::First:
        put(out, "first");
        if (argc >= 4 && std::wstring(argv[3]) == L"hold") ::Sleep(INFINITE);
        break;
      case tovrelunka::InstanceRole::Later:
        put(out, "later");
        break;
      case tovrelunka::InstanceRole::Independent:
        put(out, "independent");
        break;
      case tovrelunka::InstanceRole::Unanswered:
        put(out, "unanswered");
        break;
    }
    return 0;
  }
  return 100;
}
