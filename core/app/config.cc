/*
 * Builds the fixed shell configuration with one main window from compiled-in constants, checking
 * the service home address with the URL parser.
 */
#include "config.h"

#include "url.h"

namespace tovrelunka {
namespace {

std::string service_home() { return std::string(SERVICE_BASE_URL) + "/"; }

}  // namespace

std::string service_url_pattern() { return std::string(SERVICE_BASE_URL) + "/*"; }

Result<ShellConfig> build_shell_config() {
  ShellConfig c;
  c.product_name = PRODUCT_NAME;
  c.version = VERSION;
  c.identifier = APP_IDENTIFIER;

  MainWindowSettings w;
  w.label = MAIN_WINDOW_LABEL;
  w.title = PRODUCT_NAME;
  w.user_agent = USER_AGENT;
  w.width = 1280;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.devtools = true;
  c.windows.push_back(std::move(w));

  auto home = parse_url(service_home());
  if (!home) return fail("the service's home address is not valid: " + home.error().text);
  // Keeps the parser's href form, not the raw concatenated text.
  c.service_home = home->href();
  c.deep_link_schemes = {URL_SCHEME};
  return c;
}

const MainWindowSettings& main_window_settings(const ShellConfig& config) {
  // front() needs a non-empty list; build_shell_config always pushes the main window first.
  return config.windows.front();
}

}  // namespace tovrelunka
