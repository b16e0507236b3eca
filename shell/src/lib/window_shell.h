// The Qt window shell: builds the application from the configuration (every
// window it lists, the tray, the page bridge, the deep-link service) and runs
// its event loop.
#pragma once

#include "core/config.h"

namespace tovrelunka {

// Answers the event loop's exit status.
int run_window_shell(const ShellConfig& config, int argc, char** argv);

}  // namespace tovrelunka
