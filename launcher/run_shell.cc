#include "launcher/run_shell.h"

#include <cstdio>
#include <vector>

#include "dynamic_library.h"
#include "plain_config.h"
#include "single_instance.h"
#include "startup.h"
#include "window_shell_abi.h"
#include "test_events.h"

namespace tovrelunka {
namespace {

// Loads the window shell library and runs it. Only plain data crosses
// (core/app/window_shell_abi.h): the library has its own copy of the core and
// the shared C++ runtime, this launcher the static one. The configuration
// goes over as C data, the hand-over server, when this copy has one, as its
// descriptors.
Result<int> load_and_run_window_shell(const ShellConfig& config, int argc, char** argv,
                                      std::unique_ptr<HandoverServer>& server) {
  auto dir = executable_dir();
  if (!dir) return fail("cannot locate the program's folder: " + dir.error().text);
  auto entry = load_library_symbol(*dir + "/" + TOVRELUNKA_WINDOW_SHELL_LIBRARY,
                                    TOVRELUNKA_WINDOW_SHELL_ENTRY);
  if (!entry) return fail("cannot load the window shell: " + entry.error().text);
  HandoverServer::Descriptors endpoint;
  if (server) endpoint = HandoverServer::release(std::move(server));
  char error[1024] = "";
  const PlainShellConfig plain(config);
  tovrelunka_window_shell_start start{};
  start.argc = argc;
  start.argv = argv;
  start.config = &plain.get();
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
  // A test build's events descriptor (core/test_events.h) is no argument
  // to hand over; the window shell takes it for itself.
  std::vector<char*> handover_argv(argv, argv + argc + 1);
  const int handover_argc = remove_test_events_argument(argc, handover_argv.data());
  auto guard = claim_or_hand_over(
      APP_IDENTIFIER, handover_for_this_process(handover_argc, handover_argv.data()), options);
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

  // The configuration is built here, before the toolkit loads, and handed
  // to the window shell library.
  StartupHooks hooks;
  hooks.run_window_shell = [&](const ShellConfig& config) {
    return load_and_run_window_shell(config, argc, argv, server);
  };
  return run_startup(hooks, stderr);
}

}  // namespace tovrelunka
