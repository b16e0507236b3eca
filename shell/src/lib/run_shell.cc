#include "shell/src/lib/run_shell.h"

#include <cstdio>

#include "core/dynamic_library.h"
#include "core/startup.h"
#include "core/window_shell_abi.h"

namespace tovrelunka {
namespace {

Result<int> load_and_run_window_shell(const ShellConfig& config, int argc, char** argv) {
  auto dir = executable_dir();
  if (!dir) return fail("cannot locate the program's folder: " + dir.error().text);
  auto entry = load_library_symbol(*dir + "/" + WINDOW_SHELL_LIBRARY, WINDOW_SHELL_ENTRY);
  if (!entry) return fail("cannot load the window shell: " + entry.error().text);
  WindowShellArgs args;
  args.config = &config;
  args.argc = argc;
  args.argv = argv;
  return reinterpret_cast<WindowShellEntry>(*entry)(args);
}

}  // namespace

int run_shell(int argc, char** argv) {
  StartupHooks hooks;
  hooks.run_window_shell = [&](const ShellConfig& config) {
    return load_and_run_window_shell(config, argc, argv);
  };
  return run_startup(hooks, stderr);
}

}  // namespace tovrelunka
