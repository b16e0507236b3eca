/*
 * Checks run_startup's exit statuses and messages. A failing configuration builder, whether it
 * returns an error or throws, yields 101 with two lines and never reaches the shell. The builder
 * runs off the main thread, and the shell's status or error passes through.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include "test_helpers.h"
#include <pthread.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tovrelunka {
namespace {

using testing::CapturedStream;

TEST(Startup, FailingConfigurationBuilderEndsWith101AndNoWindow) {
  struct Case {
    const char* name;
    std::function<Result<ShellConfig>()> builder;
    const char* worker_line;
  };
  const Case cases[] = {
      {"error value", [] { return Result<ShellConfig>(fail("out of constants")); },
       "thread 'generated-config' failed: out of constants\n"},
      {"exception", []() -> Result<ShellConfig> { throw std::runtime_error("boom"); },
       "thread 'generated-config' failed: boom\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStream err;
    bool shell_ran = false;
    StartupHooks hooks;
    hooks.build_config = c.builder;
    hooks.run_window_shell = [&](const ShellConfig&) -> Result<int> {
      shell_ran = true;
      return 0;
    };
    // Two lines are expected: the worker's own, then the main thread's closing one.
    EXPECT_EQ(run_startup(hooks, err.get()), 101);
    EXPECT_FALSE(shell_ran);
    EXPECT_EQ(err.text(), std::string(c.worker_line) +
                              "the generated configuration failed during its creation\n");
  }
}

TEST(Startup, BuildsConfigOnNamedWorkerWithLargeStack) {
  std::string thread_name;
  size_t stack = 0;
  bool on_main = true;
  pthread_t main_thread = pthread_self();
  StartupHooks hooks;
  // These checks run inside the builder, on the worker, and their results are read only after
  // run_startup has returned. pthread_getname_np and pthread_getattr_np are GNU extensions.
  hooks.build_config = [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    on_main = pthread_equal(pthread_self(), main_thread);
    return build_shell_config();
  };
  std::string title;
  hooks.run_window_shell = [&](const ShellConfig& c) -> Result<int> {
    title = main_window_settings(c).title;
    return 0;
  };
  CapturedStream err;
  EXPECT_EQ(run_startup(hooks, err.get()), 0);
  EXPECT_EQ(err.text(), "");
  EXPECT_FALSE(on_main);
  EXPECT_EQ(thread_name, "generated-confi");  // the system keeps 15 bytes
  // At least the asked size, since the system may round the stack up.
  EXPECT_GE(stack, CONFIG_THREAD_STACK_BYTES);
  EXPECT_EQ(title, "Tovrelunka Rizi");
}

TEST(Startup, WindowShellStatusAndFailure) {
  StartupHooks hooks;
  // build_config keeps its default, build_shell_config.
  hooks.run_window_shell = [](const ShellConfig&) -> Result<int> { return 7; };
  CapturedStream err;
  EXPECT_EQ(run_startup(hooks, err.get()), 7);

  hooks.run_window_shell = [](const ShellConfig&) -> Result<int> {
    return fail("no display");
  };
  // A fresh capture, so the second run's text is checked on its own.
  CapturedStream err2;
  EXPECT_EQ(run_startup(hooks, err2.get()), 1);
  EXPECT_EQ(err2.text(), "error while running the application: no display\n");
}

}  // namespace
}  // namespace tovrelunka
