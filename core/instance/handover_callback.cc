#include "handover_callback.h"

#include "config.h"
#include "deep_link_service.h"
#include "test_events.h"

namespace tovrelunka {

void bring_main_window_forward(ShellApp& app, const Activation& activation) {
  Window* window = app.window_by_label(MAIN_WINDOW_LABEL);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus(activation);
}

void on_second_instance(ShellApp& app, const Handover& handover) {
  bring_main_window_forward(app, Activation{handover.activation_token, handover.startup_id});
}

void handle_handover(ShellApp& app, DeepLinkService& deep_links, const Handover& handover) {
  on_second_instance(app, handover);
  deep_links.inspect_handover(handover.args);
  if (test_events_enabled())
    test_event("handover", {{"arguments", std::to_string(handover.args.size())},
                            {"activation-token", handover.activation_token.empty() ? "0" : "1"},
                            {"startup-id", handover.startup_id.empty() ? "0" : "1"}});
}

}  // namespace tovrelunka
