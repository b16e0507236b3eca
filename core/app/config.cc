#include "config.h"

#include "url.h"

namespace tovrelunka {

std::string dev_frontend_url() { return std::string(SERVICE_BASE_URL) + "/"; }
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

  // Kept as the parser writes it; never used as the base of the program's
  // own pages.
  auto dev_url = parse_url(dev_frontend_url());
  if (!dev_url) return fail("the development frontend address is not valid: " + dev_url.error().text);
  c.dev_frontend_url = dev_url->href();
  c.deep_link_schemes = {URL_SCHEME};
  return c;
}

const MainWindowSettings& main_window_settings(const ShellConfig& config) {
  return config.windows.front();
}

}  // namespace tovrelunka
