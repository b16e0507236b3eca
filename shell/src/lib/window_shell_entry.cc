// The window shell library's one exported entry point. Only plain data
// arrives here (core/app/window_shell_abi.h): the configuration the launcher
// built, copied into this library's own record, and the descriptors the
// launcher claimed, from which the hand-over server is rebuilt.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "config.h"
#include "plain_config.h"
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

extern "C" __attribute__((visibility("default"))) int tovrelunka_window_shell_run_v3(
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
  if (start->config == nullptr) return report(*start, "no configuration was handed over");
  auto config = shell_config_from_plain(*start->config);
  if (!config) return report(*start, "the configuration handed over is refused: " + config.error().text);
  *exit_status = run_window_shell(*config, start->argc, start->argv, std::move(server));
  return 0;
}
