// The program's start-up sequence, toolkit-free: build the configuration on
// its own worker thread, then hand it to the window shell. The window shell
// is a hook so that tests (and a failing configuration builder) can be
// injected without a display.
#pragma once

#include <cstdio>
#include <functional>

#include "config.h"
#include "result.h"

namespace tovrelunka {

inline constexpr int EXIT_CONFIG_FAILED = 101;
// A later copy whose hand-over the running copy did not take in time.
inline constexpr int EXIT_HANDOVER_UNANSWERED = 1;
inline constexpr char CONFIG_THREAD_NAME[] = "generated-config";

struct StartupHooks {
  std::function<Result<ShellConfig>()> build_config = build_shell_config;
  // Builds the application from the configuration and runs its event loop;
  // answers the loop's exit status, or an error when the application could
  // not be built.
  std::function<Result<int>(const ShellConfig&)> run_window_shell;
};

// Runs start-up and answers the process's exit status. Fatal messages are
// written to `err`.
int run_startup(const StartupHooks& hooks, std::FILE* err);

}  // namespace tovrelunka
