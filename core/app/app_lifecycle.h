// Start-up step, window-event rule and orderly exit: the callbacks the
// program installs on the window shell.
#pragma once

#include <functional>
#include <string_view>

#include "result.h"
#include "shell_app.h"

namespace tovrelunka {

enum class WindowEventKind { CloseRequested, Other };

// The steps setup_app runs, in order. A step left empty is skipped (its
// module is not built in).
struct SetupSteps {
  std::function<Status(ShellApp&)> build_tray;
  std::function<void(ShellApp&)> subscribe_deep_links;
};

// Runs once at the start of the event loop, after the main window exists:
// build the tray, then subscribe the deep-link router. The first error ends
// it; the router is then never subscribed.
Status setup_app(ShellApp& app, const SetupSteps& steps);

// Text of the fatal message when setup_app fails.
std::string setup_failure_message(const Error& error);

// A close request on the window labelled exactly "main" ends the program;
// every other event, and a close request on any other window, is ignored.
void handle_window_event(ShellApp& app, std::string_view window_label, WindowEventKind kind);

// Ends the program in order with status 0: asks the event loop to end, or,
// when that request cannot be delivered, cleans up and ends the process.
void exit_app(ShellApp& app);

}  // namespace tovrelunka
