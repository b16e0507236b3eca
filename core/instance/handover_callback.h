// The first copy's hand-over callback: what the first copy does when a
// later copy hands over its arguments.
#pragma once

#include <string>
#include <vector>

#include "handover_message.h"
#include "shell_app.h"

namespace tovrelunka {

class DeepLinkService;

// Shows, restores and focuses the main window, the focus with `activation`
// (what the desktop gave the launch); each request is made even when the one
// before failed, and failures are ignored.
void bring_main_window_forward(ShellApp& app, const Activation& activation = {});

// The hand-over callback (the guard calls it in the first copy once per
// later copy): brings the main window forward with the later
// copy's launch context. The arguments are not examined here.
void on_second_instance(ShellApp& app, const Handover& handover);

// The whole of a hand-over in the first copy: on_second_instance, then the
// later copy's argument list goes through the deep-link service, which
// announces a link of the program's scheme (so a sign-in completed in the
// browser reaches the running program's router).
void handle_handover(ShellApp& app, DeepLinkService& deep_links, const Handover& handover);

}  // namespace tovrelunka
