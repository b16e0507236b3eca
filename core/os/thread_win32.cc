#include <windows.h>
// This builds on windows.h.
#include <process.h>

#include <memory>

#include "thread.h"
#include "wide_text.h"

namespace tovrelunka {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> job;
};

unsigned __stdcall thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  name_this_thread(start->name);
  start->job();
  return 0;
}

}  // namespace

void name_this_thread(const std::string& name) {
  // The name shows in debuggers and crash reports; a system without the
  // call simply keeps the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
    if (set) set(::GetCurrentThread(), to_wide(name).c_str());
  }
}

Status run_on_thread_and_wait(std::size_t stack_bytes, const std::string& name,
                              std::function<void()> job) {
  auto* start = new ThreadStart{name, std::move(job)};
  // The C runtime's thread start, so that the runtime's per-thread data is
  // set up; the size is the stack's reservation, not only its first commit.
  auto handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, start,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    DWORD error = ::GetLastError();
    delete start;
    return fail(windows_error_text(error));
  }
  auto thread = reinterpret_cast<HANDLE>(handle);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

}  // namespace tovrelunka
