// The window shell library's one exported entry point.
#include "core/window_shell_abi.h"
#include "shell/src/lib/window_shell.h"

extern "C" __attribute__((visibility("default"))) tovrelunka::Result<int>
tovrelunka_window_shell_run(const tovrelunka::WindowShellArgs& args) {
  if (args.abi_version != tovrelunka::WINDOW_SHELL_ABI_VERSION || !args.config) {
    return tovrelunka::fail("the window shell library does not match this program");
  }
  std::unique_ptr<tovrelunka::HandoverServer> server;
  if (args.handover_server) server = std::move(*args.handover_server);
  return tovrelunka::run_window_shell(*args.config, args.argc, args.argv, std::move(server));
}
