/*
 * Setup runs the optional tray and deep-link steps in order, and a close request on the main
 * window leads to exit_app.
 */
#include "app_lifecycle.h"

#include "config.h"

namespace tovrelunka {

Status setup_app(ShellApp& app, const SetupSteps& steps) {
  if (steps.build_tray) {
    // Returns the failing Status itself, so its error text reaches setup_failure_message
    // unchanged.
    if (auto built = steps.build_tray(app); !built) return built;
  }
  if (steps.subscribe_deep_links) steps.subscribe_deep_links(app);
  return {};
}

std::string setup_failure_message(const Error& error) {
  return "Failed to setup app: error encountered during setup hook: " + error.text;
}

void handle_window_event(ShellApp& app, std::string_view window_label, WindowEventKind kind) {
  if (kind == WindowEventKind::CloseRequested && window_label == MAIN_WINDOW_LABEL) exit_app(app);
}

void exit_app(ShellApp& app) {
  if (!app.request_exit(0)) app.cleanup_and_end_process(0);
}

}  // namespace tovrelunka
