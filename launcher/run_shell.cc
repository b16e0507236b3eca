#include "launcher/run_shell.h"

#include <cstdio>

#include "dynamic_library.h"
#include "single_instance.h"
#include "startup.h"
#include "window_shell_abi.h"

namespace tovrelunka {
namespace {

// Loads the window shell library and runs it. Only plain data crosses
// (core/app/window_shell_abi.h): the library has its own copy of the core and
// the shared C++ runtime, this launcher the static one. The hand-over
// server, when this copy has one, goes over as its descriptors.
Result<int> load_and_run_window_shell(int argc, char** argv,
                                      std::unique_ptr<HandoverServer>& server) {
  auto dir = executable_dir();
  if (!dir) return fail("cannot locate the program's folder: " + dir.error().text);
  auto entry = load_library_symbol(*dir + "/" + TOVRELUNKA_WINDOW_SHELL_LIBRARY,
                                    TOVRELUNKA_WINDOW_SHELL_ENTRY);
  if (!entry) return fail("cannot load the window shell: " + entry.error().text);
  HandoverServer::Descriptors endpoint;
  if (server) endpoint = HandoverServer::release(std::move(server));
  char error[1024] = "";
  tovrelunka_window_shell_start start{};
  start.argc = argc;
  start.argv = argv;
  start.claim_fd = endpoint.claim_fd;
  start.endpoint_fd = endpoint.listener_fd;
  start.endpoint_path = endpoint.endpoint.empty() ? nullptr : endpoint.endpoint.c_str();
  start.error = error;
  start.error_size = sizeof error;
  int status = 0;
  if (reinterpret_cast<tovrelunka_window_shell_entry>(*entry)(&start, &status) != 0)
    return fail(error[0] != '\0' ? error : "the window shell did not start");
  return status;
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

  // The configuration is built and checked here, before the toolkit loads;
  // the library builds its own from the same compiled-in settings.
  StartupHooks hooks;
  hooks.run_window_shell = [&](const ShellConfig&) {
    return load_and_run_window_shell(argc, argv, server);
  };
  return run_startup(hooks, stderr);
}

}  // namespace tovrelunka
