#include "shell/src/lib/run_shell.h"

#include <cstdio>

#include "core/dynamic_library.h"
#include "core/single_instance.h"
#include "core/startup.h"
#include "core/window_shell_abi.h"

namespace tovrelunka {
namespace {

Result<int> load_and_run_window_shell(const ShellConfig& config, int argc, char** argv,
                                      std::unique_ptr<HandoverServer>* server) {
  auto dir = executable_dir();
  if (!dir) return fail("cannot locate the program's folder: " + dir.error().text);
  auto entry = load_library_symbol(*dir + "/" + WINDOW_SHELL_LIBRARY, WINDOW_SHELL_ENTRY);
  if (!entry) return fail("cannot load the window shell: " + entry.error().text);
  WindowShellArgs args;
  args.config = &config;
  args.argc = argc;
  args.argv = argv;
  args.handover_server = server;
  return reinterpret_cast<WindowShellEntry>(*entry)(args);
}

}  // namespace

int run_shell(int argc, char** argv) {
  // One copy per user session. This runs before anything else, and before
  // the toolkit is loaded, so that a later copy costs little more than a
  // socket round trip: it hands its arguments over and ends.
  std::unique_ptr<HandoverServer> server;
  const GuardOptions options;
  auto guard =
      claim_or_hand_over(APP_IDENTIFIER, handover_for_this_process(argc, argv), options);
  if (guard) {
    for (const auto& note : guard->notes) {
      std::string line = "single instance: " + note + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (guard->role == InstanceRole::Later) return 0;
    if (guard->role == InstanceRole::Unanswered) {
      // The running copy is stopped or stuck. A second window would compete
      // with it (and could act on the same link twice): end instead.
      std::string line = "single instance: the running copy did not answer within " +
                         std::to_string(options.ack_timeout.count() / 1000) +
                         " s; nothing was handed over\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      return EXIT_HANDOVER_UNANSWERED;
    }
    server = std::move(guard->server);  // empty for an independent copy
  } else {
    // Neither a claim nor a hand-over could be made safely: run on our own.
    std::string line = "single instance: " + guard.error().text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  StartupHooks hooks;
  hooks.run_window_shell = [&](const ShellConfig& config) {
    return load_and_run_window_shell(config, argc, argv, &server);
  };
  return run_startup(hooks, stderr);
}

}  // namespace tovrelunka
