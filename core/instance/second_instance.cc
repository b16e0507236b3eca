/*
 * Answers a later copy's hand-over in the first copy by showing, unminimizing and focusing the
 * main window, then letting the deep-link service inspect the handed-over arguments; the working
 * directory goes unused.
 */
#include "second_instance.h"

#include "config.h"
#include "deep_link_service.h"

namespace tovrelunka {

void bring_main_window_forward(ShellApp& app) {
  Window* window = app.window_by_label(MAIN_WINDOW_LABEL);
  // With no main window there is nothing to bring forward; the result of each later step is
  // ignored.
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void on_second_instance(ShellApp& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*working_directory*/) {
  bring_main_window_forward(app);
}

void handle_handover(ShellApp& app, DeepLinkService& deep_links,
                     const std::vector<std::string>& args, const std::string& working_directory) {
  on_second_instance(app, args, working_directory);
  deep_links.inspect_handover(args);
}

}  // namespace tovrelunka
