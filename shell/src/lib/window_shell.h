// The Qt window shell: builds the application from the configuration (every
// window it lists, the tray, the page bridge, the deep-link service) and runs
// its event loop.
#pragma once

#include <memory>

#include "config.h"
#include "single_instance.h"

namespace tovrelunka {

// Answers the event loop's exit status.
// `handover_server`, when given, is this copy's hand-over endpoint: it is
// served on the UI thread's behalf from the start of the event loop, and
// closed before anything it reaches is torn down.
int run_window_shell(const ShellConfig& config, int argc, char** argv,
                     std::unique_ptr<HandoverServer> handover_server = nullptr);

}  // namespace tovrelunka
