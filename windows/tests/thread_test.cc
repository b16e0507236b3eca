#include "thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace tovrelunka {
namespace {

// Fills `bytes` of stack; with a 1 MiB default stack this overflows.
__attribute__((noinline)) int use_stack(std::size_t bytes) {
  auto* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<char>(i);
  return block[bytes / 2];
}

TEST(Thread, RunsTheJobOnAThreadWithTheGivenStack) {
  DWORD caller = ::GetCurrentThreadId();
  DWORD worker = caller;
  int result = -1;
  auto ran = run_on_thread_and_wait(8 * 1024 * 1024, "config", [&] {
    worker = ::GetCurrentThreadId();
    result = use_stack(6 * 1024 * 1024) >= -128 ? 1 : 0;
  });
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_NE(worker, caller);
  EXPECT_EQ(result, 1);  // the wait returned only after the job had ended
}

}  // namespace
}  // namespace tovrelunka
