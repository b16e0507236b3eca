/*
 * Runs start-up: the configuration hook runs on a named worker thread, then the window shell hook
 * runs on the calling thread with what the worker built. Any failure is written to `err` and
 * turned into an exit status.
 */
#include "startup.h"

#include <exception>
#include <optional>
#include <string>

#include "thread.h"

namespace tovrelunka {
namespace {

void write_line(std::FILE* err, const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), err);
  // Flushed at once, so each line reaches the stream even when the process ends right after.
  std::fflush(err);
}

}  // namespace

int run_startup(const StartupHooks& hooks, std::FILE* err) {
  std::optional<ShellConfig> config;
  auto job = [&] {
    // The worker reports its own failure as it happens; the main thread
    // then ends the process.
    try {
      auto built = hooks.build_config();
      if (built) {
        config = std::move(*built);
      } else {
        write_line(err, std::string("thread '") + CONFIG_THREAD_NAME +
                            "' failed: " + built.error().text);
      }
    } catch (const std::exception& e) {
      write_line(err, std::string("thread '") + CONFIG_THREAD_NAME + "' failed: " + e.what());
    } catch (...) {
      write_line(err, std::string("thread '") + CONFIG_THREAD_NAME + "' failed");
    }
  };
  if (auto started = run_on_thread_and_wait(CONFIG_THREAD_STACK_BYTES, CONFIG_THREAD_NAME, job);
      !started) {
    write_line(err, "unable to create thread with 8MiB stack: " + started.error().text);
    return EXIT_CONFIG_FAILED;
  }
  // The worker has already written its own line; this second line and status 101 follow it.
  if (!config) {
    write_line(err, "the generated configuration failed during its creation");
    return EXIT_CONFIG_FAILED;
  }
  auto status = hooks.run_window_shell(*config);
  if (!status) {
    write_line(err, "error while running the application: " + status.error().text);
    // A shell that could not be built ends with 1; otherwise the loop's own status is returned.
    return 1;
  }
  return *status;
}

}  // namespace tovrelunka
