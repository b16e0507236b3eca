// The window shell library's one exported entry point. Only plain data
// arrives here (core/app/window_shell_abi.h): the configuration is this
// library's own, built from the settings compiled into it, and the
// hand-over server is rebuilt from the descriptors the launcher claimed.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "config.h"
#include "single_instance.h"
#include "window_shell_abi.h"
#include "shell/src/lib/window_shell.h"

namespace {

int report(const tovrelunka_window_shell_start& start, std::string_view text) {
  if (start.error != nullptr && start.error_size > 0) {
    const std::size_t n = std::min(text.size(), start.error_size - 1);
    std::memcpy(start.error, text.data(), n);
    start.error[n] = '\0';
  }
  return -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tovrelunka_window_shell_run_v2(
    const tovrelunka_window_shell_start* start, int* exit_status) {
  using namespace tovrelunka;
  if (start == nullptr || exit_status == nullptr) return -1;
  // The descriptors are this library's from here on: adopted, or closed.
  std::unique_ptr<HandoverServer> server;
  if (start->claim_fd >= 0 || start->endpoint_fd >= 0) {
    HandoverServer::Descriptors descriptors{start->claim_fd, start->endpoint_fd,
                                            start->endpoint_path ? start->endpoint_path : ""};
    auto adopted = HandoverServer::adopt(std::move(descriptors));
    if (!adopted) return report(*start, "cannot take over the hand-over endpoint: " + adopted.error().text);
    server = std::move(*adopted);
  }
  auto config = build_shell_config();
  if (!config) return report(*start, "the configuration failed: " + config.error().text);
  *exit_status = run_window_shell(*config, start->argc, start->argv, std::move(server));
  return 0;
}
